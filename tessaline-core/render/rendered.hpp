#pragma once
// The finished result of an offline render, and `finish`, which makes it from the renderer's
// 64-bit channels: trims the silent tail, applies the gain, converts to 32-bit, measures the
// sample peak. Any thread but the sound thread (it allocates).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessaline_core::render {

struct Rendered {
  std::vector<float> left;
  std::vector<float> right;  // same length as left
  std::size_t notes = 0;     // carried through from the caller
  std::size_t extra = 0;     // a second count carried through (0 from the application's renders)
  double seconds = 0.0;      // length / rate
  double peak_db = 0.0;      // sample peak over both channels in dBFS; -inf for silence
  std::uint32_t rate = 0;
};

// Samples whose magnitude after the gain is at most this (-90 dBFS) count as silent tail.
inline constexpr double kSilentTail = 3.1622776601683775e-05;

// Trims from the end every sample at which both channels times `gain` are at most -90 dBFS, but
// keeps at least ceil(last_event_seconds * rate) samples and never more than `rendered`. A
// `rendered` beyond the channels' own length is cut to the shorter channel. Never fails.
Rendered finish(std::vector<double> left, std::vector<double> right, double gain,
                double last_event_seconds, std::size_t rendered, std::size_t notes,
                std::size_t extra, std::uint32_t rate);

// finish() at gain 1 for channels that are 32-bit already: they are cut where they lie, not copied.
Rendered finish_in_place(std::vector<float> left, std::vector<float> right, double last_event_seconds,
                         std::size_t notes, std::size_t extra, std::uint32_t rate);

}  // namespace tessaline_core::render
