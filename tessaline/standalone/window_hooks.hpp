#pragma once
// The desktop's hooks for the stand-alone window.

namespace tessaline {

// The clipboard (desktop::copy) and the choosers' owner (browse::set_owner) become those of the
// GLFW window whose context is current on the calling thread when they are used: the window's
// thread, where run makes its window's context current.
void set_desktop_hooks();

}  // namespace tessaline
