// The default piano at final quality beside the recorded grand its tables were measured from
// (Debian's musescore-general-soundfont played by FluidSynth, reverb and chorus off, as
// bench/piano_sound measures it). The recording's figures below come from that bench.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/synth/synth_harness.hpp"

using namespace synth_test;

namespace {

// Mean power of both channels over the first 0.5 s after `at`, dB.
double early_level_db(const ts::OfflineRender& r, double at) {
  const auto from = static_cast<std::size_t>(at * kRate);
  const std::size_t len = static_cast<std::size_t>(0.5 * kRate);
  const double e = sorvane_test::energy(r.left, from, len) + sorvane_test::energy(r.right, from, len);
  return 10.0 * std::log10(e / (2.0 * static_cast<double>(len)) + 1e-30);
}

// The early levels of three keys struck in turn, 2 s apart, at one velocity.
std::array<double, 3> early_levels_db(std::array<std::uint8_t, 3> keys, std::uint8_t velocity) {
  ss::SynthEngine e(preset("default"), kRate, QualityLevel::Final, 1);
  std::vector<midi::Event> events;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    events.push_back(on(2.0 * static_cast<double>(i), keys[i], velocity));
    events.push_back(off(2.0 * static_cast<double>(i) + 1.0, keys[i]));
  }
  const auto r = render(e, events, 0.5);
  EXPECT_GE(r.left.size(), static_cast<std::size_t>(4.6 * kRate));
  if (r.left.size() < static_cast<std::size_t>(4.6 * kRate)) return {};
  return {early_level_db(r, 0.0), early_level_db(r, 2.0), early_level_db(r, 4.0)};
}

TEST(PianoAgainstTheRecording, LevelFallsAcrossTheKeyboardAsTheRecordingsDoes) {
  // At velocity 64 the recording's A0, C4 and C7 read -47.6, -45.2 and -52.0 dB: C7 lies 4.4 dB
  // under A0 and 6.8 dB under C4 (the engine once fell 25 and 18 dB there).
  const auto [a0, c4, c7] = early_levels_db({21, 60, 96}, 64);
  EXPECT_NEAR(a0 - c7, 4.4, 4.0) << "A0 " << a0 << " dB, C7 " << c7 << " dB";
  EXPECT_NEAR(c4 - c7, 6.8, 3.0) << "C4 " << c4 << " dB, C7 " << c7 << " dB";
}

TEST(PianoAgainstTheRecording, SoftTopKeysStandAsEvenlyAsTheRecordings) {
  // At velocity 30 the recording's C7, D#7 and F#7 read -72.0, -72.6 and -75.0 dB: D#7 stands
  // 0.9 dB over its neighbours' mean (the engine once had it 7 dB over, C7 sunk between).
  const auto [c7, ds7, fs7] = early_levels_db({96, 99, 102}, 30);
  EXPECT_NEAR(ds7 - 0.5 * (c7 + fs7), 0.9, 3.0) << "C7 " << c7 << " dB, D#7 " << ds7 << " dB, F#7 " << fs7 << " dB";
}

TEST(PianoAgainstTheRecording, SoftC7KeepsItsSecondPartial) {
  // C7 at velocity 30: the recording's 2nd partial stands 38.4 dB under the 1st over 20 ms to
  // 1.02 s (the engine once had it 105 dB under: a pure sine).
  ss::SynthEngine e(preset("default"), kRate, QualityLevel::Final, 1);
  const auto r = render(e, {on(0.0, 96, 30), off(1.5, 96)}, 0.1);
  const std::size_t from = static_cast<std::size_t>(0.02 * kRate), len = static_cast<std::size_t>(kRate);
  ASSERT_GE(r.left.size(), from + len);
  std::vector<double> mono(r.left.size());
  for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = 0.5 * (r.left[i] + r.right[i]);
  const double f0 = *e.model().fundamental(75);
  const double b = *e.model().inharmonicity_of(75);
  double level[2];
  for (int n = 1; n <= 2; ++n) {
    const double f = n * f0 * std::sqrt(1.0 + b * n * n);
    const double found = sorvane_test::peak_frequency_at(mono, from, len, f * 0.997, f * 1.003, 0.5, kRate);
    level[n - 1] = 20.0 * std::log10(sorvane_test::magnitude_at(mono, from, len, found, kRate) + 1e-30);
  }
  EXPECT_NEAR(level[1] - level[0], -38.4, 6.0) << "partial 1 " << level[0] << " dB, partial 2 " << level[1] << " dB";
}

// The share (dB) of 4-16 kHz in the energy of both channels over the first 25 ms after the onset
// (the first sample at 1 % of the note's early peak), from a plain DFT at 40 Hz steps.
double strike_high_share_db(const ts::OfflineRender& r) {
  double peak = 0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(kRate) && i < r.left.size(); ++i)
    peak = std::max({peak, std::fabs(r.left[i]), std::fabs(r.right[i])});
  std::size_t on = 0;
  while (on < r.left.size() && std::max(std::fabs(r.left[on]), std::fabs(r.right[on])) < 0.01 * peak) ++on;
  const std::size_t len = static_cast<std::size_t>(0.025 * kRate);
  if (on + len > r.left.size()) return 0.0;
  double high = 0, all = 0;
  for (std::size_t k = 1; k <= len / 2; ++k) {
    const double hz = static_cast<double>(k) * kRate / static_cast<double>(len);
    double e = 0;
    for (const auto* x : {&r.left, &r.right}) {
      double re = 0, im = 0;
      for (std::size_t i = 0; i < len; ++i) {
        const double w = 2.0 * 3.141592653589793 * static_cast<double>(k * i) / static_cast<double>(len);
        re += (*x)[on + i] * std::cos(w), im -= (*x)[on + i] * std::sin(w);
      }
      e += re * re + im * im;
    }
    all += e;
    if (hz >= 4000.0 && hz < 16000.0) high += e;
  }
  return 10.0 * std::log10(high / all + 1e-30);
}

TEST(PianoAgainstTheRecording, LoudC7StrikesAsBrightlyAsTheRecording) {
  // C7 at velocity 127: 4-16 kHz hold -15.8 dB of the recording's first 25 ms (the engine once
  // had -25.2: its strike noise followed a contact-pulse model that has next to nothing there).
  ss::SynthEngine e(preset("default"), kRate, QualityLevel::Final, 1);
  const double share = strike_high_share_db(render(e, {on(0.0, 96, 127), off(1.0, 96)}, 0.1));
  EXPECT_NEAR(share, -15.8, 6.0);
}

// The fall (dB/s) of a line through the level of both channels in 50 ms blocks from 50 ms to
// 1.4 s after `at`, as the bench reads the whole note.
double falls_db_per_s(const ts::OfflineRender& r, double at) {
  const std::size_t block = static_cast<std::size_t>(0.05 * kRate);
  double st = 0, sl = 0, stt = 0, stl = 0, m = 0;
  for (int b = 1; b < 28; ++b) {
    const auto from = static_cast<std::size_t>(at * kRate) + static_cast<std::size_t>(b) * block;
    const double e2 = sorvane_test::energy(r.left, from, block) + sorvane_test::energy(r.right, from, block);
    const double t = (b + 0.5) * 0.05, l = 10.0 * std::log10(e2 + 1e-30);
    st += t, sl += l, stt += t * t, stl += t * l, m += 1;
  }
  return -(m * stl - st * sl) / (m * stt - st * st);
}

TEST(PianoAgainstTheRecording, MiddleRegisterDiesAwayAsFastAsTheRecording) {
  // C4, C5 and A4 at velocity 64: the whole note falls 22.2, 28.6 and 23.5 dB/s in the recording
  // (the engine once fell 14 and 9 dB/s at C4 and C5: twice as long; and 13 dB/s at A4, where its
  // after stage took over while the recording's partials were still falling at their early rate).
  ss::SynthEngine e(preset("default"), kRate, QualityLevel::Final, 1);
  const auto r = render(e, {on(0.0, 60, 64), off(1.6, 60), on(2.5, 72, 64), off(4.1, 72), on(5.0, 69, 64), off(6.6, 69)},
                        0.1);
  ASSERT_GE(r.left.size(), static_cast<std::size_t>(6.5 * kRate));
  for (const auto& [at, recorded] : {std::pair{0.0, 22.2}, std::pair{2.5, 28.6}, std::pair{5.0, 23.5}}) {
    const double falls = falls_db_per_s(r, at);
    EXPECT_GT(falls, recorded / 1.5) << "note at " << at << " s";
    EXPECT_LT(falls, recorded * 1.5) << "note at " << at << " s";
  }
}

}  // namespace
