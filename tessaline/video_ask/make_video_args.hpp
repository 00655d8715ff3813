#pragma once
// The window program's make-video options: a video made at once in the background when the
// program starts, with no box (the companion program's hand-off when neither program runs).
// Only the value kinds are checked when parsing; the words are judged by request().
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tessaline/args/parser.hpp"
#include "tessaline/video_ask/request.hpp"

namespace tessaline::video_ask {

struct MakeVideoArgs {
  std::optional<std::filesystem::path> make_video;
  std::optional<std::string> title;
  std::optional<std::string> second_line;
  std::optional<std::string> colors;
  std::optional<std::string> shape;
  std::optional<std::string> folder;
  std::optional<std::string> tag;
  std::optional<std::string> end_card;
  std::optional<std::string> progress_bar;
  std::optional<std::filesystem::path> picture;
  std::optional<std::int64_t> picture_position;
  std::optional<std::string> note_color;
  std::optional<std::uint16_t> reply_port;
  // No option sets it: the start-up moves --preset here when a video is asked for.
  std::optional<std::string> preset;

  // The request of a video made at once, or none without --make-video.
  std::optional<Request> request() const;
};

// Appends the thirteen options, in the order the help shows them.
void add_make_video_args(std::vector<args::Arg>& args);

// The record from the matches; the parser has checked every value's kind.
MakeVideoArgs read_make_video_args(const args::Matches& m);

}  // namespace tessaline::video_ask
