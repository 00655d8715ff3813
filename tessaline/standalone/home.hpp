#pragma once
// The home folder: the folder that holds the presets the program starts with, found beside the
// program or made in the user's folder.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tessaline {

// A folder passes when its "presets", or else its "tests/listen", is a directory (links followed).
bool is_home(const std::filesystem::path& folder);

// What the search looks at, so that tests can stand in for the process.
struct HomePlaces {
  std::optional<std::filesystem::path> working;  // none: unreadable
  std::optional<std::filesystem::path> program;  // the running program's file; none: unreadable
  std::optional<std::string> tessaline_home;     // the variable TESSALINE_HOME, when set
  std::function<std::filesystem::path()> user_folder;
};

// The search: with the working folder no home, the program's folder and up to four above it,
// nearest first; with the working folder a home already, none (it is one). Else the base folder
// (TESSALINE_HOME, else the user's folder) with "presets" made inside it, or none when that
// cannot be made.
std::optional<std::filesystem::path> find_home(const HomePlaces& places);

// find_home of this process.
std::optional<std::filesystem::path> home();

}  // namespace tessaline
