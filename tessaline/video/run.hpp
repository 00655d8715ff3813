#pragma once
// The video command: its options read into a look, a folder and a sound, the video made, moved
// to --output when one is given, and one line printed. The command's main thread.
#include <cstdio>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "tessaline/video_ask/video_args.hpp"

namespace tessaline::video {

// Prints the result line to `out`; the error is the message for "error: ". `guard_part` is told
// each file the video is written under before it is made (make::Job::guard_part).
std::expected<void, std::string> run(video_ask::VideoArgs args, std::FILE* out = stdout,
                                     std::function<void(const std::filesystem::path&)> guard_part = {});

}  // namespace tessaline::video
