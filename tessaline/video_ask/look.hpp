#pragma once
// How a song video is to look, as its asker gives it: the colour scheme, the backdrop picture, the
// texts, the note colour and which parts are drawn. Plain values; any thread.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tessaline::video_ask {

using Rgb = std::array<std::uint8_t, 3>;

enum class ThemeName : std::uint8_t { Ondra = 0, Warm = 1, Light = 2 };

enum class PictureLook : std::uint8_t { AsIs = 0, Dimmed = 1, Blurred = 2 };

struct Backdrop {
  std::filesystem::path path;
  double position = 0.5;  // 0 to 1 along the cropped direction
  PictureLook look = PictureLook::AsIs;
};

struct Look {
  std::string title;
  std::string second;
  std::string tag_line;  // "Made with Sorvane"
  std::optional<Backdrop> picture;
  std::optional<Rgb> note_colour;
  bool tag = true;   // the footer
  bool card = true;  // the end card
  bool bar = true;   // the progress bar
  bool landscape = false;
  ThemeName theme = ThemeName::Ondra;
};

}  // namespace tessaline::video_ask
