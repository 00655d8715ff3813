// The kept statistics lines and the statistics log's rows.
#include "tessaline/live/diagnostics.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <span>
#include <system_error>

#include "platform/fd.hpp"
#include "platform/file_io.hpp"
#include "tessaline/files/folders.hpp"
#include "tessaline/live/stats_log.hpp"

namespace tessaline::live {

namespace fs = std::filesystem;

void Diagnostics::log_to(fs::path path) {
  log_ = std::move(path);
  std::error_code ec;
  const auto kind = fs::status(*log_, ec).type();
  const bool empty = kind == fs::file_type::regular && fs::file_size(*log_, ec) == 0 && !ec;
  if (kind == fs::file_type::not_found || empty) {
    const std::string header = fmt::format("{}\n", fmt::join(kStatsColumns, "\t"));
    // Not reported when it cannot be written: the path stays, rows try again.
    (void)replace_file(*log_, std::as_bytes(std::span(header)));
  }
}

void Diagnostics::take_report(DiagFigures f, Instant now, double cpu_seconds) {
  const double elapsed = std::max(0.001, std::chrono::duration<double>(now - last_at_).count());
  f.drawings_per_second = static_cast<double>(frames_drawn_ - std::min(last_frames_, frames_drawn_)) / elapsed;
  f.cpu_percent = (cpu_seconds - last_cpu_) / elapsed * 100.0;
  last_at_ = now;
  last_cpu_ = cpu_seconds;
  last_frames_ = frames_drawn_;
  if (log_) {
    // Opened without blocking, so that a FIFO put at the log's path loses the row instead of
    // holding the window.
    const platform::Fd fd(::open(log_->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644));
    const std::string row = diag_row(f) + "\n";
    if (fd.get() >= 0) (void)platform::write_all(fd.get(), std::as_bytes(std::span(row)));
  }
  lines_.push_back(diag_line(f));
  while (lines_.size() > kDiagLines) lines_.pop_front();
}

}  // namespace tessaline::live
