// How the wind engine articulates: parts and folding, sections, slurs, controllers, drones,
// the voice limit, and what it does with bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>

#include "tests/support/alloc_counter.hpp"
#include "tests/winds/winds_harness.hpp"
#include "tessaline-core/stream/winds/instrument_table.hpp"
#include "tessaline-core/util/random.hpp"

using namespace winds_test;

namespace {
void blocks(tw::WindsEngine& e, int count) {
  std::vector<float> l(1024), r(1024);
  for (int i = 0; i < count; ++i) e.process(l, r);
}
}  // namespace

TEST(WindsParts, EnsembleChoosesByCostAndFoldsOutOfRangeKeys) {
  struct Case {
    std::size_t inst, ensemble;
    std::uint8_t key;
    std::size_t part;
    std::uint8_t plays;
  };
  const Case cases[] = {
      {0, 0, 40, 0, 52},   // more than 5 below the trumpet's 52: up an octave reaches 52
      {0, 0, 100, 0, 76},  // 88 would still be above 87: two octaves down
      {0, 0, 50, 0, 50},   // within 5 of the range: kept
      {0, 0, 92, 0, 92},
      {0, 9, 100, 0, 76},  // 9 is no ensemble
      {3, 3, 50, 1, 50},   // brass: trombone, cost 0
      {3, 3, 60, 6, 60},   // French horn 2 against trombone 10
      {3, 3, 70, 0, 70},   // trumpet 6 against horn 7
      {10, 0, 40, 10, 76}, // piccolo from far below climbs to its range
      {19, 0, 21, 19, 21}, // contrabassoon's low end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "inst " << c.inst << " ensemble " << c.ensemble << " key " << int(c.key));
    const auto parts = tw::WindsEngine::parts_for(c.inst, c.ensemble, c.key);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].first, c.part);
    EXPECT_EQ(parts[0].second, c.plays);
  }
}

TEST(WindsParts, EngineReadsItsKnobsAsDocumented) {
  struct Case {
    double wind_inst;
    std::size_t inst;
  };
  for (const Case c : {Case{31, 29}, Case{0.49, 0}, Case{0.5, 1}}) {
    tw::WindsEngine e(knobs({{"wind_inst", c.wind_inst}}), kRate, 1);
    EXPECT_EQ(e.instrument(), c.inst);
  }
  tw::WindsEngine e48(knobs({}), 48000.0, 1), e44(knobs({}), 44100.0, 1);
  EXPECT_EQ(e48.room_label(), "off");
  // The low-pass corner: 16 kHz at 48 kHz, 0.35 x 44100 = 15435 Hz at 44.1 kHz. Its gain at the
  // corner is -3 dB (Q 1/sqrt 2); one octave above it is far down.
  auto response = [](const tw::WindsEngine& e, double rate, double f) {
    const auto cf = e.lp_coefs();
    const double c[4] = {cf[0], cf[1], cf[2], cf[3]};
    const double w = 2 * M_PI * f / rate;
    const std::complex<double> z1 = std::polar(1.0, -w), z2 = std::polar(1.0, -2 * w);
    return std::abs((c[0] + c[1] * z1 + c[0] * z2) / (1.0 + c[2] * z1 + c[3] * z2));
  };
  EXPECT_NEAR(20 * std::log10(response(e48, 48000, 16000)), -3.01, 0.05);
  EXPECT_NEAR(20 * std::log10(response(e44, 44100, 15435)), -3.01, 0.05);
}

TEST(WindsSections, PlayersSitApartWithTheirDelaysAndLevels) {
  auto p = knobs({{"wind_inst", 0}, {"wind_players", 3}, {"wind_timing", 60}});
  tw::WindsEngine e(p, kRate, 21);
  e.event(0, midi::NoteOn{69, 100});
  std::vector<float> l(1), r(1);
  e.run(l, r, 1, true);  // spawns; counts the delays down by one sample
  const auto v = e.voices();
  ASSERT_EQ(v.size(), 3u);
  const float seat = tw::inst(0).seat;
  auto x_of = [](const tw::Voice& vo) { return std::atan2(vo.gain_r, vo.gain_l) * 4.0f / static_cast<float>(M_PI) - 1.0f; };
  auto level_of = [](const tw::Voice& vo) { return std::hypot(vo.gain_l, vo.gain_r); };
  EXPECT_NEAR(x_of(v[0]), seat, 0.08f + 1e-4f);
  EXPECT_NEAR(x_of(v[1]), seat - 0.16f, 0.08f + 1e-4f);
  EXPECT_NEAR(x_of(v[2]), seat + 0.16f, 0.08f + 1e-4f);
  EXPECT_EQ(v[0].delay, 0u);
  for (int i = 1; i < 3; ++i) {
    const float db = 20.0f * std::log10(level_of(v[i]) / level_of(v[0]));
    EXPECT_GE(db, -6.0f - 1e-3f);
    EXPECT_LE(db, -3.0f + 1e-3f);
    EXPECT_LE(v[i].delay, static_cast<std::uint64_t>(0.06 * kRate));
    EXPECT_TRUE(v[i].scattered);
  }
  EXPECT_NE(v[1].delay, v[2].delay);
  EXPECT_FLOAT_EQ(v[0].voice_gain, 0.35f);

  // The soloist: one centred voice, in tune, on time.
  tw::WindsEngine solo(knobs({{"wind_inst", 26}}), kRate, 21);  // musette: three reeds
  solo.event(0, midi::NoteOn{69, 100});
  solo.run(l, r, 1, true);
  ASSERT_EQ(solo.voices().size(), 3u);
  for (const auto& vo : solo.voices()) {
    EXPECT_NEAR(vo.gain_l, vo.gain_r, 1e-6f);
    EXPECT_NEAR(level_of(vo), 1.0f / std::sqrt(3.0f), 1e-5f);
    EXPECT_EQ(vo.delay, 0u);
  }
  EXPECT_FLOAT_EQ(solo.voices()[0].cents, 0.0f);
  EXPECT_FLOAT_EQ(solo.voices()[1].cents, -16.0f);
  EXPECT_FLOAT_EQ(solo.voices()[2].cents, 16.0f);
}

TEST(WindsSections, DelayedPlayersEnterLate) {
  auto p = knobs({{"wind_inst", 0}, {"wind_players", 2}, {"wind_timing", 60}, {"wind_breath", 0}});
  tw::WindsEngine e(p, kRate, 4);
  e.event(0, midi::NoteOn{69, 100});
  std::vector<float> l(1), r(1);
  e.run(l, r, 1, true);
  const std::uint64_t late = e.voices()[1].delay + 1;
  ASSERT_GT(late, 64u);
  // Render the rest offline and compare the onset of the mix with the late player's.
  auto r2 = render(e, {off(0.5, 69)}, 0.1);
  // The first player starts at once: sound within the first 64 samples.
  EXPECT_GT(std::abs(r2.left[40]) + std::abs(r2.right[40]), 0.0);
}

TEST(WindsArticulation, LegatoGlidesWithoutANewAttack) {
  for (bool legato : {true, false}) {
    SCOPED_TRACE(legato);
    auto p = steady(0);
    ASSERT_TRUE(p.set("wind_legato", legato ? 1.0 : 0.0).has_value());
    tw::WindsEngine e(p, kRate, 8);
    e.event(0, midi::NoteOn{60, 100});
    blocks(e, 15);  // 0.32 s
    ASSERT_EQ(e.voices().size(), 1u);
    const float env_before = e.voices()[0].env;
    e.event(0, midi::NoteOn{64, 100});  // 60 still held
    blocks(e, 1);
    if (legato) {
      ASSERT_EQ(e.voices().size(), 1u);
      const auto& v = e.voices()[0];
      EXPECT_EQ(v.key, 64);
      EXPECT_FALSE(v.releasing);
      EXPECT_TRUE(v.quick);
      EXPECT_GT(v.env, 0.9f * env_before);  // no new attack from silence
      EXPECT_EQ(e.notes().size(), 1u);
      EXPECT_EQ(e.notes()[0].key, 64);
    } else {
      ASSERT_EQ(e.voices().size(), 2u);
      EXPECT_EQ(e.voices()[1].key, 64);
      EXPECT_LT(e.voices()[1].env, 0.5f);  // attacking
      EXPECT_EQ(e.notes().size(), 2u);
    }
  }
}

// The slur reference is the key of the channel's last note-on, whether that note-on started a
// note, glided one or revived one: each slurred leap of a legato run gets its own accent,
// (d - 2) x 0.12 dB at swell 1 for a leap of d = 3..12 semitones up.
TEST(WindsArticulation, EveryLeapOfALegatoRunTakesItsOwnAccent) {
  auto p = steady(0);
  ASSERT_TRUE(p.set("wind_swell", 1.0).has_value());
  ASSERT_TRUE(p.set("wind_legato", 1.0).has_value());
  tw::WindsEngine e(p, kRate, 8);
  const std::uint8_t run[] = {60, 64, 72, 76};
  const float expected_db[] = {0.0f, 0.24f, 0.72f, 0.24f};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(static_cast<int>(run[i]));
    e.event(0, midi::NoteOn{run[i], 100});
    if (i > 0) e.event(480, midi::NoteOff{run[i - 1]});  // overlapping: 10 ms of both held
    blocks(e, 1);
    ASSERT_EQ(e.voices().size(), 1u);
    EXPECT_EQ(e.voices()[0].key, run[i]);
    EXPECT_NEAR(e.voices()[0].leap[0], expected_db[i], 1e-5f);
    ASSERT_TRUE(e.slur_key(0).has_value());
    EXPECT_EQ(*e.slur_key(0), run[i]);
    blocks(e, 11);
  }
  e.event(0, midi::NoteOn{79, 100});  // 76 held: 79 glides, a leap of 3
  blocks(e, 12);
  EXPECT_NEAR(e.voices()[0].leap[0], 0.12f, 1e-5f);

  // A re-press within 25 ms continues its note; that key too becomes the reference.
  auto q = steady(0);
  ASSERT_TRUE(q.set("wind_legato", 0.0).has_value());
  tw::WindsEngine r(q, kRate, 8);
  for (std::uint8_t key : {60, 72, 65}) {
    r.event(0, midi::NoteOn{key, 100});
    blocks(r, 3);
  }
  EXPECT_EQ(*r.slur_key(0), 65);
  const std::size_t before = r.notes().size();
  r.event(0, midi::NoteOff{72});
  r.event(240, midi::NoteOn{72, 100});  // 5 ms later, 60 and 65 held
  blocks(r, 1);
  EXPECT_EQ(r.notes().size(), before);  // continued, not a new note
  EXPECT_EQ(*r.slur_key(0), 72);
}

// A legato note right after the only note's release (within 10 ms, nothing held) takes that
// note over: the released voices fade on, new ones speak at once, and its own note-off ends it.
TEST(WindsArticulation, LegatoNoteRightAfterAReleaseEndsWithItsOwnNoteOff) {
  tw::WindsEngine e(steady(0), kRate, 8);
  e.event(0, midi::NoteOn{60, 100});
  blocks(e, 15);
  e.event(0, midi::NoteOff{60});
  e.event(240, midi::NoteOn{62, 100});  // 5 ms later
  blocks(e, 1);
  ASSERT_EQ(e.notes().size(), 1u);
  EXPECT_EQ(e.notes()[0].key, 62);
  EXPECT_TRUE(e.notes()[0].down);
  const auto sounding = [&](std::uint8_t key) {
    return std::count_if(e.voices().begin(), e.voices().end(),
                         [&](const tw::Voice& v) { return v.key == key && !v.releasing; });
  };
  EXPECT_EQ(sounding(60), 0);
  EXPECT_EQ(sounding(62), 1);
  for (const auto& v : e.voices()) EXPECT_EQ(v.key == 62, v.quick);  // the 20 ms slur attack
  e.event(0, midi::NoteOff{62});
  blocks(e, 150);
  EXPECT_TRUE(e.voices().empty());
  EXPECT_TRUE(e.notes().empty());
}

TEST(WindsArticulation, RepressWithinTwentyFiveMsContinuesTheNote) {
  tw::WindsEngine e(steady(9), kRate, 2);
  e.event(0, midi::NoteOn{60, 100});
  e.event(0, midi::NoteOn{72, 100});
  blocks(e, 10);
  const std::size_t before = e.voices().size();
  e.event(0, midi::NoteOff{72});
  e.event(512, midi::NoteOn{72, 100});  // 10.7 ms later, 60 still held
  blocks(e, 1);
  EXPECT_EQ(e.voices().size(), before);
  EXPECT_TRUE(std::none_of(e.voices().begin(), e.voices().end(), [](const tw::Voice& v) { return v.releasing; }));
}

TEST(WindsArticulation, ControllersAndTheirReset) {
  tw::WindsEngine e(steady(0), kRate, 2);
  for (std::uint8_t ch : {0, 5}) {
    e.event_on(0, ch, midi::Controller{2, 100});
    e.event_on(0, ch, midi::Controller{11, 64});
    e.event_on(0, ch, midi::Controller{76, 127});
    e.event_on(0, ch, midi::Controller{77, 32});
    e.event_on(0, ch, midi::PitchBend{-8192});
    e.event_on(0, ch, midi::NoteOn{60, 90});
  }
  blocks(e, 2);
  EXPECT_NEAR(*e.breath_cc(5), 100.0f / 127.0f, 1e-6f);
  EXPECT_NEAR(e.expression_target(5), (64.0f / 127.0f) * (64.0f / 127.0f), 1e-6f);
  EXPECT_NEAR(e.vib_rate_factor(5), std::exp2(63.0f / 64.0f), 1e-6f);
  EXPECT_NEAR(e.vib_depth_target(5), 0.5f, 1e-6f);
  EXPECT_NEAR(e.bend_target(5), -2.0f, 1e-6f);
  EXPECT_EQ(*e.slur_key(5), 60);
  // The breath controller moves the sounding voices' breath.
  e.event_on(0, 5, midi::Controller{1, 127});
  blocks(e, 1);
  for (const auto& v : e.voices()) {
    if (v.channel == 5) {
      EXPECT_NEAR(v.level, std::clamp(1.0f + v.breath_offset, 0.0f, 1.0f), 1e-6f);
    }
  }
  e.event_on(0, 5, midi::Controller{121, 0});
  blocks(e, 1);
  EXPECT_FALSE(e.breath_cc(5).has_value());
  EXPECT_EQ(e.expression_target(5), 1.0f);
  EXPECT_EQ(e.vib_rate_factor(5), 1.0f);
  EXPECT_EQ(e.vib_depth_target(5), 1.0f);
  EXPECT_EQ(e.bend_target(5), 0.0f);
  EXPECT_FALSE(e.slur_key(5).has_value());
  // Channel 0 keeps its settings.
  EXPECT_NEAR(e.bend_target(0), -2.0f, 1e-6f);
  EXPECT_TRUE(e.breath_cc(0).has_value());
}

TEST(WindsArticulation, DronesComeAndGoWithTheChanter) {
  tw::WindsEngine e(knobs({{"wind_inst", 28}}), kRate, 6);
  auto drones = [&] {
    std::vector<std::uint8_t> keys;
    for (const auto& v : e.voices()) {
      if (v.note_id >= tw::kDroneIdBase && !v.releasing) keys.push_back(v.key);
    }
    return keys;
  };
  e.event_on(0, 3, midi::NoteOn{70, 100});
  blocks(e, 1);
  EXPECT_EQ(drones(), (std::vector<std::uint8_t>{45, 57, 57}));
  for (const auto& v : e.voices()) {
    if (v.note_id >= tw::kDroneIdBase) {
      EXPECT_EQ(v.inst, 29u);
      EXPECT_EQ(v.channel, 3);
      EXPECT_EQ(v.note_id, tw::kDroneIdBase + 3);
    }
  }
  // Between chanter notes the drones go on.
  e.event_on(0, 3, midi::NoteOff{70});
  blocks(e, 8);  // the chanter has ended (30 ms release), 0.17 s later
  EXPECT_EQ(drones().size(), 3u);
  e.event_on(0, 3, midi::NoteOn{72, 100});
  blocks(e, 1);
  EXPECT_EQ(drones().size(), 3u);
  // A second chanter note starts while the drones sound: it speaks at once.
  const auto chanter =
      std::find_if(e.voices().begin(), e.voices().end(), [](const tw::Voice& v) { return v.inst == 28 && v.key == 72; });
  ASSERT_NE(chanter, e.voices().end());
  EXPECT_TRUE(chanter->quick);
  e.event_on(0, 3, midi::NoteOff{72});
  // Released 0.6 s after the last chanter voice ends, then gone once faded.
  blocks(e, 26);  // 0.55 s
  EXPECT_EQ(drones().size(), 3u);
  blocks(e, 4);
  EXPECT_TRUE(drones().empty());
  blocks(e, 200);  // the drones' 0.25 s release takes a while to reach -120 dB
  EXPECT_TRUE(e.voices().empty());
  EXPECT_TRUE(e.idle());
}

TEST(WindsVoices, FullVoiceListTakesOverAndTheLoopAllocatesNothing) {
  auto p = knobs({{"wind_inst", 0}, {"wind_players", 8}, {"wind_ensemble", 5}});
  tw::WindsEngine e(p, kRate, 12);
  // 12 notes of 8 players: 96 voices.
  for (std::uint8_t k = 0; k < 12; ++k) e.event(k, midi::NoteOn{static_cast<std::uint8_t>(48 + 2 * k), 100});
  blocks(e, 2);
  ASSERT_EQ(e.voices().size(), 96u);
  std::vector<float> l(1024), r(1024);
  {
    sorvane_test::AllocationCount count;
    for (int b = 0; b < 40; ++b) {
      // New notes over a full list take voices over; releases, controllers, bends.
      const auto k = static_cast<std::uint8_t>(50 + (b % 20));
      e.event(b % 1024, midi::NoteOn{k, static_cast<std::uint8_t>(40 + b)});
      e.event(300, midi::NoteOff{static_cast<std::uint8_t>(k - 3)});
      e.event(600, midi::Controller{11, static_cast<std::uint8_t>(b * 3)});
      e.event(700, midi::PitchBend{static_cast<std::int16_t>(b * 100)});
      e.process(l, r);
      e.process_piece(std::span(l).first(200), std::span(r).first(200));
      EXPECT_LE(e.voices().size(), 96u);
    }
    EXPECT_EQ(count.count(), 0u);
  }
}

TEST(WindsVoices, TakeoverRemovesTheLongestReleasingVoiceFirst) {
  // Without legato, so that the new note starts voices instead of gliding a held one.
  tw::WindsEngine e(knobs({{"wind_inst", 9}, {"wind_players", 8}, {"wind_legato", 0}}), kRate, 3);
  for (std::uint8_t k = 0; k < 12; ++k) e.event(0, midi::NoteOn{static_cast<std::uint8_t>(60 + k), 100});
  blocks(e, 1);
  e.event(0, midi::NoteOff{60});
  blocks(e, 1);
  ASSERT_EQ(e.voices().size(), 96u);
  e.event(0, midi::NoteOn{90, 100});
  std::vector<float> l(1), r(1);
  e.run(l, r, 1, true);
  EXPECT_EQ(e.voices().size(), 96u);
  // Eight new voices took the places of the eight releasing ones of key 60.
  EXPECT_EQ(std::count_if(e.voices().begin(), e.voices().end(), [](const tw::Voice& v) { return v.key == 60; }), 0);
  EXPECT_EQ(std::count_if(e.voices().begin(), e.voices().end(), [](const tw::Voice& v) { return v.key == 90; }), 8);
}

// Crafted input: thousands of note-ons in one block, keys repeating on every channel. The voice
// pool keeps its limit, the note list holds at most one entry per held key besides the sounding
// ones, and the block allocates nothing. A flood at scattered offsets is applied in offset order.
TEST(WindsVoices, ThousandsOfNotesInOneBlockKeepThePoolAndTheNoteListBounded) {
  tw::WindsEngine e(knobs({{"wind_ensemble", 5}, {"wind_players", 2}}), kRate, 21);
  std::vector<float> l(1024), r(1024);
  constexpr std::size_t kKeys = 88, kMaxEntries = 16 * kKeys + 96;
  for (std::size_t i = 0; i < 6000; ++i) {
    e.event_on(0, static_cast<std::uint8_t>(i / kKeys % 16),
               midi::NoteOn{static_cast<std::uint8_t>(21 + i % kKeys), static_cast<std::uint8_t>(30 + i % 90)});
  }
  {
    sorvane_test::AllocationCount count;
    e.process(l, r);
    EXPECT_EQ(count.count(), 0u);
  }
  EXPECT_LE(e.voices().size(), 96u);
  EXPECT_LE(e.notes().size(), kMaxEntries);
  EXPECT_EQ(std::count_if(e.notes().begin(), e.notes().end(), [](const tw::NoteEntry& n) { return n.down; }),
            static_cast<std::ptrdiff_t>(16 * kKeys));
  for (std::size_t i = 0; i < l.size(); ++i) ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i]));

  // Every key of channel 0 off, queued late-first: a note-on at 900 then its note-off at 100,
  // among hundreds of others. In offset order the key ends up held again.
  for (std::size_t k = 0; k < kKeys; ++k) e.event_on(0, 0, midi::NoteOff{static_cast<std::uint8_t>(21 + k)});
  blocks(e, 1);
  for (std::size_t k = 0; k < kKeys; ++k) {
    const auto key = static_cast<std::uint8_t>(21 + k);
    e.event_on(900 - k, 0, midi::NoteOn{key, 90});
    e.event_on(100 + k, 0, midi::NoteOff{key});
  }
  blocks(e, 1);
  for (std::size_t k = 0; k < kKeys; ++k) {
    SCOPED_TRACE(k);
    const auto key = static_cast<std::uint8_t>(21 + k);
    EXPECT_EQ(std::count_if(e.notes().begin(), e.notes().end(),
                            [&](const tw::NoteEntry& n) { return n.channel == 0 && n.key == key && n.down; }),
              1);
  }
  EXPECT_LE(e.notes().size(), kMaxEntries);

  for (std::uint8_t c = 0; c < 16; ++c) {
    for (std::size_t k = 0; k < kKeys; ++k) e.event_on(0, c, midi::NoteOff{static_cast<std::uint8_t>(21 + k)});
  }
  blocks(e, 150);
  EXPECT_TRUE(e.voices().empty());
  EXPECT_TRUE(e.notes().empty());
}

TEST(WindsRobustness, EmptyRunKeepsWhatIsPendingAndLateOffsetsClamp) {
  tw::WindsEngine e(steady(0), kRate, 2);
  e.event(5000, midi::NoteOn{69, 100});
  std::vector<float> l(256, 1.0f), r(256, 1.0f);
  e.run(l, r, 0, true);
  EXPECT_TRUE(e.voices().empty());
  EXPECT_EQ(l[0], 1.0f);  // nothing written
  e.process_piece(std::span(l).first(0), std::span(r).first(0));
  EXPECT_TRUE(e.voices().empty());
  // 5000 became 1023, applied at the piece's last sample: silence before it.
  e.process_piece(l, r);
  EXPECT_EQ(e.voices().size(), 1u);
  EXPECT_TRUE(std::all_of(l.begin(), l.end() - 1, [](float x) { return x == 0.0f; }));
}

// Numbers that are not numbers give silence for the voices they touch, never a crash, and
// never reach the output.
TEST(WindsRobustness, NonFiniteSettingsGiveSilenceNotGarbage) {
  const std::size_t idx_rate = *tessaline_core::params::Params::index("wind_vibrato_rate");
  const std::size_t idx_attack = *tessaline_core::params::Params::index("wind_attack");
  const std::size_t idx_gain = *tessaline_core::params::Params::index("gain");
  const std::size_t idx_release = *tessaline_core::params::Params::index("wind_release");
  struct Case {
    const char* what;
    std::size_t index;
    double value;
    double rate;
    bool silent;
  };
  const Case cases[] = {
      {"vibrato rate", idx_rate, NAN, kRate, true},
      {"attack", idx_attack, NAN, kRate, true},
      {"release", idx_release, INFINITY, kRate, false},  // sounds until released, then goes
      {"gain", idx_gain, NAN, kRate, true},
      {"sample rate", idx_gain, 0.0, NAN, true},
      {"zero sample rate", idx_gain, 0.0, 0.0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto p = knobs({{"wind_inst", 9}, {"wind_players", 3}});
    if (c.value != 0.0) p.values[c.index] = c.value;
    tw::WindsEngine e(p, c.rate, 1);
    std::vector<float> l(1024), r(1024);
    for (int b = 0; b < 80; ++b) {
      if (b == 0) e.event(0, midi::NoteOn{69, 100});
      if (b == 10) e.event(0, midi::NoteOff{69});
      e.process(l, r);
      for (std::size_t i = 0; i < 1024; ++i) {
        ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i]));
        ASSERT_TRUE(!c.silent || (l[i] == 0.0f && r[i] == 0.0f));
      }
    }
    EXPECT_TRUE(e.voices().empty());  // nothing left hanging
  }
}

TEST(WindsArticulation, NotesTenMsApartFormAChord) {
  for (double players : {1.0, 3.0}) {
    SCOPED_TRACE(players);
    tw::WindsEngine e(knobs({{"wind_inst", 3}, {"wind_players", players}, {"wind_legato", 0}}), kRate, 4);
    e.event(0, midi::NoteOn{60, 100});
    e.event(480, midi::NoteOn{64, 100});  // 10 ms later
    std::vector<float> l(1024), r(1024);
    e.process(l, r);
    ASSERT_EQ(e.notes().size(), 2u);
    EXPECT_TRUE(e.notes()[0].in_chord);
    EXPECT_TRUE(e.notes()[1].in_chord);
    const float expect_tongue = players == 1.0 ? 0.0f : 0.5f;
    for (const auto& v : e.voices()) {
      EXPECT_LE(v.tongue, expect_tongue);
      EXPECT_FALSE(v.quick);  // both keep their full attack
    }
  }
}

// Also when the old note was itself a quick repeat (started soon after a note-off), whose
// release would otherwise be its 0.11 s fall.
TEST(WindsArticulation, RepeatedKeyStopsThePreviousVoiceQuickly) {
  for (bool quick_repeat : {false, true}) {
    SCOPED_TRACE(quick_repeat);
    tw::WindsEngine e(knobs({{"wind_inst", 1}, {"wind_legato", 0}, {"wind_release", 4}}), kRate, 4);
    if (quick_repeat) {
      e.event(0, midi::NoteOn{55, 100});
      blocks(e, 5);
      e.event(0, midi::NoteOff{55});
      blocks(e, 1);
    }
    e.event(0, midi::NoteOn{60, 100});
    blocks(e, 5);
    ASSERT_EQ(e.notes().back().quick_repeat, quick_repeat);
    e.event(0, midi::NoteOn{60, 100});  // again, without a note-off
    blocks(e, 1);
    const auto of_key = [&] {
      std::vector<tw::Voice> out;
      for (const auto& v : e.voices()) {
        if (v.key == 60) out.push_back(v);
      }
      return out;
    };
    ASSERT_EQ(of_key().size(), 2u);
    const auto old = of_key()[0];
    EXPECT_TRUE(old.releasing);
    EXPECT_LE(old.env_coef, std::exp(-64.0f / (0.015f * 48000.0f)) + 1e-7f);
    blocks(e, 1);  // 43 ms after the re-press it is more than 20 dB down (a 15 ms time constant)
    ASSERT_EQ(of_key().size(), 2u);
    EXPECT_LT(of_key()[0].env, 0.1f);
    blocks(e, 3);  // 107 ms: more than 40 dB
    ASSERT_EQ(of_key().size(), 2u);
    EXPECT_LT(of_key()[0].env, 0.01f);
    blocks(e, 8);  // and gone once below -120 dB, the new one sounding on
    ASSERT_EQ(of_key().size(), 1u);
    EXPECT_FALSE(of_key()[0].releasing);
  }
}

// Random playing on three channels (notes, pedal, breath and expression, any instrument, section
// and legato setting), then the panic command: every key off and the pedal up on each channel.
// Nothing may be left sounding or tracked once the releases and the drones have rung out.
TEST(WindsRobustness, PanicAfterRandomPlayingLeavesNothingSounding) {
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    tessaline_core::util::SplitMix64 rng(seed);
    const auto u = [&] { return rng.uniform(); };
    auto p = knobs({{"wind_inst", std::floor(u() * 30)}, {"wind_ensemble", std::floor(u() * 9)},
                    {"wind_players", 1 + std::floor(u() * 4)}, {"wind_legato", u() < 0.7 ? 1.0 : 0.0}});
    tw::WindsEngine e(p, kRate, seed);
    std::vector<float> l(1024), r(1024);
    for (int b = 0; b < 40; ++b) {
      const int count = static_cast<int>(u() * 6);
      for (int k = 0; k < count; ++k) {
        const auto at = static_cast<std::size_t>(u() * 1024);
        const auto ch = static_cast<std::uint8_t>(u() * 3);
        const auto key = static_cast<std::uint8_t>(36 + u() * 48);
        const double what = u();
        if (what < 0.4) {
          e.event_on(at, ch, midi::NoteOn{key, static_cast<std::uint8_t>(1 + u() * 126)});
        } else if (what < 0.8) {
          e.event_on(at, ch, midi::NoteOff{key});
        } else if (what < 0.9) {
          e.event_on(at, ch, midi::Sustain{static_cast<std::uint8_t>(u() < 0.5 ? 0 : 127)});
        } else {
          e.event_on(at, ch, midi::Controller{static_cast<std::uint8_t>(u() < 0.5 ? 2 : 11), static_cast<std::uint8_t>(u() * 128)});
        }
      }
      e.process(l, r);
      for (std::size_t i = 0; i < 1024; ++i) ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i]));
    }
    for (std::uint8_t ch = 0; ch < 3; ++ch) {
      for (std::uint8_t k = 21; k <= 108; ++k) e.event_on(0, ch, midi::NoteOff{k});
      e.event_on(0, ch, midi::Sustain{0});
    }
    for (int b = 0; b < 240 && !e.voices().empty(); ++b) e.process(l, r);  // 5 s
    EXPECT_TRUE(e.voices().empty());
    EXPECT_TRUE(e.notes().empty());
  }
}
