// Our reader against sox's and flac's own decoders on the same files: every sample of integer
// files is equal (a b-bit integer over 2^(b-1) is exact in f32); float WAV goes through sox's
// 32-bit integer samples, so there it agrees to within one step of 2^-31.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tessaline-core/audio/audio_file.hpp"
#include "tests/audio/audio_files.hpp"
#include "tests/support/temp_home.hpp"

namespace {

using namespace audio_test;
namespace audio = tessaline_core::audio;

class ReferenceDecoders : public sorvane_test::TempHome {
 protected:
  std::filesystem::path file(const std::string& name) const { return root() / name; }

  // sox's decoding as interleaved f32.
  std::vector<float> sox_f32(const std::filesystem::path& in) const {
    const auto raw = file("sox.f32");
    run("sox " + q(in) + " -t f32 " + q(raw));
    const Bytes b = read_bytes(raw);
    std::vector<float> out(b.size() / 4);
    std::memcpy(out.data(), b.data(), out.size() * 4);
    return out;
  }

  // flac's decoding as interleaved signed little-endian integers, scaled to full scale 1.0.
  std::vector<float> flac_scaled(const std::filesystem::path& in, int bits) const {
    const auto raw = file("flac.raw");
    run("flac -s -f -d --force-raw-format --sign=signed --endian=little -o " + q(raw) + " " + q(in));
    const Bytes b = read_bytes(raw);
    const int width = bits / 8;
    std::vector<float> out;
    for (std::size_t i = 0; i + width <= b.size(); i += width) {
      std::uint32_t u = 0;
      for (int k = 0; k < width; ++k) u |= std::uint32_t{b[i + k]} << (8 * k);
      const std::int32_t v = static_cast<std::int32_t>(u << (32 - bits)) >> (32 - bits);
      out.push_back(scaled(v, bits));
    }
    return out;
  }
};

// Worst |ours - theirs| over every sample; frame counts must match first.
float worst_gap(const audio::FileAudio& ours, const std::vector<float>& theirs) {
  EXPECT_EQ(ours.left.size() * 2, theirs.size());
  if (ours.left.size() * 2 != theirs.size()) return INFINITY;
  float worst = 0.0f;
  for (std::size_t i = 0; i < ours.left.size(); ++i) {
    worst = std::max(worst, std::fabs(ours.left[i] - theirs[2 * i]));
    worst = std::max(worst, std::fabs(ours.right[i] - theirs[2 * i + 1]));
  }
  return worst;
}

struct Made {
  const char* name;
  const char* sox_options;  // output options for sox's synth
  double rate;
  int bits;  // 0: float
};

// Loud noise and tones reaching near full scale, left and right different.
const std::string kSynth = " synth 1.5 whitenoise sine 997 gain -n -0.1";

TEST_F(ReferenceDecoders, WavFilesDecodeAsSoxDecodesThem) {
  for (Made m : {Made{"s16.wav", "-r 44100 -b 16 -e signed-integer", 44100, 16},
                 Made{"s24.wav", "-r 48000 -b 24 -e signed-integer", 48000, 24},
                 Made{"u8.wav", "-r 48000 -b 8 -e unsigned-integer", 48000, 8},
                 Made{"f32.wav", "-r 44100 -b 32 -e floating-point", 44100, 0}}) {
    SCOPED_TRACE(m.name);
    run(std::string("sox -D -n -c 2 ") + m.sox_options + " " + q(file(m.name)) + kSynth);
    const auto ours = audio::read_audio_file(file(m.name));
    ASSERT_TRUE(ours.has_value()) << ours.error();
    EXPECT_EQ(ours->rate, m.rate);
    ASSERT_EQ(ours->left.size(), static_cast<std::size_t>(1.5 * m.rate));
    // Integers exactly; float to within sox's 2^-31 grid.
    EXPECT_LE(worst_gap(*ours, sox_f32(file(m.name))), m.bits ? 0.0f : std::ldexp(1.0f, -31));
  }
}

TEST_F(ReferenceDecoders, FlacFilesDecodeAsFlacAndSoxDecodeThem) {
  // One written by sox, one by the flac encoder itself (its own blocking and residual coding).
  run("sox -D -n -c 2 -r 48000 -b 16 " + q(file("src16.wav")) + kSynth);
  run("flac -s -f -8 -o " + q(file("by_flac16.flac")) + " " + q(file("src16.wav")));
  for (Made m : {Made{"s16.flac", "-r 44100 -b 16", 44100, 16}, Made{"s24.flac", "-r 48000 -b 24", 48000, 24},
                 Made{"by_flac16.flac", nullptr, 48000, 16}}) {
    SCOPED_TRACE(m.name);
    if (m.sox_options) run(std::string("sox -D -n -c 2 ") + m.sox_options + " " + q(file(m.name)) + kSynth);
    const auto ours = audio::read_audio_file(file(m.name));
    ASSERT_TRUE(ours.has_value()) << ours.error();
    EXPECT_EQ(ours->rate, m.rate);
    ASSERT_EQ(ours->left.size(), static_cast<std::size_t>(1.5 * m.rate));
    EXPECT_EQ(worst_gap(*ours, flac_scaled(file(m.name), m.bits)), 0.0f);
    EXPECT_EQ(worst_gap(*ours, sox_f32(file(m.name))), 0.0f);
  }
}

}  // namespace
