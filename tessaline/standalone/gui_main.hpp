#pragma once
// The stand-alone program's start-up, from its entry to the closed window.
#include <span>
#include <string_view>

namespace tessaline {

// The fault report installed, the home folder found, the command line read, the application
// made and the window run until it closes. `build` is the program's short build id, shown in
// the details. The exit status: 0 after a normal close, 2 when the command line could not be
// read (help and version included), the application not made or the window not opened.
int gui_main(std::span<char* const> argv, std::string_view build);

}  // namespace tessaline
