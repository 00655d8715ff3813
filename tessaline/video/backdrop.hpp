#pragma once
// Opening backdrop pictures upright as their camera recorded, and the box blur the painter
// softens them with (which pictures a video may use, and their names in messages, are in
// video_ask/places.hpp). No state; any thread.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tessaline/video_ask/places.hpp"

namespace tessaline::video::backdrop {

// Flip-rotate options that make a picture stand upright: 0 none, 1 turn 90°, 2 turn 180°,
// 3 turn 270° (clockwise), 8 flip across, 16 flip down, combined by OR.
using Orientation = std::uint32_t;
Orientation orientation_of_exif(std::uint16_t exif);
// The options turn the picture by a quarter: the upright picture is height x width.
constexpr bool quarter_turn(Orientation o) { return (o & 1u) != 0; }

// A picture opened: its file's bytes, its stored size and the turn that makes it upright.
struct Source {
  std::vector<std::uint8_t> file;
  bool png = false;
  unsigned width = 0, height = 0;
  Orientation orientation = 0;
};

std::expected<Source, std::string> open(const std::filesystem::path& path);

// One direction of box blur over RGB bytes, in place: `n` pixels a line `pixel_step` bytes apart,
// `lines` lines `line_step` bytes apart, radius r; edge pixels repeat. Allocates one line.
void blur(std::span<std::uint8_t> bytes, std::size_t n, std::size_t lines, std::size_t line_step,
          std::size_t pixel_step, std::size_t r);

}  // namespace tessaline::video::backdrop
