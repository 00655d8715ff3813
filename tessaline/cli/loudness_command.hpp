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

// Measures each file in order, printing its lines at once (or, with --json, one document after
// the last). The first file that cannot be read ends the command with its error.
std::expected<void, std::string> measure_loudness(LoudnessArgs args, std::FILE* out);

}  // namespace tessaline::cli
