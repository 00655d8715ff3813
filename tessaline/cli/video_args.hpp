#pragma once
// The video command's options, read into the video's record.
#include <expected>
#include <string>
#include <vector>

#include "tessaline/args/parser.hpp"
#include "tessaline/video_ask/video_args.hpp"

namespace tessaline::cli {

void add_video_args(std::vector<args::Arg>& args);
std::expected<video_ask::VideoArgs, std::string> read_video_args(const args::Matches& m);

}  // namespace tessaline::cli
