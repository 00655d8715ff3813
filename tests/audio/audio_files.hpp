#pragma once
// Test files for the audio readers: raw samples in any byte width, real WAV and FLAC files made
// by sox and flac from them, and hand-built RIFF files for what those tools never write.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace audio_test {

using Bytes = std::vector<unsigned char>;

inline void put_le(Bytes& b, std::uint64_t v, int width) {
  for (int i = 0; i < width; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// Little-endian integers of `width` bytes, two's complement.
inline Bytes raw_ints(const std::vector<std::int64_t>& values, int width) {
  Bytes b;
  for (auto v : values) put_le(b, static_cast<std::uint64_t>(v), width);
  return b;
}

// A b-bit integer sample at full scale 1.0 (exact in f32 up to 32 bits).
inline float scaled(std::int64_t v, int bits) { return static_cast<float>(v) * std::ldexp(1.0f, -(bits - 1)); }

inline Bytes text_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

inline void write_bytes(const std::filesystem::path& p, const Bytes& b) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  ASSERT_TRUE(f.good()) << p;
}

inline Bytes read_bytes(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void run(const std::string& command) {
  ASSERT_EQ(std::system((command + " 2>&1").c_str()), 0) << command;
}

inline std::string q(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// One RIFF WAVE file from its chunks, each with its pad byte when odd-sized; the RIFF length is
// computed unless given.
struct Chunk {
  std::string id;
  Bytes body;
  std::int64_t stated = -1;  // the length field, when it should lie
  bool pad = true;
};

inline Bytes riff(const std::vector<Chunk>& chunks, std::string_view form = "WAVE") {
  Bytes body(form.begin(), form.end());
  for (const auto& c : chunks) {
    body.insert(body.end(), c.id.begin(), c.id.end());
    put_le(body, c.stated >= 0 ? static_cast<std::uint64_t>(c.stated) : c.body.size(), 4);
    body.insert(body.end(), c.body.begin(), c.body.end());
    if (c.pad && c.body.size() % 2 != 0) body.push_back(0);
  }
  Bytes b{'R', 'I', 'F', 'F'};
  put_le(b, body.size(), 4);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// A `fmt ` chunk body. tag 1 PCM, 3 float, 0xFFFE extensible (sub: 1 PCM, 3 float).
struct Fmt {
  std::uint16_t tag = 1;
  std::uint16_t channels = 2;
  std::uint32_t rate = 48000;
  std::uint16_t bits = 16;
  std::uint16_t block_align = 0;       // 0: channels * bits / 8
  std::int64_t byte_rate = -1;         // -1: block align * rate
  int size = 16;                       // 16, 18, 40 or more
  std::uint16_t ext_size = 22;         // cbSize for 18- and 40-byte forms (0 for 18 when left)
  std::uint16_t valid_bits = 0;
  std::uint16_t sub = 1;
};

inline Bytes fmt_body(const Fmt& f) {
  Bytes b;
  const std::uint16_t align = f.block_align ? f.block_align : static_cast<std::uint16_t>(f.channels * f.bits / 8);
  put_le(b, f.tag, 2);
  put_le(b, f.channels, 2);
  put_le(b, f.rate, 4);
  put_le(b, f.byte_rate >= 0 ? static_cast<std::uint64_t>(f.byte_rate) : std::uint64_t{align} * f.rate, 4);
  put_le(b, align, 2);
  put_le(b, f.bits, 2);
  if (f.size >= 18) put_le(b, f.size == 18 && f.ext_size == 22 ? 0 : f.ext_size, 2);
  if (f.size >= 40) {
    put_le(b, f.valid_bits, 2);
    put_le(b, 0x3, 4);  // channel mask: front left, front right
    put_le(b, f.sub, 2);
    for (unsigned char c : {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71})
      b.push_back(c);
  }
  while (b.size() < static_cast<std::size_t>(f.size)) b.push_back(0);
  return b;
}

}  // namespace audio_test
