#pragma once
// The video box's choices and the file that keeps them between runs (video.json in the
// program's configuration folder), and the record of the last saved video. Reading is forgiving:
// every valid member is taken, every other one takes its default. Writing keeps what a newer
// version put in the file: its version, members this one does not know, and colour records it
// cannot read. The window's thread; keep() and load() touch the disk.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "tessaline/video_ask/look.hpp"

namespace tessaline::video_ask {

// How the note colour was chosen: taken from the picture, with the colour chooser, or none of
// its own (the scheme's colours; the stored colour is then not used).
enum class Way : std::uint8_t { Eyedropper, Picker, Theme };

struct NoteColour {
  Way way = Way::Theme;
  Rgb colour{};
  bool operator==(const NoteColour&) const = default;
};

// What is kept for one backdrop picture.
struct Kept {
  Way way = Way::Theme;
  Rgb colour{};
  std::int64_t position_tall = 500;
  std::int64_t position_wide = 500;
  bool operator==(const Kept&) const = default;
};

inline constexpr std::int64_t kMiddle = 500;

struct Choices {
  // Stored in the file.
  std::uint64_t version = 1;
  std::string second;  // the line under the title
  ThemeName theme = ThemeName::Ondra;
  bool tag = true;   // the "Made with" line
  bool card = true;  // the end card
  bool bar = true;   // the progress bar
  bool landscape = false;
  std::optional<std::filesystem::path> picture;
  std::optional<NoteColour> note;
  std::map<std::string, Kept> colours;  // by the picture's path as text
  // Only in memory.
  std::int64_t position_tall = kMiddle;  // 0 to 1000 along the cropped direction
  std::int64_t position_wide = kMiddle;
  std::set<std::string> changed_pictures;  // keys of `colours` set since the choices were read

  bool operator==(const Choices&) const = default;

  // The members of a parsed JSON object, each valid one taken; never fails.
  static Choices read(const nlohmann::json& object);
  // The stored choices as the box opens with them: the file read (the defaults without one),
  // the current picture's positions brought back, a note colour held in the file kept.
  static Choices load();
  // The ten stored members; fails on a picture path that is not valid UTF-8.
  std::expected<nlohmann::json, std::string> to_json() const;
  // Writes the file, merged with what it holds (see the file's comment). A file there that cannot
  // be read is first moved to "video.json.bak"; a folder, FIFO or device there is left alone.
  // Gives the sentence for the status line when either happened or the write failed.
  std::optional<std::string> keep() const;
  // The note colour and positions kept for the current picture, or none and the middle.
  void bring_back();
  // With a picture and a note colour: they and the positions kept for the picture.
  void keep_for_picture();
};

// A picture's key in `colours`: its path as text, invalid UTF-8 replaced.
std::string picture_key(const std::filesystem::path& picture);

// $XDG_CONFIG_HOME/sorvane/video.json, or nothing when no configuration folder is known.
std::optional<std::filesystem::path> choices_file();

// The file text keep() writes for `choices` over the file's object `old` (none when the file
// is missing, unreadable or not an object); nothing when the choices cannot be written.
std::optional<std::string> kept_text(const Choices& choices, const std::optional<nlohmann::json>& old);

// The last saved video, and the status text that told of it.
struct Saved {
  std::filesystem::path path;
  std::string message;
  // The path while the status line still shows this video's message, byte for byte.
  std::optional<std::filesystem::path> shown(std::string_view status) const;
};

}  // namespace tessaline::video_ask
