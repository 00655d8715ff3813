#pragma once
// The send command: a MIDI file's notes and pedals played out of a MIDI output port in real
// time, from a chosen start, until the file has played out, a key is pressed (when standard input
// is a terminal) or a signal comes; the port is silenced and the terminal restored in every case.
#include <expected>
#include <string>

#include "tessaline/cli/send_args.hpp"

namespace tessaline::cli {

// The main thread. Prints the port list to standard output and the start line to standard
// error. Errors: a text for "error: ", exit status 2.
std::expected<void, std::string> send(SendArgs args);

}  // namespace tessaline::cli
