// WAV files as other tools read them: header forms, sample conversion, padding of short
// channels, and the refusal of files past the format's 4 GiB size fields.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "tessaline/audio_out/wav_writer.hpp"
#include "tests/cli/cli_run.hpp"

namespace cli_test {
namespace {

using tessaline::audio_out::WavSamples;
using tessaline::audio_out::WavSpec;
using tessaline::audio_out::wav_header;
using tessaline::audio_out::write_wav;

// Checks the WAV writer at two levels: the bytes wav_header gives for a shape and frame count, and
// the files write_wav leaves under root(), read back byte by byte and through soxi. sample_at
// rebuilds one little-endian integer sample: it ORs the bytes in from the lowest up, shifts left
// until the sample's sign bit is bit 31, then shifts back so the sign fills the top. With width 2
// the bytes 01 80 become 0x80010000 and then -32767. The caller must keep offset + width within
// the string.
std::int32_t sample_at(const std::string& bytes, std::size_t offset, unsigned width) {
  std::uint32_t v = 0;
  for (unsigned k = 0; k < width; ++k) v |= std::uint32_t{static_cast<unsigned char>(bytes[offset + k])} << (8 * k);
  const unsigned shift = 32 - 8 * width;
  return static_cast<std::int32_t>(v << shift) >> shift;
}

class WavWriter : public CliTest {};

// Full scale is symmetric: -1.0 must give -32767 in 16 bits, not -32768. Values past full scale
// and infinity stop there, and NaN becomes 0.
TEST_F(WavWriter, IntegerSamplesAreClampedAndRounded) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> left = {1.0f, -1.0f, 3.0f, -INFINITY, nan, 0.0f};
  const std::vector<float> right = {0.25f};  // shorter: padded with zeros
  const std::span<const float> chans[] = {left, right};
  struct Width {
    WavSamples kind;
    unsigned bytes;
    std::size_t header;
    std::int32_t full;
    const char* encoding;
  };
  for (const Width w : {Width{WavSamples::Int16, 2, 44, 32767, "Signed Integer PCM"},
                        Width{WavSamples::Int24, 3, 68, 8388607, "Signed Integer PCM"}}) {
    const auto path = root() / "x.wav";
    ASSERT_TRUE(write_wav(path, WavSpec{2, 44100, w.kind}, chans));
    const std::string bytes = slurp(path);
    // Six frames, the longer channel's length, of two samples: 44 + 24 = 68 bytes for 16 bits, 68
    // + 36 = 104 for 24.
    ASSERT_EQ(bytes.size(), w.header + 6 * 2 * w.bytes);
    const std::int32_t want_left[] = {w.full, -w.full, w.full, -w.full, 0, 0};
    for (std::size_t i = 0; i < 6; ++i) {
      EXPECT_EQ(sample_at(bytes, w.header + i * 2 * w.bytes, w.bytes), want_left[i]) << i;
      // Rounded, not truncated: 0.25 * 32767 = 8191.75 must be stored as 8192.
      const std::int32_t want_right = i == 0 ? static_cast<std::int32_t>(std::round(0.25f * static_cast<float>(w.full))) : 0;
      EXPECT_EQ(sample_at(bytes, w.header + i * 2 * w.bytes + w.bytes, w.bytes), want_right) << i;
    }
    EXPECT_EQ(shell("soxi -b x.wav"), std::to_string(8 * w.bytes) + "\n");
    EXPECT_EQ(shell("soxi -e x.wav"), std::string(w.encoding) + "\n");
    EXPECT_EQ(shell("soxi -s x.wav"), "6\n");
    EXPECT_EQ(shell("soxi -c x.wav"), "2\n");
  }
}

TEST_F(WavWriter, HeaderFormsAndSizeFields) {
  const auto plain = wav_header(WavSpec{2, 48000, WavSamples::Int16}, 10);
  ASSERT_TRUE(plain);
  ASSERT_EQ(plain->size(), 44u);
  EXPECT_EQ(std::memcmp(plain->data(), "RIFF", 4), 0);
  // The RIFF size leaves out its own first 8 bytes: 84 - 8 = 76. It fits the low byte, so one byte
  // is enough to check.
  EXPECT_EQ((*plain)[4], 36 + 40);
  EXPECT_EQ((*plain)[20], 1);  // integer samples
  const auto ext = wav_header(WavSpec{4, 48000, WavSamples::Float32}, 10);
  ASSERT_TRUE(ext);
  ASSERT_EQ(ext->size(), 68u);
  EXPECT_EQ((*ext)[20], 0xFE);
  EXPECT_EQ((*ext)[21], 0xFF);
  EXPECT_EQ((*ext)[40], 0);   // no speaker positions for four responses
  EXPECT_EQ((*ext)[44], 3);   // IEEE float sub-format
  EXPECT_EQ((*ext)[64], 160);  // data size: 10 frames of 16 bytes

  // The largest file whose sizes fit 32 bits, and one frame more.
  const std::uint64_t fits = (std::uint64_t{UINT32_MAX} - 60) / 8;
  // The RIFF size is 60 + 8 * frames here: 536870904 frames give 4294967292, and one more gives
  // 4294967300, past 4294967295.
  EXPECT_TRUE(wav_header(WavSpec{2, 48000, WavSamples::Float32}, fits));
  EXPECT_FALSE(wav_header(WavSpec{2, 48000, WavSamples::Float32}, fits + 1));
  const std::uint64_t fits16 = (std::uint64_t{UINT32_MAX} - 36) / 4;
  EXPECT_TRUE(wav_header(WavSpec{2, 48000, WavSamples::Int16}, fits16));
  EXPECT_FALSE(wav_header(WavSpec{2, 48000, WavSamples::Int16}, fits16 + 1));
}

TEST_F(WavWriter, FailureLeavesTheOldFileAndNoPart) {
  const auto path = root() / "keep.wav";
  std::ofstream(path) << "old";
  const std::vector<float> one = {0.5f};
  // Both channels have the same length, so the count in the spec is the one mismatch.
  const std::span<const float> chans[] = {one, one};
  const auto r = write_wav(path, WavSpec{3, 48000, WavSamples::Float32}, chans);  // channel count mismatch
  ASSERT_FALSE(r);
  EXPECT_EQ(slurp(path), "old");
  // Uses keep.wav, still a regular file, as a folder.
  const auto below = write_wav(path / "x.wav", WavSpec{2, 48000, WavSamples::Float32}, chans);
  ASSERT_FALSE(below);
  EXPECT_EQ(below.error(), (path / "x.wav").string() + ": Not a directory");
  for (const auto& e : std::filesystem::directory_iterator(root()))
    EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
}

}  // namespace
}  // namespace cli_test
