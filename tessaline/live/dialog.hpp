#pragma once
// The boxes the window opens over its screen, one record each, and what their OK does: plain
// records that the application fills and the window draws and edits.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tessaline/browse/browse.hpp"
#include "tessaline/video_ask/video_box.hpp"

namespace tessaline::live {

// What a question's OK does.
struct ThenQuit {};
struct ThenOpenPreset {
  std::string value;  // a preset identifier, as in the preset list
};
struct ThenDeletePreset {
  std::filesystem::path path;
  std::string name;
};
using Then = std::variant<ThenQuit, ThenOpenPreset, ThenDeletePreset>;

// What OK does with the value chosen in a list.
enum class ListPurpose : std::uint8_t {
  Presets,
  MidiInput,
  SoundOutput,
  MidiFile,
  ReverbType,
  VelocityCurve,
  Files,
  SelectorList,
  Help,
  CompareWith,
  MidiOutPort,
};

struct ListItem {
  std::string value;  // "heading:..." is a heading, never chosen
  std::string label;  // name, a tab, its explanation
};

// The open box. A title may hold a line break (a line of explanation under it).
struct ListBox {
  std::string title;
  std::vector<ListItem> items;
  std::size_t selected = 0;
  ListPurpose purpose = ListPurpose::Presets;
  std::uint64_t argument = 0;  // the selector list: 0 Piano, 1 Style, 2 Space
};
struct TextBox {
  std::string title;
  std::string text;
  std::size_t cursor = 0;  // in characters
  std::string replace;     // the existing preset OK would replace, or empty
};
struct LayerBox {
  std::size_t slot = 0;
  std::size_t row = 0;
  std::size_t column = 0;
};
struct CurveBox {
  std::string name;     // the parameter whose curve over the keys is drawn
  std::size_t bar = 3;  // the selected bar, 0 (lowest keys) to 7
};
struct AboutBox {
  bool copied = false;
  bool window_flag = false;  // the window's own
};
struct CompareBox {};  // shows the App's `compare`
struct QuestionBox {
  std::string title;
  std::string question;
  Then then;
};
// When a saved file's path was last copied from its box, and how that went (none: never).
struct PathCopy {
  std::chrono::steady_clock::time_point copied_at = {};
  std::optional<std::expected<void, std::string>> outcome = {};
};
// The video box, on the heap while it is open (shared only by copies of the dialog record), and
// its saved view's copy record.
struct VideoBox {
  std::shared_ptr<video_ask::VideoBox> box;
  PathCopy copy = {};
  // The backdrop picture's chooser while it is open (dropped with the box, its answer then lost).
  std::shared_ptr<browse::Chooser<std::filesystem::path>> picture_chooser = {};
  // The note colour's chooser while it is open (dropped with the box likewise).
  std::shared_ptr<browse::Chooser<browse::Rgb>> colour_chooser = {};
};
// The file a render wrote: the render's message, the file, its path's copy record.
struct NoticeBox {
  std::string text;
  std::filesystem::path path = {};
  PathCopy copy = {};
};
using Dialog = std::variant<ListBox, TextBox, LayerBox, CurveBox, AboutBox, CompareBox, QuestionBox, VideoBox, NoticeBox>;

}  // namespace tessaline::live
