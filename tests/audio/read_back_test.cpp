// Real WAV and FLAC files written by sox and flac in many layouts, read back sample for sample.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tessaline-core/audio/audio_file.hpp"
#include "tests/audio/audio_files.hpp"
#include "tests/support/temp_home.hpp"

namespace {

using namespace audio_test;
namespace audio = tessaline_core::audio;

// Checks audio::read_audio_file and audio::load_audio against files made by real encoders. Most
// tests write known samples as headerless raw bytes, have sox or flac wrap them in a container,
// read the result back and compare it with the known values through scaled(). Interleaved value 2
// * i is the left sample of frame i and 2 * i + 1 the right. The order write, encode, read
// matters, because names such as in.raw are reused within a test.
class ReadBack : public sorvane_test::TempHome {
 protected:
  std::filesystem::path file(const std::string& name) const { return root() / name; }
};

// Values that reach both ends of a b-bit range and the steps around zero, left and right
// different in every frame.
std::vector<std::int64_t> probe_values(int bits) {
  // The shift is done in 64 bits so that 32-bit ranges do not overflow. For 8 bits max is 127 and
  // min is -128, and 12345 % 128 gives 57, so that probe stays in range at any depth. The ten
  // values make five stereo frames.
  const std::int64_t max = (std::int64_t{1} << (bits - 1)) - 1;
  const std::int64_t min = -max - 1;
  return {min, max, -1, 1, 0, max / 3, min / 2, 12345 % (max + 1), max - 1, min + 1};
}

struct IntLayout {
  const char* name;
  int bits;
  // Serves twice: as sox's -t argument and to choose the format tag the header must carry.
  const char* sox_type;  // wav (extensible above 16 bits) or wavpcm (plain PCM)
};

TEST_F(ReadBack, IntegerWavLayoutsGiveTheScaledSamples) {
  for (IntLayout l : {IntLayout{"pcm8", 8, "wavpcm"}, IntLayout{"pcm16", 16, "wavpcm"}, IntLayout{"pcm24", 24, "wavpcm"},
                      IntLayout{"pcm32", 32, "wavpcm"}, IntLayout{"ext24", 24, "wav"}, IntLayout{"ext32", 32, "wav"}}) {
    SCOPED_TRACE(l.name);
    auto values = probe_values(l.bits);
    const int width = l.bits / 8;
    Bytes raw;
    // 8-bit WAV is unsigned with 128 as zero: the raw file says so and sox copies the bytes.
    if (l.bits == 8) {
      // Maps -128 to 0 and 127 to 255.
      for (auto v : values) raw.push_back(static_cast<unsigned char>(v + 128));
    } else {
      raw = raw_ints(values, width);
    }
    write_bytes(file("in.raw"), raw);
    const std::string enc = l.bits == 8 ? "unsigned-integer" : "signed-integer";
    // -D turns off sox's dithering, which could otherwise alter low bits and break the exact
    // comparisons below.
    run("sox -D -t raw -r 44100 -e " + enc + " -b " + std::to_string(l.bits) + " -c 2 " + q(file("in.raw")) + " -t " +
        l.sox_type + " " + q(file("out.wav")));
    const auto header = read_bytes(file("out.wav"));
    ASSERT_GT(header.size(), 22u);
    // The format tag is the little-endian 16-bit value after the 12-byte RIFF header and the
    // 8-byte fmt chunk header. This proves that sox really wrote the layout under test: 0xFE |
    // 0xFF << 8 is 0xFFFE for extensible, 1 for plain PCM.
    EXPECT_EQ(header[20] | header[21] << 8, std::string(l.sox_type) == "wav" ? 0xFFFE : 1);

    auto r = audio::read_audio_file(file("out.wav"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->rate, 44100.0);
    // Sizes are asserted, not just expected, because the loop below indexes both channels by them.
    ASSERT_EQ(r->left.size(), values.size() / 2);
    ASSERT_EQ(r->right.size(), values.size() / 2);
    for (std::size_t i = 0; i < values.size() / 2; ++i) {
      EXPECT_EQ(r->left[i], scaled(values[2 * i], l.bits)) << i;
      EXPECT_EQ(r->right[i], scaled(values[2 * i + 1], l.bits)) << i;
    }
  }
}

TEST_F(ReadBack, EightBitEndsAndSixteenBitMinimum) {
  // Two stereo frames: (255 - 128) / 128 = 0.9921875 on the left and (0 - 128) / 128 = -1 on the
  // right, then silence on both.
  write_bytes(file("in.raw"), {255, 0, 128, 128});
  run("sox -D -t raw -r 8000 -e unsigned-integer -b 8 -c 2 " + q(file("in.raw")) + " " + q(file("u8.wav")));
  auto r = audio::read_audio_file(file("u8.wav"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->left, (std::vector<float>{0.9921875f, 0.0f}));
  EXPECT_EQ(r->right, (std::vector<float>{-1.0f, 0.0f}));

  write_bytes(file("in.raw"), raw_ints({-32768}, 2));
  run("sox -D -t raw -r 8000 -e signed-integer -b 16 -c 1 " + q(file("in.raw")) + " " + q(file("s16.wav")));
  r = audio::read_audio_file(file("s16.wav"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->left, std::vector<float>{-1.0f});
}

TEST_F(ReadBack, FloatWavIsTakenAsStored) {
  // sox carries samples through 32-bit integers, so its file gets values it can hold exactly.
  const std::vector<float> values = {0.5f, -0.25f, 0.75f, -1.0f, 0.125f, 0.0f};
  // Copies the floats' bytes as they lie in memory, so the WAV built from them below relies on a
  // little-endian host.
  auto bytes_of = [](const std::vector<float>& v) {
    return Bytes(reinterpret_cast<const unsigned char*>(v.data()), reinterpret_cast<const unsigned char*>(v.data() + v.size()));
  };
  write_bytes(file("in.raw"), bytes_of(values));
  run("sox -D -t raw -r 96000 -e floating-point -b 32 -c 2 " + q(file("in.raw")) + " " + q(file("f32.wav")));
  auto r = audio::read_audio_file(file("f32.wav"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->rate, 96000.0);
  EXPECT_EQ(r->left, (std::vector<float>{0.5f, 0.75f, 0.125f}));
  EXPECT_EQ(r->right, (std::vector<float>{-0.25f, -1.0f, 0.0f}));

  // Beyond full scale and below the normal range, in the forms sox does not write: plain float
  // with the 18-byte chunk and WAVE_FORMAT_EXTENSIBLE float.
  const std::vector<float> odd = {1.5f, -3.0f, 1e-40f, -0.0f};
  for (Fmt f : {Fmt{.tag = 3, .bits = 32, .size = 18}, Fmt{.tag = 0xFFFE, .bits = 32, .size = 40, .sub = 3}}) {
    SCOPED_TRACE(f.tag);
    write_bytes(file("odd.wav"), riff({{"fmt ", fmt_body(f)}, {"data", bytes_of(odd)}}));
    r = audio::read_audio_file(file("odd.wav"));
    ASSERT_TRUE(r) << r.error();
    // 1e-40f is subnormal, so a reader that flushed such values to zero would fail here.
    EXPECT_EQ(r->left, (std::vector<float>{1.5f, 1e-40f}));
    EXPECT_EQ(r->right, (std::vector<float>{-3.0f, -0.0f}));
    // -0.0f == 0.0f holds, so the vector comparison alone would not notice a lost sign.
    EXPECT_TRUE(std::signbit(r->right[1]));
  }
}

TEST_F(ReadBack, SixtyFourBitFloatWavIsRefused) {
  run("sox -n -r 48000 -c 1 -e floating-point -b 64 " + q(file("f64.wav")) + " synth 0.01 sine 440");
  auto r = audio::read_audio_file(file("f64.wav"));
  ASSERT_FALSE(r);
  // This is the reason for the plain float format tag; a 64-bit float in an extensible file is
  // refused as an unsupported sample layout instead.
  EXPECT_EQ(r.error(), file("f64.wav").string() + ": Ill-formed WAVE file: bits per sample is not 32");
}

TEST_F(ReadBack, ChannelCountsBecomeStereo) {
  // Frame i of channel c holds 1000 * i + c.
  for (int channels : {1, 2, 3, 6}) {
    SCOPED_TRACE(channels);
    std::vector<std::int64_t> values;
    // Each value names its own frame and channel, so a swapped, shifted or mixed channel shows up.
    // The largest, 4005, fits in 16 bits.
    for (int i = 0; i < 5; ++i)
      for (int c = 0; c < channels; ++c) values.push_back(1000 * i + c);
    write_bytes(file("in.raw"), raw_ints(values, 2));
    run("sox -D -t raw -r 48000 -e signed-integer -b 16 -c " + std::to_string(channels) + " " + q(file("in.raw")) + " " +
        q(file("multi.wav")));
    // Raw input has no header, so flac must be told the sample format, rate and channel count.
    run("flac -s -f --force-raw-format --endian=little --sign=signed --bps=16 --sample-rate=48000 --channels=" +
        std::to_string(channels) + " " + q(file("in.raw")) + " -o " + q(file("multi.flac")));
    for (const char* name : {"multi.wav", "multi.flac"}) {
      SCOPED_TRACE(name);
      auto r = audio::read_audio_file(file(name));
      ASSERT_TRUE(r) << r.error();
      ASSERT_EQ(r->left.size(), 5u);
      for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(r->left[i], scaled(1000 * i, 16));
        // Mono is copied to both sides; with more channels the second goes right and the rest are
        // dropped. Frame 2 gives 2000 on both sides for mono, otherwise 2000 and 2001.
        EXPECT_EQ(r->right[i], scaled(1000 * i + (channels == 1 ? 0 : 1), 16));
      }
    }
  }
}

TEST_F(ReadBack, FlacBitDepthsGiveTheScaledSamples) {
  for (int bits : {8, 16, 24, 32}) {
    SCOPED_TRACE(bits);
    // Long enough for several frames: the probes, then a ramp through the range.
    auto values = probe_values(bits);
    // The remainder less 1000 lies in -1000..1000, and the step is 1/1024 of full scale, so no
    // value leaves the range. At 16 bits the step is 32: i = 0 gives -32000 and i = 1 gives 916 *
    // 32 = 29312. With the probes this makes 10005 stereo frames, or nine blocks of up to 1152.
    for (int i = 0; i < 20000; ++i) values.push_back(((std::int64_t{i} * 7919) % 2001 - 1000) * ((std::int64_t{1} << (bits - 1)) / 1024));
    write_bytes(file("in.raw"), raw_ints(values, bits / 8));
    run("flac -s -f --force-raw-format --endian=little --sign=signed --channels=2 --sample-rate=44100 --bps=" +
        std::to_string(bits) + " --blocksize=1152 " + q(file("in.raw")) + " -o " + q(file("out.flac")));
    // Has flac decode its own output first, to tell a bad file from a bad reader.
    run("flac -s -t " + q(file("out.flac")));
    auto r = audio::read_audio_file(file("out.flac"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->rate, 44100.0);
    ASSERT_EQ(r->left.size(), values.size() / 2);
    // Counts mismatching frames, one at most per frame, so a broken decoder gives one failure
    // rather than thousands.
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < values.size() / 2; ++i)
      wrong += r->left[i] != scaled(values[2 * i], bits) || r->right[i] != scaled(values[2 * i + 1], bits);
    EXPECT_EQ(wrong, 0u);
  }
}

TEST_F(ReadBack, KindComesFromTheBytesNotTheName) {
  write_bytes(file("in.raw"), raw_ints({100, -100}, 2));
  // -t wav overrides the type sox would take from the .flac extension, leaving WAV bytes under a
  // misleading name.
  run("sox -D -t raw -r 48000 -e signed-integer -b 16 -c 2 " + q(file("in.raw")) + " -t wav " + q(file("wav.flac")));
  run("flac -s -f --force-raw-format --endian=little --sign=signed --channels=2 --bps=16 --sample-rate=48000 " +
      q(file("in.raw")) + " -o " + q(file("flac_no_ext")));
  for (const char* name : {"wav.flac", "flac_no_ext"}) {
    auto r = audio::read_audio_file(file(name));
    ASSERT_TRUE(r) << name << ": " << r.error();
    EXPECT_EQ(r->left, std::vector<float>{scaled(100, 16)}) << name;
    EXPECT_EQ(r->right, std::vector<float>{scaled(-100, 16)}) << name;
  }
}

TEST_F(ReadBack, LoadAudioResamplesOnlyWhenTheRatesDiffer) {
  // The s suffix counts samples, so the tone is exactly 48000 frames long.
  run("sox -n -r 48000 -c 2 -b 16 " + q(file("tone.wav")) + " synth 48000s sine 1000 vol 0.5");
  auto own = audio::read_audio_file(file("tone.wav"));
  ASSERT_TRUE(own) << own.error();
  auto same = audio::load_audio(file("tone.wav"), 48000);
  ASSERT_TRUE(same) << same.error();
  EXPECT_EQ(same->left, own->left);
  EXPECT_EQ(same->right, own->right);

  auto down = audio::load_audio(file("tone.wav"), 44100);
  ASSERT_TRUE(down) << down.error();
  // Matches (48000 - 2) * 44100 / 48000 = 44098.16, rounded down.
  EXPECT_EQ(down->left.size(), 44098u);
  EXPECT_EQ(down->right.size(), 44098u);
  // Still a 1 kHz tone: the resampled frame at 44.1 kHz time t matches the tone at t.
  double worst = 0.0;
  // Leaves out both ends, where the interpolation lacks real neighbours.
  for (std::size_t i = 100; i < 44000; ++i) {
    const double t = static_cast<double>(i) / 44100.0;
    worst = std::max(worst, std::abs(down->left[i] - 0.5 * std::sin(2.0 * M_PI * 1000.0 * t)));
  }
  // Tight enough to catch a timing slip: one output frame is 0.14 radians of the tone, an error of
  // up to about 0.07.
  EXPECT_LT(worst, 2e-3);
}

}  // namespace
