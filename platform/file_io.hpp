#pragma once
// Plain descriptor I/O shared by every file writer.
#include <cstddef>
#include <span>

namespace platform {

// write(2) until every byte is out, retrying when a signal interrupts; false with errno set.
bool write_all(int fd, std::span<const std::byte> bytes);

}  // namespace platform
