#pragma once
// Whether an output path would land on an input or on another output, checked before a command
// does any work: writing over the input destroys it, two outputs on one file keep only the last.
#include <filesystem>

namespace tessaline {

// `output` exists and is the same file (device and inode) as the existing `input`.
bool is_same_file(const std::filesystem::path& input, const std::filesystem::path& output);

// The two paths name one place, made absolute and resolved as far as they exist.
bool same_place(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace tessaline
