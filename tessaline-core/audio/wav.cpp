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

unsigned byte(std::span<const std::byte> s, std::size_t i) { return std::to_integer<unsigned>(s[i]); }
std::uint16_t le16(std::span<const std::byte> s, std::size_t at) {
  return static_cast<std::uint16_t>(byte(s, at) | byte(s, at + 1) << 8);
}
std::uint32_t le32(std::span<const std::byte> s, std::size_t at) {
  return le16(s, at) | std::uint32_t{le16(s, at + 2)} << 16;
}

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
  bool extensible = false;
};

// The GUID tail shared by the PCM and IEEE float sub-formats (KSDATAFORMAT_SUBTYPE_*).
constexpr std::array<unsigned char, 14> kSubformatTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                          0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The longest `fmt ` chunk read: the extensible form; the rest of a longer chunk is skipped.
constexpr std::size_t kFmtRead = 40;

// `head` is the chunk's first min(len, kFmtRead) bytes, `len` its stated length.
std::expected<Format, std::string> read_fmt(std::span<const std::byte> head, std::uint32_t len) {
  if (len < 16) return std::unexpected(fault("invalid fmt chunk size"));
  const std::uint16_t tag = le16(head, 0);
  Format f;
  f.channels = le16(head, 2);
  f.rate = le32(head, 4);
  const std::uint32_t byte_rate = le32(head, 8);
  const std::uint16_t block_align = le16(head, 12);
  f.bits = le16(head, 14);
  if (f.channels == 0) return std::unexpected(fault("file contains zero channels"));
  const unsigned sample_bytes = block_align / f.channels;
  if (f.bits > 8u * sample_bytes || sample_bytes > 8191) return std::unexpected(fault("sample bits exceeds size of sample"));
  if (std::uint64_t{block_align} * f.rate != byte_rate) return std::unexpected(fault("inconsistent fmt chunk"));
  if (f.bits % 8 != 0) return std::unexpected(fault("bits per sample is not a multiple of 8"));
  if (f.bits == 0) return std::unexpected(fault("bits per sample is 0"));
  f.bytes_per_sample = static_cast<std::uint16_t>(sample_bytes);

  switch (tag) {
    case 1:
      if (len != 16 && len != 18 && len != 40) return std::unexpected(fault("unexpected fmt chunk size"));
      if (len > 16 && f.bits != 8 && f.bits != 16 && f.bits != 24)
        return std::unexpected(fault("bits per sample is not 8 or 16"));
      break;
    case 3:
      if (len != 16 && len != 18) return std::unexpected(fault("unexpected fmt chunk size"));
      if (len == 18 && le16(head, 16) != 0) return std::unexpected(fault("unexpected WAVEFORMATEX size"));
      if (f.bits != 32) return std::unexpected(fault("bits per sample is not 32"));
      f.is_float = true;
      break;
    case 0xFFFE: {
      if (len < 40) return std::unexpected(fault("unexpected fmt chunk size"));
      if (le16(head, 16) != 22) return std::unexpected(fault("unexpected WAVEFORMATEXTENSIBLE size"));
      const std::uint16_t valid_bits = le16(head, 18);
      // Bytes 20 to 23 are the channel mask: channels are taken in file order whatever it says.
      const std::uint16_t sub = le16(head, 24);
      if ((sub != 1 && sub != 3) || std::memcmp(head.data() + 26, kSubformatTail.data(), kSubformatTail.size()) != 0)
        return std::unexpected(std::string(kUnsupported));
      f.is_float = sub == 3;
      f.extensible = true;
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

// Decodes every sample of a layout: one loop per layout, so the per-sample reader inlines. An
// integer container's value is shifted right by `shift` before scaling.
using Decode = void (*)(const std::byte* data, std::size_t stride, float scale, int shift, std::span<float> out);

template <float (*Read)(const std::byte*, float, int)>
void decode_all(const std::byte* data, std::size_t stride, float scale, int shift, std::span<float> out) {
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = Read(data + i * stride, scale, shift);
}

unsigned b(const std::byte* p, int i) { return std::to_integer<unsigned>(p[i]); }

// Sign-extends the low `bits` bits of v.
std::int32_t sign_extend(std::uint32_t v, int bits) {
  const std::uint32_t m = std::uint32_t{1} << (bits - 1);
  v &= (m << 1) - 1;
  return static_cast<std::int32_t>((v ^ m) - m);
}

float u8(const std::byte* p, float s, int shift) { return static_cast<float>((static_cast<int>(b(p, 0)) - 128) >> shift) * s; }
float s16(const std::byte* p, float s, int shift) {
  return static_cast<float>(sign_extend(b(p, 0) | b(p, 1) << 8, 16) >> shift) * s;
}
float s24(const std::byte* p, float s, int shift) {
  return static_cast<float>(sign_extend(b(p, 0) | b(p, 1) << 8 | b(p, 2) << 16, 24) >> shift) * s;
}
float s32(const std::byte* p, float s, int shift) {
  const std::uint32_t v = b(p, 0) | b(p, 1) << 8 | b(p, 2) << 16 | std::uint32_t{b(p, 3)} << 24;
  return static_cast<float>(static_cast<std::int32_t>(v) >> shift) * s;
}
float f32(const std::byte* p, float, int) {
  const std::uint32_t v = b(p, 0) | b(p, 1) << 8 | b(p, 2) << 16 | std::uint32_t{b(p, 3)} << 24;
  float x;
  std::memcpy(&x, &v, sizeof x);
  return x;
}

struct Layout {
  Decode decode = nullptr;  // none: no reader for it
  int shift = 0;
};

Layout layout_for(const Format& f) {
  if (f.is_float) return {f.bytes_per_sample == 4 && f.bits == 32 ? decode_all<f32> : nullptr};
  const int container = 8 * f.bytes_per_sample;
  // Extensible files keep fewer valid bits than their container in its high-order bits.
  if (f.extensible && f.bits < container && f.bits > 0 && f.bytes_per_sample <= 4) {
    constexpr Decode by_bytes[4] = {decode_all<u8>, decode_all<s16>, decode_all<s24>, decode_all<s32>};
    return {by_bytes[f.bytes_per_sample - 1], container - f.bits};
  }
  switch (f.bytes_per_sample << 8 | f.bits) {
    case 1 << 8 | 8: return {decode_all<u8>};
    case 2 << 8 | 16: return {decode_all<s16>};
    case 3 << 8 | 24: return {decode_all<s24>};
    case 4 << 8 | 24: return {decode_all<s24>};  // PCM: low three bytes; the container's top byte is ignored
    case 4 << 8 | 32: return {decode_all<s32>};
    default: return {};
  }
}

std::string past_end(std::span<const std::byte> id, std::uint32_t len, std::uint64_t remained) {
  return fault(fmt::format("chunk '{}' states {} bytes, but only {} remain in the file", id_text(id), len, remained));
}

// The samples of a `data` chunk of `len` bytes, in pieces of at most 64 KiB.
std::expected<void, std::string> read_samples(ByteSource& src, const Format& f, const Layout& layout,
                                              std::uint32_t len, StereoSink& sink) {
  const std::size_t size = f.bytes_per_sample;
  const std::size_t per_piece = std::max<std::size_t>(1, (std::size_t{1} << 16) / size);
  const float scale = std::ldexp(1.0f, -(std::max<int>(f.bits, 1) - 1));
  std::vector<std::byte> bytes(per_piece * size);
  std::vector<float> samples(per_piece);
  std::vector<float> frames;
  StereoFold fold(f.channels);
  // A data chunk may claim more than the file holds (a render cut off while being written, or a
  // writer that could not go back to fill in the length): the whole samples present are read.
  std::uint64_t left = len / size;
  while (left > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, per_piece));
    auto got = src.read(std::span(bytes).first(want * size));
    if (!got) return std::unexpected(got.error());
    const std::size_t n = *got / size;
    layout.decode(bytes.data(), size, scale, layout.shift, std::span(samples).first(n));
    fold.fold(std::span(samples).first(n), frames);
    if (!frames.empty()) sink.take(frames);
    if (n < want) break;
    left -= n;
  }
  return {};
}

}  // namespace

std::expected<void, std::string> read_wav(ByteSource& src, StereoSink& sink) {
  const auto short_read = [] { return std::unexpected(std::string(kShort)); };
  std::array<std::byte, 12> head{};
  auto got = src.read(head);
  if (!got) return std::unexpected(got.error());
  if (*got < 4) return short_read();
  if (!is_tag(std::span(head).first(4), "RIFF")) return std::unexpected(fault("no RIFF tag found"));
  if (*got < 12) return short_read();
  if (!is_tag(std::span(head).subspan(8, 4), "WAVE")) return std::unexpected(fault("no WAVE tag found"));

  std::optional<Format> format;
  for (;;) {
    std::array<std::byte, 8> chunk{};
    got = src.read(chunk);
    if (!got) return std::unexpected(got.error());
    if (*got < chunk.size()) return short_read();
    const auto id = std::span<const std::byte>(chunk).first(4);
    const std::uint32_t len = le32(chunk, 4);

    if (is_tag(id, "data")) {
      if (!format) return std::unexpected(fault("missing fmt chunk"));
      const Format& f = *format;
      if (len % f.bytes_per_sample != 0) return std::unexpected(fault("data chunk length is not a multiple of sample size"));
      if (len / f.bytes_per_sample % f.channels != 0) return std::unexpected(fault("invalid data chunk length"));
      const Layout layout = layout_for(f);
      if (layout.decode == nullptr)
        return std::unexpected(fmt::format("unsupported sample layout: {}-bit {}, {} bytes per sample", f.bits,
                                           f.is_float ? "float" : "integer", f.bytes_per_sample));
      sink.start(f.rate);
      return read_samples(src, f, layout, len, sink);
    }

    // A chunk that claims more than the file holds is refused before anything is taken from it.
    std::array<std::byte, kFmtRead> body{};
    const bool is_fmt = is_tag(id, "fmt ");
    std::size_t kept = 0;
    if (is_fmt) {
      auto k = src.read(std::span(body).first(std::min<std::size_t>(len, kFmtRead)));
      if (!k) return std::unexpected(k.error());
      kept = *k;
    }
    auto skipped = src.skip(len - kept);
    if (!skipped) return std::unexpected(skipped.error());
    if (kept + *skipped < len) return std::unexpected(past_end(id, len, kept + *skipped));
    if (is_fmt) {
      auto f = read_fmt(std::span(body).first(kept), len);
      if (!f) return std::unexpected(f.error());
      format = *f;
    }
    // Every other chunk (fact, LIST, ...) is skipped. Odd-sized chunks are followed by a pad byte
    // that is not part of their length; a file that ends right after the chunk has none.
    if (len % 2 != 0) {
      if (auto pad = src.skip(1); !pad) return std::unexpected(pad.error());
    }
  }
}

std::expected<Interleaved, std::string> wav(std::span<const std::byte> bytes) {
  ByteSource src = ByteSource::of(bytes);
  CollectingSink sink;
  if (auto r = read_wav(src, sink); !r) return std::unexpected(r.error());
  return sink.take_audio();
}

}  // namespace tessaline_core::audio
