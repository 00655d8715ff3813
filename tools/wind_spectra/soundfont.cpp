/*
 * Walks the RIFF chunks of a SoundFont held in memory, then follows its index tables from a preset
 * through its zones to instruments, their zones and finally sample headers. The chunk walk yields
 * views into the loaded bytes, so that buffer has to outlive them. Each table entry stores only
 * where its own run begins, and the next entry's start closes it, which is why the lookups always
 * need one record beyond the one they read. Failures come back as text, and the file name is added
 * on the way out.
 */
#include "soundfont.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <span>

namespace wind_spectra {

namespace {

// Generator numbers of the SoundFont 2.04 format.
constexpr std::uint16_t kInstrument = 41, kSampleId = 53, kRootKey = 58;

// Little-endian: the bytes 34 12 (hex) read as 0x1234. There is no bounds check here, so callers
// must have established that the bytes exist.
std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(u16(b, at)) | static_cast<std::uint32_t>(u16(b, at + 2)) << 16;
}

// The sub-chunks of the "pdta" list, by four-letter id.
std::expected<std::map<std::string, std::span<const std::uint8_t>>, std::string> hydra(std::span<const std::uint8_t> f) {
  std::map<std::string, std::span<const std::uint8_t>> out;
  if (f.size() < 12 || std::string(f.begin(), f.begin() + 4) != "RIFF" || std::string(f.begin() + 8, f.begin() + 12) != "sfbk")
    return std::unexpected("not a SoundFont (no RIFF sfbk header)");
  for (std::size_t at = 12; at + 8 <= f.size();) {
    const std::size_t size = u32(f, at + 4);
    // The loop condition guarantees at + 8 <= f.size(), so this subtraction cannot wrap.
    if (size > f.size() - at - 8) return std::unexpected("a chunk runs past the end of the file");
    if (std::string(f.begin() + static_cast<long>(at), f.begin() + static_cast<long>(at) + 4) == "LIST" && size >= 4 &&
        std::string(f.begin() + static_cast<long>(at) + 8, f.begin() + static_cast<long>(at) + 12) == "pdta") {
      for (std::size_t s = at + 12; s + 8 <= at + 8 + size;) {
        const std::size_t n = u32(f, s + 4);
        if (n > at + 8 + size - s - 8) return std::unexpected("a preset chunk runs past its list");
        out[std::string(f.begin() + static_cast<long>(s), f.begin() + static_cast<long>(s) + 4)] = f.subspan(s + 8, n);
        // Chunks are padded to even length, and the pad byte is not counted in the size: n = 5
        // advances 8 + 5 + 1 = 14 bytes.
        s += 8 + n + (n & 1);
      }
    }
    at += 8 + size + (size & 1);
  }
  // Callers can use at() on these ids without it throwing once this check has passed.
  for (const char* id : {"phdr", "pbag", "pgen", "inst", "ibag", "igen", "shdr"}) {
    if (!out.contains(id)) return std::unexpected(fmt::format("no '{}' chunk", id));
  }
  return out;
}

// Zone z's generators (list of (operator, amount)) from a bag and generator chunk.
std::map<std::uint16_t, std::uint16_t> zone(std::span<const std::uint8_t> bags, std::span<const std::uint8_t> gens,
                                            std::size_t z) {
  std::map<std::uint16_t, std::uint16_t> out;
  // Zone z needs records z and z + 1 of 4 bytes each: a 12-byte bag chunk serves z = 0 and 1, and
  // z = 2 gives an empty map.
  if ((z + 2) * 4 > bags.size()) return out;
  const std::size_t from = u16(bags, z * 4), to = u16(bags, z * 4 + 4);
  // If an operator repeats within a zone, the last amount wins.
  for (std::size_t g = from; g < to && (g + 1) * 4 <= gens.size(); ++g) out[u16(gens, g * 4)] = u16(gens, g * 4 + 2);
  return out;
}

}  // namespace

std::expected<std::vector<int>, std::string> sample_roots(const std::filesystem::path& file, int bank, int program) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("{}: cannot be read", file.string()));
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto h = hydra(bytes);
  if (!h) return std::unexpected(fmt::format("{}: {}", file.string(), h.error()));
  const auto phdr = h->at("phdr"), inst = h->at("inst"), shdr = h->at("shdr");
  std::vector<int> roots;
  bool found = false;
  // The final 38-byte record only closes the one before it and is never matched as a preset.
  for (std::size_t p = 0; (p + 2) * 38 <= phdr.size(); ++p) {
    if (u16(phdr, p * 38 + 20) != program || u16(phdr, p * 38 + 22) != bank) continue;
    found = true;
    for (std::size_t pz = u16(phdr, p * 38 + 24); pz < u16(phdr, (p + 1) * 38 + 24); ++pz) {
      const auto pg = zone(h->at("pbag"), h->at("pgen"), pz);
      // A zone that names no instrument leads to no samples.
      if (!pg.contains(kInstrument)) continue;
      const std::size_t i = pg.at(kInstrument);
      if ((i + 2) * 22 > inst.size()) return std::unexpected(fmt::format("{}: instrument {} is missing", file.string(), i));
      for (std::size_t iz = u16(inst, i * 22 + 20); iz < u16(inst, (i + 1) * 22 + 20); ++iz) {
        const auto ig = zone(h->at("ibag"), h->at("igen"), iz);
        if (!ig.contains(kSampleId)) continue;
        const std::size_t s = ig.at(kSampleId);
        if ((s + 1) * 46 > shdr.size()) return std::unexpected(fmt::format("{}: sample {} is missing", file.string(), s));
        // The zone's root key overrides the sample header's; an amount above 127 is not a key, so
        // 65535 falls back to the header byte.
        const int root = ig.contains(kRootKey) && ig.at(kRootKey) <= 127 ? ig.at(kRootKey) : shdr[s * 46 + 40];
        roots.push_back(root);
      }
    }
  }
  // A preset that exists but reaches no samples is not an error; it returns an empty list.
  if (!found) return std::unexpected(fmt::format("{}: no preset {}:{}", file.string(), bank, program));
  std::sort(roots.begin(), roots.end());
  roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
  return roots;
}

}  // namespace wind_spectra
