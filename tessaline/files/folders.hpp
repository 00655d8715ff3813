#pragma once
// The user's own folder for presets and recordings, and writing a file so that no reader ever
// sees it half written. Any thread.
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace tessaline {

// <documents folder>/Sorvane, or fallback_folder() when the desktop names no documents folder.
std::filesystem::path user_folder();

// $XDG_DATA_HOME/sorvane (else ~/.local/share/sorvane, else <temporary folder>/sorvane).
std::filesystem::path fallback_folder();

// The note telling the user that their files are kept in the fallback folder: only when no
// documents folder is named and `folder` is the fallback folder (separators aside).
std::optional<std::string> fallback_note(const std::filesystem::path& folder);

// Writes `bytes` to `path` through its part file (part_file.hpp), synced and renamed into place;
// missing parent folders are created first. Only a regular file is replaced (PartFile::
// create_file): a FIFO, a device or a folder there is refused, never waited on. On failure the
// old file is untouched, no temporary file is left, and the error is the operating system's
// message or part_error_text's.
std::expected<void, std::string> write_whole(const std::filesystem::path& path,
                                             std::span<const std::byte> bytes);

// As write_whole, but the folder must exist already: its absence is an error like any other.
std::expected<void, std::string> replace_file(const std::filesystem::path& path,
                                              std::span<const std::byte> bytes);

}  // namespace tessaline
