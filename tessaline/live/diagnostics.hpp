#pragma once
// The statistics the details report and the statistics log are made from: the last lines kept,
// one a report of the sound thread, the frames the window drew, and the log's path. Each line
// gives the drawings a second and the process's share of a core since the one before.
//
// Thread: the window's.
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>

#include "tessaline/live/diag.hpp"

namespace tessaline::live {

using Instant = std::chrono::steady_clock::time_point;

class Diagnostics {
 public:
  // The first line's rates count from `now`.
  explicit Diagnostics(Instant now) : last_at_(now) {}

  // Each report also becomes a row at the end of the statistics log at `path`. A log that is
  // missing or empty gets the header line now; one that cannot be written is not reported, and
  // each row tries again.
  void log_to(std::filesystem::path path);
  // The process's kernel plus user time the first line's share of a core counts from.
  void count_cpu_from(double cpu_seconds) { last_cpu_ = cpu_seconds; }
  // The window drew a frame.
  void count_frame() { ++frames_drawn_; }
  // One report of the sound thread at `now`, with the process's time then: `figures` gets the
  // drawings a second and the share of a core since the last report, its row goes to the log and
  // its line is kept (the last kDiagLines).
  void take_report(DiagFigures figures, Instant now, double cpu_seconds);

  // Oldest first.
  const std::deque<std::string>& lines() const { return lines_; }
  std::uint64_t frames_drawn() const { return frames_drawn_; }
  const std::optional<std::filesystem::path>& log() const { return log_; }

 private:
  std::deque<std::string> lines_;
  std::optional<std::filesystem::path> log_;
  // The last report's time, the process's time then and the frames drawn by then.
  Instant last_at_;
  double last_cpu_ = 0.0;
  std::uint64_t last_frames_ = 0;
  std::uint64_t frames_drawn_ = 0;
};

}  // namespace tessaline::live
