#pragma once
// Gathering the audio files named on the compare command line, and grouping them into pieces
// and versions by their names ("waltz_3_soft.wav" is version "3 soft" of piece "waltz").
// Calling thread; reads folders, allocates.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tessaline::compare {

struct Version {
  std::string label;
  std::filesystem::path path;
};

// One piece: its versions in collected order, and its MIDI file once the screen has found one.
struct Set {
  std::string name;
  std::vector<Version> versions;
  std::optional<std::filesystem::path> midi;
};

// Files as given; folders give their .wav and .flac files (any case, not entering subfolders),
// sorted by path. Fewer than two files in all is an error.
std::expected<std::vector<std::filesystem::path>, std::string> collect(const std::vector<std::filesystem::path>& paths);

// Pieces by the name rule, in order of first appearance; one piece "files" with every path when
// a name does not fit or a piece would have a single version.
std::vector<Set> group(const std::vector<std::filesystem::path>& paths);

// The folder a file lies in; the working folder when the path has no folder part.
std::filesystem::path folder_of(const std::filesystem::path& file);

// The file name without its last extension (a leading "." starts no extension), as text with
// invalid UTF-8 replaced.
std::string file_stem_text(const std::filesystem::path& path);

}  // namespace tessaline::compare
