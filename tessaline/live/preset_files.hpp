#pragma once
// The user's saved presets: the files directly in <home>/presets whose extension is exactly
// "json", and how they are read. Preset files are read only as regular files of at most 4 MiB,
// opened without blocking: a FIFO, a device or a huge file put there reads as damaged instead of
// stalling the window or filling memory. Any thread; these touch the file system.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessaline/presets/preset_layers.hpp"

namespace tessaline::live {

// <home>/presets, and the folder deleted presets are moved to.
std::filesystem::path presets_folder(const std::filesystem::path& home);
std::filesystem::path deleted_presets_folder(const std::filesystem::path& home);

// The saved presets, sorted by file name byte for byte (upper case before lower). Sub-folders
// are not looked into and not listed; a folder that cannot be listed, or an entry that cannot be
// read, gives fewer files without a word.
std::vector<std::filesystem::path> preset_files(const std::filesystem::path& home);

// The preset file's layers, as load_preset_layers reads them ("default" as the base), but through
// the bounded reader above.
std::expected<PresetLayers, std::string> read_preset_file(const std::filesystem::path& path);

// The length of the file's top-level "layers" array; none when the file cannot be read, is not
// JSON, or has no such array.
std::optional<std::size_t> layers_in(const std::filesystem::path& path);

}  // namespace tessaline::live
