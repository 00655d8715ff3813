#pragma once
// The statistics log: a tab-separated text file, one row per snapshot of the sound thread's
// figures, under a header line of these column names.
#include <array>
#include <string_view>

namespace tessaline::live {

inline constexpr std::array<std::string_view, 36> kStatsColumns = {
    "time_s",           "load_pct",          "busiest_piece_pct",   "voices",
    "dropouts",         "underrun_at_ms",    "late_notes",          "limiter_db",
    "retired_engines",  "window_fps",        "process_cpu_pct",     "voices_load",
    "resonance_load",   "body_load",         "mics_load",           "eq_load",
    "room_load",        "limiter_load",      "note_starts_load",    "helpers_load",
    "partials",         "resonance_partials", "tails",              "busiest_frames",
    "busiest_segments", "busiest_note_starts", "busiest_voices_ms", "busiest_resonance_ms",
    "busiest_body_ms",  "busiest_mics_ms",   "busiest_eq_ms",       "busiest_room_ms",
    "busiest_note_starts_ms", "busiest_note_wait_ms", "busiest_note_here_ms", "busiest_note_ring_ms",
};

}  // namespace tessaline::live
