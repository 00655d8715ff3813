#pragma once
// What the compare screen shows, as lines of styled spans, and where its clickable pieces,
// versions and timeline lie. Pure: drawing moves nothing and sends nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/terminal.hpp"
#include "tessaline/compare/load.hpp"
#include "tessaline/compare/sets.hpp"

namespace tessaline::compare {

struct Rect {
  std::uint16_t x = 0, y = 0, width = 0, height = 0;
  bool holds(std::uint16_t column, std::uint16_t row) const {
    return column >= x && column - x < width && row >= y && row - y < height;
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Area {
  Rect rect;
  enum class Kind : std::uint8_t { Piece, Version } kind = Kind::Piece;
  std::size_t index = 0;
  friend bool operator==(const Area&, const Area&) = default;
};

struct Span {
  std::string text;  // UTF-8
  platform::Style style{};
};
using Line = std::vector<Span>;

// Everything a drawing reads.
struct ScreenView {
  const std::string& description;
  bool matched;
  const std::vector<Set>& sets;
  std::size_t piece;
  std::size_t selected;
  std::optional<std::size_t> pending;
  const std::string& message;
  std::optional<std::string> follower_port;  // none: no follower runs
  const std::vector<Overview>& overviews;
  const std::vector<double>& offsets_db;
  double rate;
  bool paused;
  std::optional<std::uint64_t> origin;
  std::uint64_t heard;
  std::uint64_t length;
};

struct Drawing {
  std::vector<Line> lines;
  std::vector<Area> areas;
  std::optional<Rect> timeline;
};

// The screen for a terminal `width` cells wide.
Drawing draw(const ScreenView& view, std::uint16_t width);

// The drawing laid on a grid of `width` × `height` cells: lines cut at the right edge, lines
// below the last row left out, the rest blank in the default style.
std::vector<std::vector<platform::Cell>> lay_out(const Drawing& drawing, std::uint16_t width, std::uint16_t height);

// Code points of UTF-8 text (what the screen counts as its width).
std::size_t char_count(const std::string& text);

}  // namespace tessaline::compare
