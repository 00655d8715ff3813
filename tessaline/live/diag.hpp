#pragma once
// The sound thread's figures as the window keeps them (one line a report) and as the statistics
// log holds them (one row of its 36 columns a report).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tessaline/player/shared.hpp"

namespace tessaline::live {

// The eleven pieces of the sound thread's work, as the window names them.
inline constexpr std::array<std::string_view, 11> kPieceNames = {
    "strings", "sympathetic", "body", "mics", "eq", "room", "note starts", "helpers",
    "starts: waiting", "starts: worked out here", "starts: ringing strings"};

// The time of each piece in `parts`, in kPieceNames' order (ns).
std::array<std::uint64_t, 11> piece_ns(const tessaline_core::stream::Parts& parts);

// One report with what the window's thread knows beside it.
struct DiagFigures {
  player::Report report;
  double sound_seconds = 0.0;        // the sound clock
  std::vector<double> dropouts_ms;   // where the ring ran dry since the last report
  std::uint64_t dropouts = 0;        // since start
  std::uint64_t late = 0;            // late notes since start
  double drawings_per_second = 0.0;  // the window's
  double cpu_percent = 0.0;          // the process's share of one core
  std::size_t slots_on = 0;
};

// The window's line for one report.
std::string diag_line(const DiagFigures& f);
// The log's row for one report: 36 values joined by tabs, without the line feed.
std::string diag_row(const DiagFigures& f);

// The most lines the window keeps.
inline constexpr std::size_t kDiagLines = 240;

}  // namespace tessaline::live
