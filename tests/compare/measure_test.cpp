// Measuring versions as they are decoded: the A-weighted level in pieces is the whole clip's,
// the measured gains are the ones the held clips get, and the memory check's boundary.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "tessaline-core/audio/audio_file.hpp"
#include "tessaline/audio_out/wav_writer.hpp"
#include "tessaline/clips/a_weighted.hpp"
#include "tessaline/compare/load.hpp"
#include "tessaline/compare/measure.hpp"
#include "tests/support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using tessaline::clips::AWeightedMeter;
using tessaline::clips::Clip;
using tessaline::compare::Set;

Clip noise_and_tone(std::size_t frames, double hz, std::uint64_t seed) {
  Clip c;
  std::uint64_t x = seed;
  for (std::size_t i = 0; i < frames; ++i) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    const double n = static_cast<double>(x >> 11) / 9007199254740992.0 - 0.5;
    const double t = std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / 48000.0);
    c.left.push_back(static_cast<float>(0.3 * t + 0.05 * n));
    c.right.push_back(static_cast<float>(0.2 * t - 0.05 * n));
  }
  return c;
}

TEST(AWeightedMeter, PiecesGiveTheWholeClipsLevelBitForBit) {
  // Short (one transform), exactly 2^20 frames, and long (whole chunks, a remainder left out).
  for (const std::size_t frames : {std::size_t{1000}, std::size_t{1} << 20, (std::size_t{17} << 16) + 1234}) {
    SCOPED_TRACE(frames);
    const Clip c = noise_and_tone(frames, 997.0, frames);
    AWeightedMeter m(48000.0);
    std::size_t at = 0, cut = 1;
    while (at < frames) {
      const std::size_t n = std::min(cut, frames - at);
      m.add(std::span(c.left).subspan(at, n), std::span(c.right).subspan(at, n));
      at += n;
      cut = cut * 13 % 70001 + 1;
    }
    EXPECT_EQ(m.db(), tessaline::clips::a_weighted_db(c, 48000.0));
  }
}

class Measuring : public sorvane_test::TempHome {
 protected:
  fs::path wav(const std::string& name, const Clip& c, std::uint32_t rate) const {
    const fs::path p = root() / name;
    const std::span<const float> ch[2] = {c.left, c.right};
    EXPECT_TRUE(tessaline::audio_out::write_wav(p, {2, rate, tessaline::audio_out::WavSamples::Float32}, ch));
    return p;
  }
};

// At the file's rate and resampled: the held clips are the measured gains times what was read,
// each at the A-weighted level matching aims at, and the lengths are the clips'.
TEST_F(Measuring, TheHeldClipsCarryTheMeasuredGains) {
  for (const std::uint32_t file_rate : {48000u, 44100u}) {
    SCOPED_TRACE(file_rate);
    const Set s{"piece",
                {{"1", wav("a.wav", noise_and_tone(30000, 440.0, 1), file_rate)},
                 {"2", wav("b.wav", noise_and_tone(40000, 3000.0, 2), file_rate)}},
                std::nullopt};
    const auto m = tessaline::compare::measure(s, 48000.0, true);
    ASSERT_TRUE(m) << m.error();
    auto loaded = tessaline::compare::load(s, 48000.0, true);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->offsets_db, m->offsets_db);
    EXPECT_EQ(loaded->control.length, m->length);
    // As many frames as reading the whole file at the playback rate gives.
    for (std::size_t i = 0; i < 2; ++i)
      EXPECT_EQ(m->frames[i], tessaline_core::audio::load_audio(s.versions[i].path, 48000)->left.size());
    EXPECT_EQ(m->length, m->frames[0]);
    EXPECT_EQ(m->held_bytes(), 8 * (m->frames[0] + m->frames[1]));
    for (std::size_t i = 0; i < 2; ++i)
      EXPECT_NEAR(m->offsets_db[i], 20.0 * std::log10(m->gains[i]), 1e-5);
    // Matched to one level: the two gains differ by the versions' A-weighted levels.
    const auto plain = tessaline::compare::measure(s, 48000.0, false);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->gains, (std::vector<double>{1.0, 1.0}));
    EXPECT_EQ(plain->offsets_db, (std::vector<double>{0.0, 0.0}));
  }
}

TEST(MemoryCheck, ASetThatWouldTakeMoreThanHalfTheMemoryIsRefusedNamingBothSizes) {
  const Set s{"waltz", {}, std::nullopt};
  tessaline::compare::Measured m;
  m.frames = {300'000'000, 200'000'000};  // 4 GB held
  m.length = 200'000'000;
  EXPECT_TRUE(tessaline::compare::check_fits(s, m, 8'000'000'000ull));
  EXPECT_TRUE(tessaline::compare::check_fits(s, m, std::nullopt));
  const auto refused = tessaline::compare::check_fits(s, m, 7'999'999'999ull);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "waltz: its versions would take 4.0 GB of memory decoded, more than half of this machine's 8.0 GB: compare "
            "fewer or shorter versions at once (--list measures them without holding them)");
  // The silent "MIDI out" version is held too.
  m.midi = true;
  EXPECT_EQ(m.held_bytes(), 5'600'000'000ull);
  EXPECT_FALSE(tessaline::compare::check_fits(s, m, 8'000'000'000ull));
}

}  // namespace
