#include "tessaline/standalone/say.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <source_location>
#include <string>
#include <thread>
#include <vector>

#include "platform/fault.hpp"
#include "platform/spawn.hpp"
#include "tessaline/desktop/desktop.hpp"
#include "tessaline/text/utf8_text.hpp"

namespace tessaline {
namespace {

constexpr int kFaultExit = 101;
constexpr std::string_view kProgramCaption = "Sorvane";
std::thread::id window_thread;

// The thread ends after its report: the window's thread ends the program. Another thread ends
// at once, without unwinding: pthread_exit's unwinding would meet the frame that may not throw
// (the cause of the terminate) and terminate again. A join still sees it end, as the kernel
// clears the thread's id.
[[noreturn]] void end_thread() {
  if (std::this_thread::get_id() == window_thread) std::_Exit(kFaultExit);
  for (;;) ::syscall(SYS_exit, 0);
}

[[noreturn]] void on_terminate() {
  static thread_local bool inside = false;
  if (inside) std::abort();
  inside = true;
  std::string message = "the program stopped with no exception under way";
  if (const std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      message = e.what();
    } catch (...) {
      message = "an exception of unknown type";
    }
  }
  // std::terminate knows no place: the report names the terminate handler's.
  say("Sorvane stopped", platform::fault_text(std::source_location::current(), message));
  end_thread();
}

// A message box grows with its text: the help's would reach past the bottom of a 1080-pixel
// screen, its OK button with it. A text longer than this goes in a box that scrolls.
constexpr std::size_t kBoxLines = 24;
constexpr std::size_t kBoxBytes = 2400;

bool too_long_for_a_box(std::string_view text) {
  return text.size() > kBoxBytes || static_cast<std::size_t>(std::ranges::count(text, '\n')) >= kBoxLines;
}

// The text in zenity's scrolling text box, of a size any screen holds, read from a file of its
// own; false when that file could not be written.
bool show_scrolling(std::string_view caption, const std::string& text) {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  std::string name = ((ec ? std::filesystem::path("/tmp") : folder) / "sorvane-text-XXXXXX").string();
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  bool written = true;
  for (std::size_t at = 0; written && at < text.size();) {
    const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) at += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (written) {
    const std::vector<std::string> words = {"zenity",          "--text-info",     "--title=" + text::lossy_utf8(caption),
                                            "--filename=" + name, "--width=960", "--height=560",
                                            "--font=monospace"};
    if (auto child = platform::start(words, true)) (void)(*child)->wait();
    else written = false;
  }
  ::unlink(name.c_str());
  return written;
}

}  // namespace

void say(std::string_view caption, std::string_view text) {
  // The program's own caption says nothing the text does not: the parser's text goes out as it
  // would have been printed.
  std::string line = caption == kProgramCaption ? std::string(text) : std::string(caption) + ": " + std::string(text);
  if (!line.ends_with('\n')) line += '\n';
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  if (::isatty(2) != 0 || !desktop::has_display()) return;
  if (too_long_for_a_box(text) && show_scrolling(caption, text::lossy_utf8(text))) return;
  const std::vector<std::string> words = {"zenity", "--error", "--no-markup",
                                          "--title=" + text::lossy_utf8(caption), "--text=" + text::lossy_utf8(text)};
  auto child = platform::start(words, true);
  if (!child) return;
  (void)(*child)->wait();
}

void windowed() {
  window_thread = std::this_thread::get_id();
  platform::set_fault_report([](const std::string& text) { say("Sorvane stopped", text); });
  std::set_terminate(on_terminate);
}

}  // namespace tessaline
