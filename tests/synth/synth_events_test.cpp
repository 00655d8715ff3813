// Event application, the block loop's cuts and counters, the group modulation and the level law,
// on the piano engine at draft quality.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/synth/synth_harness.hpp"

using namespace synth_test;

namespace {

// Renders one block of 1024 samples, which also applies the events queued before it, and returns
// the left channel. Voices and counters are therefore read after this call.
std::vector<float> block(ss::SynthEngine& e) {
  std::vector<float> l(1024), r(1024);
  e.process(l, r);
  return l;
}

TEST(PianoEvents, ARestrikeLowersTheEarlierVoicesOfItsKeyOnly) {
  const struct {
    double restrike;
    float after_two, after_three;
  } rows[] = {{0.5, 0.5f, 0.25f}, {1.0, 1.0f, 1.0f}, {0.0, 0.0f, 0.0f}};
  // Each new strike multiplies the fade target of the earlier voices of its key: with 0.5 the
  // first voice goes to 0.5 and then to 0.25. These values are exact in float, so == is enough.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.restrike);
    auto p = preset("default");
    ASSERT_TRUE(p.set("restrike", row.restrike).has_value());
    ss::SynthEngine e(p, kRate, QualityLevel::Draft, 1);
    e.event(0, midi::NoteOn{60, 90});
    e.event(0, midi::NoteOn{64, 90});
    e.event(0, midi::NoteOn{60, 90});
    (void)block(e);
    ASSERT_EQ(e.voices().size(), 3u);
    // Voices stand in the order struck: notes 60, 64, 60.
    EXPECT_EQ(e.voices()[0].fade_target, row.after_two);
    EXPECT_EQ(e.voices()[1].fade_target, 1.0f);  // another key
    e.event(0, midi::NoteOn{60, 90});
    (void)block(e);
    // With 0 the first strike has been fading to silence for a block, so index 0 is not relied on
    // to be that voice any more.
    if (row.restrike > 0.0) {
      EXPECT_EQ(e.voices()[0].fade_target, row.after_three);
    }
  }
}

TEST(PianoEvents, KeyUpsAndPedalsOnlyMoveTheDampers) {
  ss::SynthEngine e(preset("default"), kRate, QualityLevel::Draft, 1);
  e.event(0, midi::NoteOn{60, 90});
  (void)block(e);
  e.event(0, midi::Sustain{127});
  // The order matters: sostenuto goes down at sample 3 while the key is still held and so catches
  // it; the key-up follows at sample 12.
  e.event(3, midi::Sostenuto{127});
  e.event(9, midi::Soft{127});
  e.event(12, midi::NoteOff{60});
  (void)block(e);
  EXPECT_EQ(e.voices().size(), 1u);
  // Only the key-down counts as a note; the pedals and the key-up leave the count at 1.
  EXPECT_EQ(e.note_count(), 1u);
  EXPECT_EQ(e.dampers().sustain, 127);
  EXPECT_TRUE(e.dampers().soft && e.dampers().sostenuto[39]);
}

TEST(PianoBlockLoop, AVoiceSoundsFromItsOwnSampleAndEventsClampToThePiece) {
  auto p = preset("default");
  ASSERT_TRUE(p.set("reverb_amount", 0.0).has_value());
  ss::SynthEngine e(p, kRate, QualityLevel::Draft, 1);
  e.event(500, midi::NoteOn{60, 100});
  const auto l = block(e);
  // Before it only the body convolution's transform round-off (far below a sample step).
  EXPECT_TRUE(std::all_of(l.begin(), l.begin() + 500, [](float x) { return std::fabs(x) < 1e-7f; }));
  // If no sample is loud enough this gives 1024, the block length, and the upper bound below
  // fails.
  const auto first = std::find_if(l.begin(), l.end(), [](float x) { return std::fabs(x) > 1e-6f; }) - l.begin();
  EXPECT_GE(first, 500);
  EXPECT_LT(first, 600);

  // Offset 1023 in a piece of 256 lands on its last sample.
  ss::SynthEngine f(p, kRate, QualityLevel::Draft, 1);
  f.event(1023, midi::NoteOn{60, 100});
  std::vector<float> a(256), b(256);
  // The piece's record is written only while measuring is on. The switch is not part of the
  // engine, so it is turned off again for the tests that follow.
  ts::set_measuring(true);
  f.process_piece(a, b);
  ts::set_measuring(false);
  EXPECT_TRUE(std::all_of(a.begin(), a.begin() + 255, [](float x) { return std::fabs(x) < 1e-7f; }));
  EXPECT_EQ(f.voices().size(), 1u);
  // The event clamped to sample 255 cuts the piece into samples 0 to 254 and the single last one.
  EXPECT_EQ(f.last_piece().segments, 2u);
}

TEST(PianoBlockLoop, CountsSegmentsAndNoteOnsOnlyWhileMeasuring) {
  ss::SynthEngine e(preset("default"), kRate, QualityLevel::Draft, 1);
  e.event(0, midi::NoteOn{60, 100});
  e.event(0, midi::NoteOn{64, 100});
  e.event(512, midi::NoteOn{67, 100});
  e.event(512, midi::NoteOn{70, 0});  // a key-down of velocity 0 is not counted
  ts::set_measuring(true);
  (void)block(e);
  ts::set_measuring(false);
  const ts::Parts last = e.last_piece();
  // Events at 0 and 512 give the segments 0 to 511 and 512 to 1023; events that share an offset
  // share a cut.
  EXPECT_EQ(last.segments, 2u);
  EXPECT_EQ(last.note_ons, 3u);
  EXPECT_EQ(last.blocks, 1u);
  EXPECT_EQ(last.filled, 1u);
  EXPECT_EQ(last.voices, e.voices().size());
  const ts::Parts before = e.last_piece();
  e.event(0, midi::NoteOn{72, 100});
  (void)block(e);  // not measuring: the records stay
  EXPECT_EQ(e.last_piece(), before);
  const ts::Parts taken = e.take_parts();
  // Five key-downs were sent, the one of velocity 0 and the one outside the measured block among
  // them.
  EXPECT_EQ(taken.misses, 5u);  // every note model computed in line, measuring or not
  EXPECT_EQ(taken.sounding, 1u);
  // Taking the parts also resets the count of misses.
  EXPECT_EQ(e.take_parts().misses, 0u);
}

TEST(GroupModulation, WithoutMotionOrInteractionTheGroupGainsGlideBackToOne) {
  ss::Voice v;
  v.wobble = 0;
  // Every group starts at its resting gain of 1 but group 3, which has to come back from 2.
  v.group_gain.fill(1.0);
  v.group_gain[3] = 2.0;
  v.group_freq[3] = 440.0;
  ss::Osc o;
  o.z = {0.1, 0.0};
  o.group = 3;
  v.oscs.push_back(o);
  // The targets lie 512 samples ahead, about 10.7 ms at this rate.
  ss::group_targets(v, 512, 512 / kRate, kRate);
  EXPECT_EQ(v.targets_ready, 1u);
  for (std::size_t g = 0; g < ss::kGroups; ++g) {
    EXPECT_EQ(v.group_target[g], 1.0);
    EXPECT_NEAR(std::atan2(v.group_step[g].im, v.group_step[g].re), 0.0, 1e-15);  // no pitch offset
  }
  // The step is a factor per sample: 2^(-1/512), about 0.99865, applied 512 times halves the gain
  // from 2 to 1.
  EXPECT_NEAR(std::pow(ss::magnitude(v.group_step[3]), 512.0), 0.5, 1e-12);
  EXPECT_NEAR(ss::magnitude(v.group_step[0]), 1.0, 1e-15);
}

TEST(LevelLaw, SmoothsAcrossThirteenKeysRepeatingTheEdgeRows) {
  std::vector<ss::LevelRow> raw(88);
  // Straight lines over the keys, so the averages can be worked out by hand.
  for (std::size_t k = 0; k < 88; ++k) raw[k] = {double(k), 2.0 * k, 0, 0, -double(k)};
  const auto law = ss::smooth_law(raw);
  // The mean runs over the key and six neighbours on either side; at key 40 that is 34 to 46,
  // whose mean is 40 again.
  EXPECT_DOUBLE_EQ(law[40][0], 40.0);  // a straight line stays
  // Past the last key its row is repeated: 87 counts seven times beside 81 to 86, giving 1110 /
  // 13, about 85.4.
  EXPECT_DOUBLE_EQ(law[87][0], (7 * 87.0 + 81 + 82 + 83 + 84 + 85 + 86) / 13.0);
  EXPECT_DOUBLE_EQ(law[0][1], 2.0 * (1 + 2 + 3 + 4 + 5 + 6) / 13.0);
}

}  // namespace
