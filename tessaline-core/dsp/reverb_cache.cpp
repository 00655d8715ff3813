/*
 * Keeps synthesised room responses on disk so that a later call with the same inputs can read them
 * back. cached_irs names the file, reads and decodes it, and on a miss synthesises the responses
 * and tries to store them. encode and decode mirror each other byte for byte, so a change to the
 * layout has to be made in both, along with the magic.
 */
#include "tessaline-core/dsp/reverb_cache.hpp"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "platform/build_id.hpp"
#include "platform/folders.hpp"
#include "platform/private_file.hpp"
#include "tessaline-core/util/fnv1a.hpp"

namespace tessaline_core::dsp {
namespace {

constexpr std::string_view kSubfolder = "room_responses";
// File layout, little-endian: magic, response count (2 or 4), 0, samples per response (u64),
// then the responses one after another as 32-bit floats.
constexpr char kMagic[8] = {'S', 'V', 'R', 'O', 'O', 'M', '1', '\0'};
constexpr std::size_t kHeader = 24;
constexpr double kLongestSeconds = 15.0;  // responses stop at 14 s

void put_u64(std::vector<std::byte>& out, std::size_t at, std::uint64_t v) {
  for (std::size_t b = 0; b < 8; ++b) out[at + b] = static_cast<std::byte>((v >> (8 * b)) & 0xFF);
}
std::uint64_t get_u64(std::span<const std::byte> in, std::size_t at) {
  std::uint64_t v = 0;
  for (std::size_t b = 0; b < 8; ++b) v |= std::to_integer<std::uint64_t>(in[at + b]) << (8 * b);
  return v;
}

// Returns pointers into irs, valid only while it lives; their order is the file order, which
// decode relies on to put each response back.
std::vector<const std::vector<float>*> responses_of(const Irs& irs) {
  if (const auto* pair = std::get_if<IrPair>(&irs)) return {&pair->left, &pair->right};
  const auto& four = std::get<IrFour>(irs).responses;
  return {&four[0], &four[1], &four[2], &four[3]};
}

std::optional<std::vector<std::byte>> encode(const Irs& irs) {
  const auto responses = responses_of(irs);
  const std::size_t length = responses[0]->size();
  for (const auto* r : responses) {
    // The header holds one length for all responses, so unequal ones cannot be stored.
    if (r->size() != length) return std::nullopt;
    for (float v : *r) {
      if (!std::isfinite(v)) return std::nullopt;  // could never be read back
    }
  }
  std::vector<std::byte> out(kHeader + responses.size() * length * 4);
  std::memcpy(out.data(), kMagic, 8);
  // The high bytes of this u64 supply the 0 that follows the count in the layout.
  put_u64(out, 8, responses.size());
  put_u64(out, 16, length);
  std::size_t at = kHeader;
  for (const auto* r : responses) {
    for (float v : *r) {
      const auto bits = std::bit_cast<std::uint32_t>(v);
      for (std::size_t b = 0; b < 4; ++b) out[at++] = static_cast<std::byte>((bits >> (8 * b)) & 0xFF);
    }
  }
  return out;
}

// The responses when the header, the size and every sample hold; nothing else is trusted.
std::optional<Irs> decode(std::span<const std::byte> bytes) {
  if (bytes.size() < kHeader || std::memcmp(bytes.data(), kMagic, 8) != 0) return std::nullopt;
  const std::uint64_t count = get_u64(bytes, 8);
  const std::uint64_t length = get_u64(bytes, 16);
  // The division comes first so that count * length * 4 cannot wrap in the equality test, and both
  // precede the allocation. Two responses of 3 samples need 48 bytes; a file of 49 passes the
  // division but fails the equality.
  if ((count != 2 && count != 4) || length == 0 || length > (bytes.size() - kHeader) / 4 / count ||
      kHeader + count * length * 4 != bytes.size()) {
    return std::nullopt;
  }
  std::vector<std::vector<float>> responses(count, std::vector<float>(length));
  std::size_t at = kHeader;
  for (auto& r : responses) {
    for (float& v : r) {
      std::uint32_t bits = 0;
      for (std::size_t b = 0; b < 4; ++b) bits |= std::to_integer<std::uint32_t>(bytes[at++]) << (8 * b);
      v = std::bit_cast<float>(bits);
      if (!std::isfinite(v)) return std::nullopt;
    }
  }
  if (count == 2) return Irs{IrPair{std::move(responses[0]), std::move(responses[1])}};
  IrFour four;
  for (std::size_t i = 0; i < 4; ++i) four.responses[i] = std::move(responses[i]);
  return Irs{std::move(four)};
}

}  // namespace

std::optional<std::string> reverb_cache_name(const ReverbSpec& spec, double fs, std::uint64_t seed) {
  const auto build = platform::build_id();
  if (!build) return std::nullopt;
  util::Fnv1a64 h;
  h.add(spec.decay);
  h.add(spec.size);
  h.add(spec.predelay);
  h.add(spec.brightness);
  h.add(spec.character);
  h.add(fs);
  h.add(seed);
  // Ties a file to the build that made it, since the synthesis may differ in another.
  h.add(*build);
  return fmt::format("{:016x}.irs", h.value());
}

Irs cached_irs(const ReverbSpec& spec, double fs, std::uint64_t seed) {
  // Written so that a NaN rate also turns the cache off; the upper bound keeps the cast to limit
  // in range.
  const bool off = std::getenv("TESSALINE_NO_CACHE") != nullptr || !(fs > 0.0 && fs < 1e7);
  const auto name = off ? std::nullopt : reverb_cache_name(spec, fs, seed);
  const auto folder = name ? platform::user_cache_folder(kSubfolder) : std::nullopt;
  // No name means no folder, so *name below is read only when it holds a value.
  if (!folder) return synthesise_irs(spec, fs, seed);
  // Room for the header and four responses of 4-byte samples: 11520056 bytes at 48000 Hz.
  const auto limit = static_cast<std::size_t>(kHeader + 4 * 4 * (kLongestSeconds * fs + 2));
  if (auto bytes = platform::read_at_most(*folder, *name, limit)) {
    if (auto irs = decode(*bytes)) return std::move(*irs);
  }
  Irs made = synthesise_irs(spec, fs, seed);
  if (auto bytes = encode(made)) platform::replace_whole(*folder, *name, *bytes);
  return made;
}

}  // namespace tessaline_core::dsp
