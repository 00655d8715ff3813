// Loading a piece's versions: loudness matching measured on the loaded clips, the A-weighted
// level against analytic cases, overviews, the silent "MIDI out" clip, and the engine's controls.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>

#include "tessaline/audio_out/wav_writer.hpp"
#include "tessaline/clips/a_weighted.hpp"
#include "tessaline/compare/load.hpp"
#include "tests/support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using tessaline::clips::a_weighted_db;
using tessaline::clips::Clip;
using tessaline::compare::load;
using tessaline::compare::Set;

Clip sine(double hz, double amplitude, std::size_t frames, double rate = 48000.0) {
  Clip c;
  for (std::size_t i = 0; i < frames; ++i) {
    const auto v = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    c.left.push_back(v);
    c.right.push_back(v);
  }
  return c;
}

float peak(const Clip& c) {
  float p = 0.0f;
  for (float v : c.left) p = std::max(p, std::fabs(v));
  for (float v : c.right) p = std::max(p, std::fabs(v));
  return p;
}

Clip constant(float v, std::size_t frames) { return Clip{std::vector<float>(frames, v), std::vector<float>(frames, v)}; }

// What the engine plays of version `v` from frame 480 to `frames`: past the crossfade from
// version 0 that selecting `v` starts with.
Clip play(tessaline::compare::LoadedSet& s, std::uint64_t v, std::size_t frames) {
  s.control.cells->version.store(v);
  Clip out{std::vector<float>(frames), std::vector<float>(frames)};
  s.engine->process(out.left, out.right);
  out.left.erase(out.left.begin(), out.left.begin() + 480);
  out.right.erase(out.right.begin(), out.right.begin() + 480);
  return out;
}

TEST(AWeighted, AnalyticLevels) {
  // A full-scale 1 kHz sine has a mean square of 1/2 per channel: 10 log10(0.25) over both.
  EXPECT_NEAR(a_weighted_db(sine(1000.0, 1.0, 48000), 48000.0), 10.0 * std::log10(0.25), 0.01);
  // IEC 61672's A-weighting at 100 Hz is -19.1 dB.
  EXPECT_NEAR(a_weighted_db(sine(100.0, 1.0, 48000), 48000.0) - a_weighted_db(sine(1000.0, 1.0, 48000), 48000.0),
              -19.1, 0.1);
  // A prime length takes one transform of that length too.
  EXPECT_NEAR(a_weighted_db(sine(1000.0, 0.5, 47977), 48000.0), 10.0 * std::log10(0.0625), 0.05);
  EXPECT_LT(a_weighted_db(Clip{{0.0f}, {0.0f}}, 48000.0), -290.0);
}

TEST(AWeighted, LongClipsArePowerMeansOfWholeChunks) {
  // 17 chunks of 65536 frames: 16 silent, one of a 1 kHz sine; a remainder beyond them is not heard.
  Clip c{std::vector<float>(17 * 65536 + 1000, 0.0f), std::vector<float>(17 * 65536 + 1000, 0.0f)};
  const Clip tone = sine(1000.0, 1.0, 65536);
  std::copy(tone.left.begin(), tone.left.end(), c.left.begin() + 3 * 65536);
  std::copy(tone.right.begin(), tone.right.end(), c.right.begin() + 3 * 65536);
  for (std::size_t i = 17 * 65536; i < c.left.size(); ++i) c.left[i] = c.right[i] = 1.0f;
  EXPECT_NEAR(a_weighted_db(c, 48000.0), a_weighted_db(tone, 48000.0) - 10.0 * std::log10(17.0), 0.01);
}

class Loading : public sorvane_test::TempHome {
 protected:
  fs::path wav(const std::string& name, const Clip& c, std::uint32_t rate = 48000) const {
    const fs::path p = root() / name;
    const std::span<const float> ch[2] = {c.left, c.right};
    EXPECT_TRUE(tessaline::audio_out::write_wav(p, {2, rate, tessaline::audio_out::WavSamples::Float32}, ch));
    return p;
  }
  Set set_of(std::vector<fs::path> paths) const {
    Set s{"piece", {}, std::nullopt};
    for (std::size_t i = 0; i < paths.size(); ++i) s.versions.push_back({std::to_string(i + 1), paths[i]});
    return s;
  }
};

TEST_F(Loading, MatchingBringsEqualAWeightedLevelsAndTheLoudestPeakToMinusOneDb) {
  const Set s = set_of({wav("quiet.wav", sine(440.0, 0.05, 24000)), wav("loud.wav", sine(440.0, 0.6, 24000)),
                        wav("bright.wav", sine(3000.0, 0.2, 24000))});
  auto loaded = load(s, 48000.0, true);
  ASSERT_TRUE(loaded) << loaded.error();
  std::vector<Clip> heard;
  for (std::uint64_t v = 0; v < 3; ++v) {
    auto fresh = load(s, 48000.0, true);
    heard.push_back(play(*fresh, v, 24000));
  }
  const double level0 = a_weighted_db(heard[0], 48000.0);
  for (const Clip& c : heard) EXPECT_NEAR(a_weighted_db(c, 48000.0), level0, 0.02);
  float loudest = 0.0f;
  for (const Clip& c : heard) loudest = std::max(loudest, peak(c));
  EXPECT_NEAR(20.0 * std::log10(loudest), -1.0, 0.01);
  // The offsets are what was applied: the quiet one was raised by 20 log10(0.6 / 0.05) more.
  EXPECT_NEAR(loaded->offsets_db[0] - loaded->offsets_db[1], 20.0 * std::log10(0.6 / 0.05), 0.01);
}

TEST_F(Loading, IdenticalFullScaleClipsEndAtMinusOneDb) {
  Clip c = sine(1000.0, 1.0, 4800);
  c.left[100] = 1.0f;
  const Set s = set_of({wav("a.wav", c), wav("b.wav", c)});
  auto loaded = load(s, 48000.0, true);
  ASSERT_TRUE(loaded);
  EXPECT_NEAR(loaded->offsets_db[0], -1.0, 1e-4);
  EXPECT_NEAR(loaded->offsets_db[1], -1.0, 1e-4);
}

TEST_F(Loading, WithoutMatchingNothingChanges) {
  const Clip c = sine(440.0, 0.3, 4800);
  auto loaded = load(set_of({wav("a.wav", c), wav("b.wav", sine(440.0, 0.1, 4800))}), 48000.0, false);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->offsets_db, (std::vector<double>{0.0, 0.0}));
  EXPECT_TRUE(std::equal(c.left.begin() + 480, c.left.end(), play(*loaded, 0, 4800).left.begin()));
}

TEST_F(Loading, ShortestVersionSetsLengthOverviewsAndGap) {
  auto loaded = load(set_of({wav("long.wav", constant(0.5f, 9000)), wav("short.wav", constant(-0.25f, 6000))}),
                     48000.0, false);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->control.length, 6000u);
  EXPECT_EQ(loaded->control.gap, 24000u);
  ASSERT_EQ(loaded->overviews.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    ASSERT_EQ(loaded->overviews[i].size(), 600u);
    for (float v : loaded->overviews[i]) EXPECT_FLOAT_EQ(v, i == 0 ? 0.5f : 0.25f);
  }
}

TEST_F(Loading, ReadsAtThePlaybackRate) {
  auto loaded = load(set_of({wav("a.wav", sine(440.0, 0.5, 4410), 44100), wav("b.wav", sine(440.0, 0.5, 4800))}),
                     48000.0, false);
  ASSERT_TRUE(loaded);
  EXPECT_NEAR(static_cast<double>(loaded->control.length), 4800.0, 5.0);  // resampled, give or take its ends
}

TEST_F(Loading, MidiFileAddsASilentVersionAndAnOverviewOfAll) {
  Set s = set_of({wav("a.wav", sine(440.0, 0.5, 4800)), wav("b.wav", sine(440.0, 0.25, 4800))});
  s.midi = root() / "piece.mid";
  s.versions.push_back({"3 MIDI out", *s.midi});  // never read: the MIDI file is skipped
  auto loaded = load(s, 48000.0, true);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->overviews.size(), 3u);
  EXPECT_EQ(loaded->offsets_db.size(), 3u);
  EXPECT_EQ(loaded->offsets_db[2], 0.0);
  const Clip silent = play(*loaded, 2, 2048);
  EXPECT_EQ(peak(silent), 0.0f);
  // The silent version keeps the position moving, so a follower can follow it.
  EXPECT_EQ(loaded->control.cells->position.load(), 2048u);
}

TEST_F(Loading, Refusals) {
  const fs::path text = root() / "notes.txt";
  std::ofstream(text) << "not audio";
  auto bad = load(set_of({text, wav("a.wav", sine(440.0, 0.5, 480))}), 48000.0, true);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with(text.string() + ": ")) << bad.error();
  auto empty = load(set_of({wav("a.wav", Clip{}), wav("b.wav", sine(440.0, 0.5, 480))}), 48000.0, true);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "piece: an audio file is empty");
}

}  // namespace
