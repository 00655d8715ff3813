#pragma once
// The boxes' calls into the desktop: open a file or an address, show a file in the file manager,
// copy a text. Each gives nothing when it went (or goes on) well, else the message of why not.
#include <filesystem>
#include <string>
#include <string_view>

namespace tessaline::live::gui {

std::string open_target(std::string_view target);
std::string show_target(const std::filesystem::path& path);
std::string copy_text(std::string_view text);

}  // namespace tessaline::live::gui
