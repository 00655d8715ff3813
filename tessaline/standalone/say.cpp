#include "tessaline/standalone/say.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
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

}  // namespace

void say(std::string_view caption, std::string_view text) {
  // The program's own caption says nothing the text does not: the parser's text goes out as it
  // would have been printed.
  std::string line = caption == kProgramCaption ? std::string(text) : std::string(caption) + ": " + std::string(text);
  if (!line.ends_with('\n')) line += '\n';
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  if (::isatty(2) != 0 || !desktop::has_display()) return;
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
