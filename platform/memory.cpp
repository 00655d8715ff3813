/*
 * Multiplies the number of physical pages by the page size, both asked of sysconf.
 */
#include "platform/memory.hpp"

#include <unistd.h>

namespace platform {

std::optional<std::uint64_t> physical_memory_bytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return std::nullopt;
  const auto p = static_cast<std::uint64_t>(pages), s = static_cast<std::uint64_t>(page);
  // Dividing first finds an overflow without causing one; such a product is reported as
  // UINT64_MAX.
  if (p > UINT64_MAX / s) return UINT64_MAX;
  return p * s;
}

}  // namespace platform
