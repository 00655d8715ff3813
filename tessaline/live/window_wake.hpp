#pragma once
// How another thread has the window draw its next frame now rather than at its idle pace: the
// window puts its way in while it is open and takes it out before it closes. Not for a signal
// handler (it locks).
#include <functional>
#include <mutex>
#include <utility>

namespace tessaline::live {

class WindowWake {
 public:
  // The window's thread; empty: waking does nothing.
  void set(std::function<void()> way) {
    std::lock_guard g(lock_);
    way_ = std::move(way);
  }
  // Any thread but the sound thread.
  void wake() const {
    std::lock_guard g(lock_);
    if (way_) way_();
  }

 private:
  mutable std::mutex lock_;
  std::function<void()> way_;
};

}  // namespace tessaline::live
