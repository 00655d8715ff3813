#pragma once
// A virtual X server for the window's tests: Xvfb started on a display it picks itself (so that
// tests side by side never meet), waited for with a deadline and stopped by its own process id;
// screenshots of its screen, pointer moves and clicks through xdotool, windows found by name,
// and the close request a window manager sends (WM_DELETE_WINDOW), which xdotool cannot.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/processes.hpp"

namespace sorvane_test {

// Xvfb is installed (the window's tests skip without it, saying so).
inline bool xvfb_installed() { return std::system("command -v Xvfb >/dev/null 2>&1") == 0; }

inline constexpr const char* kNoXvfb = "Xvfb is not installed (tools/setup installs xvfb): the window's X tests skip";

// Keeps Mesa's GLX and software driver loaded for the rest of the process: unloaded when the
// last window goes, the once-only state they never free would be reported by the leak checker
// as ours, from frames it can no longer name. glvnd's libGLX stays with them: Mesa's GLX
// registers with it only once per process, so a libGLX loaded again (by the next glfwInit,
// on the next test's display) would find no GLX configurations at all.
inline void keep_gl_driver_loaded() {
  for (const char* library : {"libGLX.so.0", "libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"}) {
    ::dlopen(library, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
  }
}

class Xvfb {
 public:
  // A server of `width` x `height` x 24 with GLX, up within `deadline`; its log beside `log`.
  static std::expected<std::unique_ptr<Xvfb>, std::string> start(int width, int height,
                                                                 const std::filesystem::path& log,
                                                                 std::chrono::milliseconds deadline =
                                                                     std::chrono::seconds(20)) {
    int fds[2];
    if (::pipe(fds) != 0) return std::unexpected(std::string("no pipe for Xvfb's display number"));
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    auto xvfb = std::unique_ptr<Xvfb>(new Xvfb());
    // Xvfb writes the display it took on -displayfd once it accepts clients.
    xvfb->child_ = std::make_unique<Child>(
        std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten",
                                 "tcp", "+extension", "GLX", "-noreset"},
        std::vector<std::string>{}, log, true);
    ::close(fds[1]);
    std::string number;
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char c = 0;
      if (::read(fds[0], &c, 1) != 1) break;
      if (c == '\n') break;
      number += c;
    }
    ::close(fds[0]);
    if (number.empty()) {
      return std::unexpected("Xvfb gave no display within " + std::to_string(deadline.count()) + " ms (log " +
                             log.string() + ")");
    }
    xvfb->display_ = ":" + number;
    keep_gl_driver_loaded();
    return xvfb;
  }
  ~Xvfb() {
    if (child_) child_->stop();
  }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  const std::string& display() const { return display_; }

  // Runs a shell line with DISPLAY set to this server and a deadline of 20 s; its standard
  // output, or none when it failed. A program that leaves a child behind (xclip serving the
  // selection) must send that child's output elsewhere, or the read waits for the child.
  std::optional<std::string> command(const std::string& line) const {
    const std::string full = "DISPLAY=" + display_ + " timeout -k 2 20 " + line + " 2>/dev/null";
    FILE* pipe = ::popen(full.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string out;
    char buf[256];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
    return ::pclose(pipe) == 0 ? std::optional(out) : std::nullopt;
  }
  // The id of the first window whose name is exactly `name`, once one is mapped (before
  // `deadline`).
  std::optional<unsigned long> wait_window(const std::string& name,
                                           std::chrono::milliseconds deadline = std::chrono::seconds(30)) const {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < until) {
      if (auto out = command("xdotool search --onlyvisible --name '^" + name + "$'"); out && !out->empty()) {
        return std::stoul(*out);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  }
  // The pointer to (x, y), then a click of button 1 (xdotool needs the move first).
  bool click(int x, int y) const {
    return command("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y)) &&
           command("xdotool click 1").has_value();
  }
  // The whole screen as a PNG.
  bool screenshot(const std::filesystem::path& png) const {
    return command("import -window root '" + png.string() + "'").has_value() && std::filesystem::exists(png);
  }
  // What a window manager sends when the user closes `window`: a WM_PROTOCOLS client message
  // with WM_DELETE_WINDOW. False when the display would not open.
  bool send_close(unsigned long window) const {
    Display* d = XOpenDisplay(display_.c_str());
    if (!d) return false;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(d, window, False, NoEventMask, &e);
    XFlush(d);
    XCloseDisplay(d);
    return sent != 0;
  }

 private:
  Xvfb() = default;
  std::unique_ptr<Child> child_;
  std::string display_;
};

}  // namespace sorvane_test
