/*
 * Reads the build id out of the program's own loaded image: dl_iterate_phdr hands find_note the
 * program headers, and the note's bytes become hexadecimal text, which build_id() keeps for later
 * calls.
 */
#include "platform/build_id.hpp"

#include <cstdint>
#include <cstring>

#include <elf.h>
#include <link.h>

namespace platform {
namespace {

constexpr std::uint32_t kGnuBuildId = 3;  // NT_GNU_BUILD_ID

// Walks the notes of the main program's PT_NOTE segments (the first object dl_iterate_phdr
// reports) for the one named "GNU" of the build-id type.
int find_note(dl_phdr_info* info, std::size_t, void* data) {
  auto* out = static_cast<std::string*>(data);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_NOTE) continue;
    const auto* at = reinterpret_cast<const unsigned char*>(info->dlpi_addr + ph.p_vaddr);
    std::size_t left = ph.p_memsz;
    while (left >= sizeof(ElfW(Nhdr))) {
      ElfW(Nhdr) nh;
      // Copied out rather than cast, so the header's alignment in the segment does not matter.
      std::memcpy(&nh, at, sizeof nh);
      // Name and descriptor are each padded to 4 bytes: sizes 4 and 20 with the 12-byte header
      // make 36, while a 5-byte name would take 8.
      const std::size_t name_size = (nh.n_namesz + 3) & ~std::size_t{3};
      const std::size_t desc_size = (nh.n_descsz + 3) & ~std::size_t{3};
      const std::size_t whole = sizeof nh + name_size + desc_size;
      if (whole > left) break;
      const auto* name = at + sizeof nh;
      const auto* desc = name + name_size;
      // The name's size of 4 counts its terminating NUL.
      if (nh.n_type == kGnuBuildId && nh.n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0 && nh.n_descsz > 0) {
        static constexpr char kHex[] = "0123456789abcdef";
        out->clear();
        for (std::size_t b = 0; b < nh.n_descsz; ++b) {
          out->push_back(kHex[desc[b] >> 4]);
          out->push_back(kHex[desc[b] & 15]);
        }
        return 1;
      }
      at += whole;
      left -= whole;
    }
  }
  return 1;  // only the main program counts
}

}  // namespace

std::optional<std::string> build_id() {
  // The walk runs once, on the first call; initialisation of a local static is thread-safe.
  static const std::optional<std::string> id = [] {
    std::string found;
    dl_iterate_phdr(find_note, &found);
    return found.empty() ? std::nullopt : std::optional<std::string>(found);
  }();
  return id;
}

}  // namespace platform
