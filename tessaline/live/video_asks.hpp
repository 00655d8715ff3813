#pragma once
// Reading the companion program's "/tl/make_video" by argument position: a missing or wrongly
// typed argument counts as absent. Any thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/udp.hpp"
#include "tessaline/osc/message.hpp"
#include "tessaline/video_ask/request.hpp"

namespace tessaline::live {

// A string argument.
std::optional<std::string> arg_text(std::span<const osc::Arg> args, std::size_t n);
// An integer or float argument: on when it is not 0.
std::optional<bool> arg_switch(std::span<const osc::Arg> args, std::size_t n);
// An integer argument, or a float rounded (halves away from zero, saturating; NaN 0).
std::optional<std::int64_t> arg_number(std::span<const osc::Arg> args, std::size_t n);

// 0 the MIDI file, 1 the title (blank: the file's), 2 the companion's text, 3 the line under the
// title, 4 the colours, 5 the shape, 6 the "Made with" line, 7 the end card, 8 the folder, 9 the
// picture, 10 the note colour, 11 the progress bar, 12 the picture's position.
video_ask::Request video_request_from(std::span<const osc::Arg> args, std::optional<platform::net::Address> reply);

}  // namespace tessaline::live
