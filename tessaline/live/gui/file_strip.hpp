#pragma once
// The file strip's plain parts: its geometry, where a time stands on it and the bars of the
// file's loudness along it. Any thread; the bars allocate.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tessaline::live::gui {

struct StripGeometry {
  float left = 0;         // sl
  float right = 0;        // R − 356
  float inner_left = 0;   // sl + 4
  float inner_width = 0;  // (R − 356) − sl − 8; 0 or less in a window too narrow for it
  static StripGeometry of(float x0, float content_right);
  // Where the marker of `seconds` into a file of `length` stands, kept on the strip (a length of
  // 0.001 s or less counts as 0.001 s).
  float marker_x(double seconds, double length) const;
};

struct Bar {
  std::size_t index = 0;  // 3 points apart from the inner left edge
  float height = 0;       // at least 2, 38 for the loudest
};

// One bar every 3 points of `inner_width` over the envelope's slices: the loudest value of each
// (NaN skipped) against the loudest of all, on a square-root scale; silent bars left out.
std::vector<Bar> envelope_bars(std::span<const float> levels, float inner_width);

// "Rendering 37% (stop)" from the progress in tenths of a percent, rounded to whole percent.
std::string rendering_text(std::uint32_t tenths);
// "Making video 99%…" from the video's progress in tenths of a percent, whole percent rounded down.
std::string making_video_text(std::uint32_t tenths);

}  // namespace tessaline::live::gui
