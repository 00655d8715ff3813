#pragma once
// What a song video is asked for: the song, the sound, the texts and the look. Filled by a front
// end; the values of `theme`, `picture_look` and `note_color` are read by the video run.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "tessaline/sound/sound_args.hpp"

namespace tessaline::video_ask {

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

}  // namespace tessaline::video_ask
