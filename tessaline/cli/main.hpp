#pragma once
// The program's dispatch: parse the command line, run the one command, give the exit status.
#include <span>
#include <string_view>

namespace tessaline::cli {

// `argv` as the process got it; `build` is the short commit hash the program was built from.
// Main thread; every thread a command starts is joined before this returns.
int main(std::span<char* const> argv, std::string_view build);

}  // namespace tessaline::cli
