#pragma once
// Paths as messages show them: the bytes the system gave, invalid UTF-8 replaced.
#include <filesystem>
#include <string>

namespace tessaline::text {

// A path as text, invalid UTF-8 replaced.
std::string path_text(const std::filesystem::path& path);

// The last component of a path as text, invalid UTF-8 replaced; empty when there is none.
std::string file_name_text(const std::filesystem::path& path);

// file_name_text without its last extension: a name whose only dot is its first character
// (".json") stays whole; empty when there is no name.
std::string file_stem_text(const std::filesystem::path& path);

}  // namespace tessaline::text
