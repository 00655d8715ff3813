#pragma once
// The Sorvane program itself with its window on an Xvfb of the test's: started on the silent
// output with OSC off (or on a port of the test's) and its home in a folder of the test's, its window waited for (deadline
// 120 s), and its end waited for on a thread of its own. Dropped, it stops a program still
// running.
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/spawn.hpp"
#include "tests/support/xvfb.hpp"

namespace sorvane_test {

class ProgramWindow {
 public:
  // `program` with these words after it, DISPLAY set to `xvfb` and TESSALINE_HOME to `home`;
  // `osc_port` listens for OSC there instead.
  static std::expected<std::unique_ptr<ProgramWindow>, std::string> start(const std::string& program,
                                                                          const Xvfb& xvfb,
                                                                          const std::filesystem::path& home,
                                                                          std::uint16_t osc_port = 0) {
    ::setenv("DISPLAY", xvfb.display().c_str(), 1);
    ::setenv("TESSALINE_HOME", home.c_str(), 1);
    // Under the address sanitizer: Mesa's driver leaks a few hundred bytes from a module it has
    // unloaded before the leak check, which no suppression can name; the program's leaks go
    // unchecked here (its other checks stay).
    const char* asan = ::getenv("ASAN_OPTIONS");
    const std::string asan_before = asan ? asan : "";
    if (asan) ::setenv("ASAN_OPTIONS", (asan_before + ":detect_leaks=0").c_str(), 1);
    auto child = platform::start(std::vector<std::string>{program, "--silent", "--osc-in", std::to_string(osc_port)}, true);
    if (asan) ::setenv("ASAN_OPTIONS", asan_before.c_str(), 1);
    ::unsetenv("TESSALINE_HOME");
    if (!child) return std::unexpected(child.error());
    auto p = std::unique_ptr<ProgramWindow>(new ProgramWindow(std::move(*child)));
    p->window_ = xvfb.wait_window("Sorvane", std::chrono::seconds(120));
    if (!p->window_) return std::unexpected(std::string("no window named Sorvane"));
    // "Position: X,Y (screen: 0)"
    const auto geometry = xvfb.command("xdotool getwindowgeometry " + std::to_string(*p->window_));
    const auto at = geometry ? geometry->find("Position: ") : std::string::npos;
    if (at == std::string::npos) return std::unexpected("no position of the window: " + geometry.value_or("xdotool failed"));
    std::sscanf(geometry->c_str() + at + 10, "%d,%d", &p->left_, &p->top_);
    return p;
  }
  ~ProgramWindow() {
    if (ended_.valid() && ended_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) child_->stop();
    if (ended_.valid()) ended_.wait();
  }
  ProgramWindow(const ProgramWindow&) = delete;
  ProgramWindow& operator=(const ProgramWindow&) = delete;

  unsigned long window() const { return *window_; }
  void signal(int sig) { child_->signal(sig); }
  int left() const { return left_; }
  int top() const { return top_; }
  // A close request to the window (WM_DELETE_WINDOW); the program must then end with status 0.
  std::expected<void, std::string> close(const Xvfb& xvfb) {
    if (!xvfb.send_close(window())) return std::unexpected(std::string("the close request could not be sent"));
    const auto out = end();
    if (!out) return std::unexpected(out.error());
    if (out->ended.status != 0) return std::unexpected("status " + std::to_string(out->ended.status) + ": " + out->err);
    return {};
  }
  // How the program ended, waiting up to `deadline` (then it is stopped).
  std::expected<platform::Output, std::string> end(std::chrono::seconds deadline = std::chrono::seconds(60)) {
    if (ended_.wait_for(deadline) != std::future_status::ready) child_->stop();
    return ended_.get();
  }

 private:
  explicit ProgramWindow(std::unique_ptr<platform::Child> child) : child_(std::move(child)) {
    ended_ = std::async(std::launch::async, [c = child_.get()] { return c->wait(); });
  }
  std::unique_ptr<platform::Child> child_;
  std::future<std::expected<platform::Output, std::string>> ended_;
  std::optional<unsigned long> window_;
  int left_ = 0;
  int top_ = 0;
};

}  // namespace sorvane_test
