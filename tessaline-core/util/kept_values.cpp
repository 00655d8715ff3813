/*
 * Keeps tables of doubles in files that check themselves on reading. kept_file settles folder and
 * name, and the result goes to both write_kept_values and read_kept_values, which must agree on
 * one layout: key, line feed, then the values at 8 bytes each. A failed check on reading gives
 * nothing rather than part of a table.
 */
#include "tessaline-core/util/kept_values.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <fmt/format.h>

#include "platform/build_id.hpp"
#include "platform/folders.hpp"
#include "platform/private_file.hpp"
#include "tessaline-core/util/fnv1a.hpp"

namespace tessaline_core::util {

std::optional<KeptFile> kept_file(std::string_view subfolder, std::string_view key, std::string_view extension,
                                  std::string_view unstored) {
  if (std::getenv("TESSALINE_NO_CACHE") != nullptr) return std::nullopt;
  const auto build = platform::build_id();
  if (!build) return std::nullopt;
  auto folder = platform::user_cache_folder(subfolder);
  if (!folder) return std::nullopt;
  Fnv1a64 h;
  h.add(key);
  if (!unstored.empty()) {
    // The 0xFF byte marks where the key ends, so that "ab" with "c" and "a" with "bc" do not feed
    // the hash the same bytes.
    h.add(std::string_view("\xff"));
    h.add(unstored);
  }
  h.add(*build);
  return KeptFile{std::move(*folder), fmt::format("{:016x}{}", h.value(), extension)};
}

std::optional<std::vector<double>> read_kept_values(const KeptFile& file, std::string_view key, std::size_t count) {
  // At most 2^24 values, 128 MiB, which also keeps 8 * count far from overflow.
  if (count > (std::size_t{1} << 24)) return std::nullopt;
  // A key of 10 bytes with 3 values makes 10 + 1 + 24 = 35 bytes. The indexing below relies on
  // this size.
  const auto bytes = platform::read_exact(file.folder, file.name, key.size() + 1 + 8 * count);
  if (!bytes) return std::nullopt;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if ((*bytes)[i] != static_cast<std::byte>(key[i])) return std::nullopt;
  }
  if ((*bytes)[key.size()] != std::byte{0x0A}) return std::nullopt;
  return finite_f64_le(std::span(*bytes).subspan(key.size() + 1));
}

bool write_kept_values(const KeptFile& file, std::string_view key, std::span<const double> values) {
  std::vector<std::byte> bytes;
  bytes.reserve(key.size() + 1 + 8 * values.size());
  for (char c : key) bytes.push_back(static_cast<std::byte>(c));
  bytes.push_back(std::byte{0x0A});
  // Checked before anything reaches the disk, so a refused table leaves an earlier file as it was.
  for (double v : values) {
    if (!std::isfinite(v)) return false;  // could never be read back
  }
  append_f64_le(bytes, values);
  return platform::replace_whole(file.folder, file.name, bytes);
}

void append_f64_le(std::vector<std::byte>& out, std::span<const double> values) {
  for (double v : values) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    // Shifting gives the same file whatever the machine's byte order: 1.0 (0x3FF0000000000000) is
    // stored as six zero bytes, then F0 3F.
    for (std::size_t b = 0; b < 8; ++b) out.push_back(static_cast<std::byte>((bits >> (8 * b)) & 0xFF));
  }
}

std::optional<std::vector<double>> finite_f64_le(std::span<const std::byte> bytes) {
  std::vector<double> values(bytes.size() / 8);
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::uint64_t bits = 0;
    for (std::size_t b = 0; b < 8; ++b) bits |= std::to_integer<std::uint64_t>(bytes[i * 8 + b]) << (8 * b);
    values[i] = std::bit_cast<double>(bits);
    if (!std::isfinite(values[i])) return std::nullopt;
  }
  return values;
}

}  // namespace tessaline_core::util
