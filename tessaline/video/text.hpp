#pragma once
// Lines of text drawn into the video's RGB pictures: two weights of the built-in Manrope typeface,
// each backed by a system font (DejaVu Sans) for characters it lacks, measured by glyph advances
// (no kerning, no shaping), fitted to a width and drawn anti-aliased. FreeType does the parsing
// and rasterising. One thread at a time: a Fonts owns its FreeType library.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessaline/text/utf8_text.hpp"
#include "tessaline/video/palette.hpp"

namespace tessaline::video::text {

class Face;

struct Advance {
  char32_t character = 0;
  float advance = 0.0f;  // whole pixels
};

class Fonts {
 public:
  // The built-in faces always parse; a fallback file that is missing or no font is left out.
  // `fallback_folder` holds "DejaVuSans.ttf" and "DejaVuSans-Bold.ttf".
  explicit Fonts(const std::filesystem::path& fallback_folder = "/usr/share/fonts/truetype/dejavu");
  ~Fonts();
  Fonts(Fonts&&) noexcept;
  Fonts& operator=(Fonts&&) noexcept;

  // The face that draws `c` in `weight` (0 or 1) and its glyph index (0: the missing-glyph shape).
  std::pair<const Face*, unsigned> face(std::uint8_t weight, char32_t c) const;
  bool has_fallback(std::uint8_t weight) const;

  std::vector<Advance> advances(std::string_view text, std::uint8_t weight, float size) const;
  float width(std::string_view text, std::uint8_t weight, float size) const;

  // The text to draw and its size: stepping down by 2 from `largest` while above `smallest`, then
  // shortened with "…" when even that is too wide.
  std::pair<std::string, float> fit(std::string_view text, std::uint8_t weight, float largest, float smallest,
                                    float width) const;

  // Draws into RGB `pixels` of `width` pixels a line (height from the length); baseline y, starting
  // at x or centred on it.
  void draw(std::span<std::uint8_t> pixels, unsigned width, std::string_view text, std::uint8_t weight, float size,
            float x, float y, bool centred, Rgb colour) const;

 private:
  struct Library;
  std::unique_ptr<Library> library_;
  std::array<std::shared_ptr<Face>, 4> faces_;
};

using tessaline::text::append_utf8;
using tessaline::text::code_points;
using tessaline::text::white_space;

}  // namespace tessaline::video::text
