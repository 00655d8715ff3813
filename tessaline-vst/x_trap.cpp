#include "tessaline-vst/x_trap.hpp"

namespace tessaline_vst {

namespace {
// The host's GUI thread is the only one that runs our X calls.
Display* trapped = nullptr;
int caught = 0;
XErrorHandler former = nullptr;

int on_error(Display* display, XErrorEvent* error) {
  if (display == trapped) {
    ++caught;
    return 0;
  }
  return former ? former(display, error) : 0;
}
}  // namespace

XTrap::XTrap(Display* display) : display_(display) {
  if (trapped || !display) return;
  outer_ = true;
  trapped = display;
  caught = 0;
  former = XSetErrorHandler(on_error);
}

XTrap::~XTrap() {
  if (!outer_) return;
  XSync(display_, False);
  XSetErrorHandler(former);
  former = nullptr;
  trapped = nullptr;
}

int XTrap::errors() {
  if (display_) XSync(display_, False);
  return caught;
}

}  // namespace tessaline_vst
