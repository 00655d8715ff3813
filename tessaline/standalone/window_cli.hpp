#pragma once
// The stand-alone program's command line: the live application's options under the program's
// own description and version.
#include <expected>
#include <string>

#include "tessaline/args/parser.hpp"
#include "tessaline/standalone/live_args.hpp"

namespace tessaline {

inline constexpr const char* kWindowVersion = "1.0.0";
inline constexpr const char* kWindowAbout = "Sorvane: the player in a window of its own";

struct WindowCli {
  LiveArgs live;
};

// Appends WindowCli's options to `command` and sets its description and version last, over any
// an option block set.
void add_window_args(args::CommandDef& command);

// The command the program parses with, named "Sorvane".
args::CommandDef window_command();

std::expected<WindowCli, std::string> read_window_cli(const args::Matches& matches);

}  // namespace tessaline
