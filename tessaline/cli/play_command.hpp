#pragma once
// The play command: the live player in the terminal, fed from a MIDI file, a MIDI input port or
// both, with a status line once a second until its duration, the file's end, or a signal.
#include <expected>
#include <string>

#include "tessaline/cli/play_args.hpp"

namespace tessaline::cli {

// The main thread. Prints to standard output (the port list) and standard error (the status).
// Errors: a text for "error: ", exit status 2.
std::expected<void, std::string> play(PlayArgs args);

}  // namespace tessaline::cli
