#pragma once
// How much memory the machine has. Any thread.
#include <cstdint>
#include <optional>

namespace platform {

// Physical memory in bytes; nothing when the system cannot tell.
std::optional<std::uint64_t> physical_memory_bytes();

}  // namespace platform
