#pragma once
// An X error handler of ours for the length of one of our own calls on our own connection:
// errors there are counted and swallowed, errors of any other connection go to the handler that
// was installed before, which is put back (after an XSync) when the trap ends. Not nested: an
// inner trap on the same thread leaves the outer one in charge.
#include <X11/Xlib.h>

namespace tessaline_vst {

class XTrap {
 public:
  explicit XTrap(Display* display);
  ~XTrap();
  XTrap(const XTrap&) = delete;
  XTrap& operator=(const XTrap&) = delete;
  // The errors so far, after a round trip.
  int errors();

 private:
  Display* display_;
  bool outer_ = false;
};

}  // namespace tessaline_vst
