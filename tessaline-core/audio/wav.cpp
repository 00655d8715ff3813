#include "tessaline-core/audio/wav.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace tessaline_core::audio {
namespace {

constexpr std::string_view kShort = "Failed to read enough bytes.";
constexpr std::string_view kUnsupported = "The wave format of the file is not supported.";

std::string fault(std::string_view what) { return fmt::format("Ill-formed WAVE file: {}", what); }

// A cursor over the file that never reads past its end.
class Bytes {
 public:
  explicit Bytes(std::span<const std::byte> b) : b_(b) {}
  std::size_t left() const { return b_.size() - pos_; }
  bool skip(std::size_t n) {
    if (n > left()) return false;
    pos_ += n;
    return true;
  }
  std::optional<std::span<const std::byte>> take(std::size_t n) {
    if (n > left()) return std::nullopt;
    auto s = b_.subspan(pos_, n);
    pos_ += n;
    return s;
  }
  std::optional<std::uint16_t> u16() {
    auto s = take(2);
    if (!s) return std::nullopt;
    return static_cast<std::uint16_t>(std::to_integer<unsigned>((*s)[0]) | std::to_integer<unsigned>((*s)[1]) << 8);
  }
  std::optional<std::uint32_t> u32() {
    auto s = take(4);
    if (!s) return std::nullopt;
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | std::to_integer<std::uint32_t>((*s)[static_cast<std::size_t>(i)]);
    return v;
  }

 private:
  std::span<const std::byte> b_;
  std::size_t pos_ = 0;
};

bool is_tag(std::span<const std::byte> s, std::string_view tag) {
  return s.size() == tag.size() && std::memcmp(s.data(), tag.data(), tag.size()) == 0;
}

// A chunk id for messages: printable ASCII as is, anything else as \xNN.
std::string id_text(std::span<const std::byte> id) {
  std::string t;
  for (std::byte b : id) {
    const auto c = std::to_integer<unsigned char>(b);
    if (c >= 0x20 && c < 0x7F) t += static_cast<char>(c);
    else t += fmt::format("\\x{:02X}", c);
  }
  return t;
}

struct Format {
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::uint16_t bits = 0;              // after an extensible valid-bits field
  std::uint16_t bytes_per_sample = 0;  // block align / channels
  bool is_float = false;
};

// The GUID tail shared by the PCM and IEEE float sub-formats (KSDATAFORMAT_SUBTYPE_*).
constexpr std::array<unsigned char, 14> kSubformatTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                          0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

std::expected<Format, std::string> read_fmt(std::span<const std::byte> chunk) {
  if (chunk.size() < 16) return std::unexpected(fault("invalid fmt chunk size"));
  Bytes r(chunk);
  const std::uint16_t tag = *r.u16();
  Format f;
  f.channels = *r.u16();
  f.rate = *r.u32();
  const std::uint32_t byte_rate = *r.u32();
  const std::uint16_t block_align = *r.u16();
  f.bits = *r.u16();
  if (f.channels == 0) return std::unexpected(fault("file contains zero channels"));
  const unsigned sample_bytes = block_align / f.channels;
  if (f.bits > 8u * sample_bytes || sample_bytes > 8191) return std::unexpected(fault("sample bits exceeds size of sample"));
  if (std::uint64_t{block_align} * f.rate != byte_rate) return std::unexpected(fault("inconsistent fmt chunk"));
  if (f.bits % 8 != 0) return std::unexpected(fault("bits per sample is not a multiple of 8"));
  if (f.bits == 0) return std::unexpected(fault("bits per sample is 0"));
  f.bytes_per_sample = static_cast<std::uint16_t>(sample_bytes);
  const std::size_t len = chunk.size();

  switch (tag) {
    case 1:
      if (len != 16 && len != 18 && len != 40) return std::unexpected(fault("unexpected fmt chunk size"));
      if (len > 16 && f.bits != 8 && f.bits != 16 && f.bits != 24)
        return std::unexpected(fault("bits per sample is not 8 or 16"));
      break;
    case 3:
      if (len != 16 && len != 18) return std::unexpected(fault("unexpected fmt chunk size"));
      if (len == 18 && *r.u16() != 0) return std::unexpected(fault("unexpected WAVEFORMATEX size"));
      if (f.bits != 32) return std::unexpected(fault("bits per sample is not 32"));
      f.is_float = true;
      break;
    case 0xFFFE: {
      if (len < 40) return std::unexpected(fault("unexpected fmt chunk size"));
      if (*r.u16() != 22) return std::unexpected(fault("unexpected WAVEFORMATEXTENSIBLE size"));
      const std::uint16_t valid_bits = *r.u16();
      r.skip(4);  // channel mask: channels are taken in file order whatever it says
      const std::uint16_t sub = *r.u16();
      const auto tail = *r.take(kSubformatTail.size());
      if ((sub != 1 && sub != 3) || std::memcmp(tail.data(), kSubformatTail.data(), tail.size()) != 0)
        return std::unexpected(std::string(kUnsupported));
      f.is_float = sub == 3;
      if (valid_bits != 0) f.bits = valid_bits;
      break;
    }
    default:
      return std::unexpected(std::string(kUnsupported));
  }
  // A rate of 0 would make every later time and rate computation meaningless (resampling from it
  // has no bounded length).
  if (f.rate == 0) return std::unexpected(fault("sample rate is 0"));
  return f;
}

// Decodes every sample of a layout: one loop per layout, so the per-sample reader inlines.
using Decode = void (*)(const std::byte* data, std::size_t stride, float scale, std::span<float> out);

template <float (*Read)(const std::byte*, float)>
void decode_all(const std::byte* data, std::size_t stride, float scale, std::span<float> out) {
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = Read(data + i * stride, scale);
}

unsigned b(const std::byte* p, int i) { return std::to_integer<unsigned>(p[i]); }

// Sign-extends the low `bits` bits of v.
std::int32_t sign_extend(std::uint32_t v, int bits) {
  const std::uint32_t m = std::uint32_t{1} << (bits - 1);
  v &= (m << 1) - 1;
  return static_cast<std::int32_t>((v ^ m) - m);
}

float u8(const std::byte* p, float s) { return static_cast<float>(static_cast<int>(b(p, 0)) - 128) * s; }
float s16(const std::byte* p, float s) { return static_cast<float>(sign_extend(b(p, 0) | b(p, 1) << 8, 16)) * s; }
float s24(const std::byte* p, float s) {
  return static_cast<float>(sign_extend(b(p, 0) | b(p, 1) << 8 | b(p, 2) << 16, 24)) * s;
}
float s32(const std::byte* p, float s) {
  const std::uint32_t v = b(p, 0) | b(p, 1) << 8 | b(p, 2) << 16 | std::uint32_t{b(p, 3)} << 24;
  return static_cast<float>(static_cast<std::int32_t>(v)) * s;
}
float f32(const std::byte* p, float) {
  const std::uint32_t v = b(p, 0) | b(p, 1) << 8 | b(p, 2) << 16 | std::uint32_t{b(p, 3)} << 24;
  float x;
  std::memcpy(&x, &v, sizeof x);
  return x;
}

Decode decoder_for(const Format& f) {
  if (f.is_float) return f.bytes_per_sample == 4 && f.bits == 32 ? decode_all<f32> : nullptr;
  switch (f.bytes_per_sample << 8 | f.bits) {
    case 1 << 8 | 8: return decode_all<u8>;
    case 2 << 8 | 16: return decode_all<s16>;
    case 3 << 8 | 24: return decode_all<s24>;
    case 4 << 8 | 24: return decode_all<s24>;  // low three bytes; the container's top byte is ignored
    case 4 << 8 | 32: return decode_all<s32>;
    default: return nullptr;
  }
}

}  // namespace

std::expected<Interleaved, std::string> wav(std::span<const std::byte> bytes) {
  Bytes r(bytes);
  auto riff = r.take(4);
  if (!riff) return std::unexpected(std::string(kShort));
  if (!is_tag(*riff, "RIFF")) return std::unexpected(fault("no RIFF tag found"));
  if (!r.skip(4)) return std::unexpected(std::string(kShort));
  auto wave = r.take(4);
  if (!wave) return std::unexpected(std::string(kShort));
  if (!is_tag(*wave, "WAVE")) return std::unexpected(fault("no WAVE tag found"));

  std::optional<Format> format;
  for (;;) {
    auto id = r.take(4);
    std::optional<std::uint32_t> len32;
    if (id) len32 = r.u32();
    if (!len32) return std::unexpected(std::string(kShort));
    const std::size_t len = *len32;

    if (is_tag(*id, "data")) {
      if (!format) return std::unexpected(fault("missing fmt chunk"));
      const Format& f = *format;
      if (len % f.bytes_per_sample != 0) return std::unexpected(fault("data chunk length is not a multiple of sample size"));
      const std::size_t stated = len / f.bytes_per_sample;
      if (stated % f.channels != 0) return std::unexpected(fault("invalid data chunk length"));
      const Decode decode = decoder_for(f);
      if (decode == nullptr)
        return std::unexpected(fmt::format("unsupported sample layout: {}-bit {}, {} bytes per sample", f.bits,
                                           f.is_float ? "float" : "integer", f.bytes_per_sample));
      // A data chunk may claim more than the file holds (a render cut off while being written, or
      // a writer that could not go back to fill in the length): the whole samples present are
      // read, and nothing is sized from the claim itself.
      const std::size_t count = std::min(stated, r.left() / f.bytes_per_sample);
      const auto data = *r.take(count * f.bytes_per_sample);
      const float scale = std::ldexp(1.0f, -(std::max<int>(f.bits, 1) - 1));
      std::vector<float> samples(count);
      decode(data.data(), f.bytes_per_sample, scale, samples);
      return Interleaved{stereo(samples, f.channels), f.rate};
    }

    if (len > r.left())
      return std::unexpected(fault(fmt::format("chunk '{}' states {} bytes, but only {} remain in the file",
                                               id_text(*id), len, r.left())));
    const auto body = *r.take(len);
    if (is_tag(*id, "fmt ")) {
      auto f = read_fmt(body);
      if (!f) return std::unexpected(f.error());
      format = *f;
    }
    // Every other chunk (fact, LIST, ...) is skipped. Odd-sized chunks are followed by a pad byte
    // that is not part of their length; a file that ends right after the chunk has none.
    if (len % 2 != 0) r.skip(1);
  }
}

}  // namespace tessaline_core::audio
