/*
 * Words a fault as one line of text and passes it to the installed report, or to standard error
 * when none is set; one mutex guards the report.
 */
#include "platform/fault.hpp"

#include <cstdio>
#include <mutex>

namespace platform {
namespace {

std::mutex report_lock;
std::function<void(const std::string&)>& installed() {
  static std::function<void(const std::string&)> report;
  return report;
}

}  // namespace

void set_fault_report(std::function<void(const std::string&)> report) {
  std::lock_guard g(report_lock);
  installed() = std::move(report);
}

std::string fault_text(const std::source_location& where, std::string_view message) {
  return std::string(where.file_name()) + ":" + std::to_string(where.line()) + ":" + std::to_string(where.column()) +
         ": " + std::string(message);
}

void report_fault(const std::source_location& where, std::string_view message) {
  const std::string text = fault_text(where, message);
  std::function<void(const std::string&)> report;
  {
    // Copied under the lock but called after it is released, so a report may itself call
    // set_fault_report without deadlock.
    std::lock_guard g(report_lock);
    report = installed();
  }
  if (report) return report(text);
  std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace platform
