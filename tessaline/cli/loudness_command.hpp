#pragma once
// The loudness command: integrated loudness and true peak of audio files, and what levelling
// each to a target would take. Reads files, writes only to standard output.
#include <cstdio>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "tessaline/cli/grammar.hpp"

namespace tessaline::cli {

// The last component of a path as text, invalid UTF-8 replaced; empty when there is none.
std::string file_name_text(const std::filesystem::path& path);
// A path as text, invalid UTF-8 replaced.
std::string path_text(const std::filesystem::path& path);

// Measures each file in order, printing its lines at once (or, with --json, one document after
// the last). The first file that cannot be read ends the command with its error.
std::expected<void, std::string> measure_loudness(LoudnessArgs args, std::FILE* out);

}  // namespace tessaline::cli
