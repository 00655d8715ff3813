#pragma once
// The fault report: an exception that leaves a thread body of ours ends only that thread, and
// says where the thread was started and what the exception said, through the report the program
// installed (the window's box; standard error until one is). Any thread.
#include <functional>
#include <source_location>
#include <string>
#include <string_view>

namespace platform {

// Installs the report that receives "file:line:column: message"; empty: standard error.
void set_fault_report(std::function<void(const std::string&)> report);

// "file:line:column: message".
std::string fault_text(const std::source_location& where, std::string_view message);

// Hands `fault_text(where, message)` to the installed report.
void report_fault(const std::source_location& where, std::string_view message);

// `body` wrapped for a thread: an exception leaving it is reported with the place the wrapper
// was made (the thread's start) and the thread then ends; nothing else changes.
template <class F>
auto guarded(F body, std::source_location where = std::source_location::current()) {
  return [body = std::move(body), where]() mutable {
    try {
      body();
    } catch (const std::exception& e) {
      report_fault(where, e.what());
    } catch (...) {
      report_fault(where, "an exception of unknown type");
    }
  };
}

}  // namespace platform
