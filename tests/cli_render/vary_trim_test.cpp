// Where the variation trim listens: the windows chosen over a song, and the excerpts cut for them
// with the state in force at their start restated and everything they started stopped.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tessaline-core/ear/loudness.hpp"

#include "tessaline/render/vary_trim.hpp"

namespace {

namespace midi = tessaline_core::midi;
using tessaline::render::Window;

std::vector<midi::Event> onsets(std::vector<double> times) {
  std::vector<midi::Event> ev;
  for (double t : times) {
    ev.push_back({midi::NoteOn{60, 0}, t - 0.1, 0});  // velocity 0: no onset
    ev.push_back({midi::NoteOn{60, 90}, t, 0});
  }
  return ev;
}

TEST(VaryWindows, ShortSongsGetOneWindowLongOnesUpToSixSpreadOverIt) {
  struct Case {
    std::vector<double> onsets;
    std::vector<Window> want;
  };
  const std::vector<Case> cases = {
      {{}, {}},
      {{2.0}, {{2.0, 4.0}}},
      {{0.0, 17.0}, {{0.0, 18.0}}},
      {{0.0, 17.5}, {{0.0, 3.0}, {17.5, 3.0}}},
      {{0.0, 30.0}, {{0.0, 3.0}, {30.0, 3.0}}},
      // span 51: candidates every 9.6 s, each with an onset within 3 s after it
      {{0.0, 10.0, 20.0, 30.0, 40.0, 50.0}, {{0.0, 3.0}, {9.6, 3.0}, {19.2, 3.0}, {28.8, 3.0}, {38.4, 3.0},
                                              {48.0, 3.0}}},
      // candidates without an onset within 3 s fall back to the nearest one
      {{0.0, 4.0, 6.0, 40.0}, {{0.0, 3.0}, {6.0, 3.0}, {40.0, 3.0}}},
  };
  for (const auto& c : cases) {
    const auto got = tessaline::render::song_windows(onsets(c.onsets));
    ASSERT_EQ(got.size(), c.want.size()) << c.onsets.size();
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_DOUBLE_EQ(got[i].start, c.want[i].start);
      EXPECT_DOUBLE_EQ(got[i].length, c.want[i].length);
    }
  }
}

TEST(VarySlices, ExcerptsRestateWhatIsInForceAndStopWhatTheyStarted) {
  // A note held from 0.5 s and released inside the window; the pedal down before the window;
  // a note struck in the window and never released; an event after the excerpt.
  const std::vector<midi::Event> song = {
      {midi::Sustain{127}, 0.2, 1},      {midi::Controller{11, 70}, 0.3, 1}, {midi::PitchBend{-100}, 0.35, 1},
      {midi::NoteOn{50, 80}, 0.5, 1},    {midi::NoteOn{62, 90}, 2.0, 0},     {midi::NoteOff{50}, 2.5, 1},
      {midi::NoteOn{64, 90}, 3.0, 0},    {midi::NoteOff{64}, 3.5, 0},        {midi::NoteOn{65, 90}, 30.0, 0},
  };
  const std::vector<Window> windows = {{2.0, 3.0}, {30.0, 3.0}};
  const auto slice = tessaline::render::slice_song(song, windows);

  // First excerpt: from 1.0 s (pre-roll), 4 s long; second after a 3 s gap at 7 s, from 29 s.
  ASSERT_EQ(slice.windows.size(), 2u);
  EXPECT_DOUBLE_EQ(slice.windows[0].start, 1.0);
  EXPECT_DOUBLE_EQ(slice.windows[1].start, 8.0);

  const std::vector<midi::Event> want = {
      {midi::Sustain{127}, 0.0, 1},  // restated at the excerpt's start: pedals, controllers, bends
      {midi::Controller{11, 70}, 0.0, 1},
      {midi::PitchBend{-100}, 0.0, 1},
      {midi::NoteOn{62, 90}, 1.0, 0},
      // the held note's release is not copied: the excerpt never struck it
      {midi::NoteOn{64, 90}, 2.0, 0},
      {midi::NoteOff{64}, 2.5, 0},
      {midi::NoteOff{62}, 4.0, 0},  // still sounding at the end
      {midi::Sustain{0}, 4.0, 1},
      {midi::Sostenuto{0}, 4.0, 1},
      {midi::Soft{0}, 4.0, 1},
      // second excerpt: the state before 29 s (pedal, controller, bend) comes back at 7 s
      {midi::Sustain{127}, 7.0, 1},
      {midi::Controller{11, 70}, 7.0, 1},
      {midi::PitchBend{-100}, 7.0, 1},
      {midi::NoteOn{65, 90}, 8.0, 0},
      {midi::NoteOff{65}, 11.0, 0},
      {midi::Sustain{0}, 11.0, 1},
      {midi::Sostenuto{0}, 11.0, 1},
      {midi::Soft{0}, 11.0, 1},
  };
  ASSERT_EQ(slice.events.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(slice.events[i].kind, want[i].kind) << i;
    EXPECT_DOUBLE_EQ(slice.events[i].time, want[i].time) << i;
    EXPECT_EQ(slice.events[i].channel, want[i].channel) << i;
  }
}

TEST(VarySlices, WindowNearTheStartGetsOnlyThePreRollThereIs) {
  const std::vector<midi::Event> song = {{midi::NoteOn{60, 90}, 0.4, 0}, {midi::NoteOff{60}, 1.0, 0}};
  const auto slice = tessaline::render::slice_song(song, tessaline::render::song_windows(song));
  ASSERT_EQ(slice.windows.size(), 1u);
  EXPECT_DOUBLE_EQ(slice.windows[0].start, 0.4);
  EXPECT_DOUBLE_EQ(slice.windows[0].length, 4.0);
  ASSERT_EQ(slice.events.size(), 2u);
  EXPECT_DOUBLE_EQ(slice.events[0].time, 0.4);
}

TEST(VarySlices, BandsTakeEachWindowsSamplesWithinTheChannels) {
  // A tone in the first second only; the right channel is shorter than the left.
  std::vector<float> left(48000 * 3), right(48000 * 3 - 4000);
  for (std::size_t i = 0; i < 48000; ++i) left[i] = right[i] = static_cast<float>(0.5 * std::sin(0.13 * i));
  const auto frames = [&](std::vector<Window> w) { return tessaline::render::slice_bands(left, right, w); };
  // (1 s: 22 frames of 4096 every 2048 samples; windows are cut into frames each on its own.)
  EXPECT_EQ(frames({{0.0, 1.0}}).size(), 22u);
  EXPECT_EQ(frames({{0.0, 1.0}, {0.0, 1.0}}).size(), 44u);
  EXPECT_EQ(frames({{-1.0, 0.5}}).size(), 0u) << "indices saturate at 0";
  EXPECT_EQ(frames({{2.0, 5.0}}).size(), (48000u - 4000u - 4096u) / 2048u + 1u) << "the shorter channel's end";
  EXPECT_GT(tessaline_core::ear::loudness_exact(frames({{0.0, 1.0}}), 0.0), 0.0);
  EXPECT_EQ(tessaline_core::ear::loudness_exact(frames({{1.5, 1.0}}), 0.0), 0.0);
}

}  // namespace
