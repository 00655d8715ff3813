#pragma once
// Plain descriptor I/O shared by every file reader and writer, and the check for a name inside a
// folder.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace platform {

// write(2) until every byte is out, retrying when a signal interrupts; false with errno set.
bool write_all(int fd, std::span<const std::byte> bytes);

// The whole file, read to its real end (a file that grows or shrinks meanwhile is read as it is),
// retrying when a signal interrupts; the error is the errno value.
std::expected<std::vector<std::byte>, int> read_all(const std::filesystem::path& path);

// One path component naming something inside a folder: not empty, not "." or "..", no '/', no NUL.
bool plain_name(std::string_view name);

}  // namespace platform
