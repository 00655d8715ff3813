#pragma once
// The video command's options and their record; the values of --theme, --picture-look and
// --note-color are read by the command itself.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tessaline/cli/parser.hpp"
#include "tessaline/cli/sound_args.hpp"

namespace tessaline::cli {

struct VideoArgs {
  std::filesystem::path input;
  std::optional<std::filesystem::path> output;
  SoundArgs sound;
  std::optional<std::string> title;
  std::string second_line;
  std::string theme = "ondra";
  bool landscape = false;
  bool no_tag = false;
  bool no_end_card = false;
  bool no_progress_bar = false;
  bool brindlewick = false;
  bool software = false;
  std::optional<std::filesystem::path> picture;
  std::string picture_look = "as-is";
  std::int64_t picture_position = 500;
  std::optional<std::string> note_color;
};

void add_video_args(std::vector<Arg>& args);
std::expected<VideoArgs, std::string> read_video_args(const Matches& m);

}  // namespace tessaline::cli
