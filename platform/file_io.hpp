#pragma once
// Plain descriptor I/O shared by every file writer, and the check for a name inside a folder.
#include <cstddef>
#include <span>
#include <string_view>

namespace platform {

// write(2) until every byte is out, retrying when a signal interrupts; false with errno set.
bool write_all(int fd, std::span<const std::byte> bytes);

// One path component naming something inside a folder: not empty, not "." or "..", no '/', no NUL.
bool plain_name(std::string_view name);

}  // namespace platform
