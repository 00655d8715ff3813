/*
 * Writes float channels as an interleaved WAV file of 16-bit, 24-bit or float samples. The header
 * states the data size up front, so the frame count is settled and checked against the format's
 * limit before the first byte goes out. Samples are then converted frame by frame into a buffer
 * that is written in chunks. write_wav adds the file's creation and commit around this, and puts
 * the path in front of any error.
 */
#include "tessaline/audio_out/wav_writer.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fmt/format.h>

#include "tessaline-core/util/numeric.hpp"
#include "tessaline/files/part_file.hpp"

namespace tessaline::audio_out {
namespace {

// WAV numbers are little-endian, so the low byte goes first whatever the machine's own order. Bits
// above the sixteenth are dropped.
void put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
// The array type admits only four-letter literals; their terminating zero is not written.
void tag(std::vector<std::uint8_t>& b, const char (&t)[5]) { b.insert(b.end(), t, t + 4); }

unsigned bytes_per_sample(WavSamples s) { return s == WavSamples::Int16 ? 2 : s == WavSamples::Int24 ? 3 : 4; }

}  // namespace

// Clamping comes before scaling, so an input of 2.0 gives full and not an overflow. The range is
// symmetric: -1.0 becomes -32767 in 16 bits, and -32768 does not occur.
std::int32_t int_sample(float x, float full) {
  return tessaline_core::util::round_cast<std::int32_t>(tessaline_core::util::clamp(x, -1.0f, 1.0f) * full);
}

std::optional<std::vector<std::uint8_t>> wav_header(const WavSpec& spec, std::uint64_t frames) {
  const unsigned b = bytes_per_sample(spec.samples);
  // The short format block serves 16-bit mono and stereo; everything else uses the extensible one.
  const bool plain = spec.samples == WavSamples::Int16 && spec.channels <= 2;
  const std::uint64_t frame_bytes = std::uint64_t{spec.channels} * b;
  const std::uint64_t data = frames * frame_bytes;  // frames come from memory: no overflow
  // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 8 + 16 or 8 + 40 for the format
  // block, 8 for the data block's head, then the samples. As it is larger than data, the test
  // below covers both 32-bit fields. For 16-bit stereo the limit is 1073741814 frames.
  const std::uint64_t riff = (plain ? 36 : 60) + data;
  if (riff > UINT32_MAX || spec.channels == 0) return std::nullopt;
  std::vector<std::uint8_t> h;
  tag(h, "RIFF");
  put32(h, static_cast<std::uint32_t>(riff));
  tag(h, "WAVE");
  tag(h, "fmt ");
  put32(h, plain ? 16 : 40);
  put16(h, plain ? 1 : 0xFFFE);
  put16(h, spec.channels);
  put32(h, spec.rate);
  put32(h, static_cast<std::uint32_t>(std::uint64_t{spec.rate} * frame_bytes));  // rates fit: at most 4 GiB/s wraps
  put16(h, static_cast<std::uint32_t>(frame_bytes));
  put16(h, 8 * b);
  if (!plain) {
    // The extension's size: 2 bytes of valid bits, 4 of speaker mask and 16 of GUID. With its own
    // 2-byte field and the 16 basic bytes this makes the 40 announced above.
    put16(h, 22);
    put16(h, 8 * b);
    // Mask 3 is front left and front right; 0 assigns no speakers.
    put32(h, spec.channels == 2 ? 3 : 0);
    // Sub-format GUID {0000000X-0000-0010-8000-00AA00389B71}: 1 integer, 3 IEEE float.
    put32(h, spec.samples == WavSamples::Float32 ? 3 : 1);
    put16(h, 0x0000);
    put16(h, 0x0010);
    const std::uint8_t tail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    h.insert(h.end(), tail, tail + 8);
  }
  tag(h, "data");
  put32(h, static_cast<std::uint32_t>(data));
  return h;
}

std::expected<void, std::string> write_wav_into(PartFile& file, const WavSpec& spec,
                                                std::span<const std::span<const float>> channels) {
  // The longest channel sets the length; shorter ones are filled with silence.
  std::size_t frames = 0;
  for (const auto& c : channels) frames = std::max(frames, c.size());
  if (channels.size() != spec.channels)
    return std::unexpected(fmt::format("{} channels given for a {}-channel file", channels.size(), spec.channels));
  const auto header = wav_header(spec, frames);
  if (!header)
    return std::unexpected(fmt::format("too long for a WAV file ({} frames of {} channels pass its 4 GiB limit)",
                                       frames, spec.channels));
  const auto flush = [&](const std::vector<std::uint8_t>& bytes) -> std::expected<void, std::string> {
    if (auto w = file.write(std::as_bytes(std::span(bytes))); !w) return std::unexpected(std::strerror(w.error()));
    return {};
  };

  // The header opens the buffer and goes out with the first chunk, or alone when there are no
  // frames.
  std::vector<std::uint8_t> buf = *header;
  constexpr std::size_t kChunk = 1 << 16;
  // The size is tested after each whole frame, so the buffer can pass kChunk by almost one frame.
  // The spare 64 bytes hold 16 channels of 4 bytes; wider frames just make it grow.
  buf.reserve(kChunk + 64);
  const unsigned b = bytes_per_sample(spec.samples);
  for (std::size_t i = 0; i < frames; ++i) {
    for (const auto& c : channels) {
      const float x = i < c.size() ? c[i] : 0.0f;
      std::uint32_t bits = 0;
      switch (spec.samples) {
        // Float samples keep their exact bits and are not clamped.
        case WavSamples::Float32: std::memcpy(&bits, &x, 4); break;
        case WavSamples::Int24: bits = static_cast<std::uint32_t>(int_sample(x, 8388607.0f)); break;
        case WavSamples::Int16: bits = static_cast<std::uint32_t>(int_sample(x, 32767.0f)); break;
      }
      // Low byte first. Negative integers were converted modulo 2^32, so their low bytes are
      // already two's complement: -1 in 24 bits is FF FF FF.
      for (unsigned k = 0; k < b; ++k) buf.push_back(static_cast<std::uint8_t>(bits >> (8 * k)));
    }
    if (buf.size() >= kChunk) {
      if (auto w = flush(buf); !w) return w;
      buf.clear();
    }
  }
  return flush(buf);
}

std::expected<void, std::string> write_wav(const std::filesystem::path& path, const WavSpec& spec,
                                           std::span<const std::span<const float>> channels) {
  const auto named = [&](std::string why) { return std::unexpected(fmt::format("{}: {}", path.string(), why)); };
  auto file = PartFile::create(path);
  if (!file) return named(std::strerror(file.error()));
  if (auto w = write_wav_into(*file, spec, channels); !w) return named(std::move(w.error()));
  // Reached only when every write has succeeded; a failure above returns without a commit.
  if (auto c = file->commit(); !c) return named(std::strerror(c.error()));
  return {};
}

}  // namespace tessaline::audio_out
