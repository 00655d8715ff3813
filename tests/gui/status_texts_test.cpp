// What the top bar and the status line show, from the App and the player's counters: the texts,
// their colours, the notes in their order and the meters' fills.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tessaline/live/gui/status_line.hpp"
#include "tessaline/live/gui/top_bar.hpp"
#include "tessaline/osc/server.hpp"
#include "tests/app/app_fixture.hpp"

namespace {

using namespace tessaline::live;
using namespace tessaline::live::gui;

// Checks the texts, colours and fills that the top bar and status line are drawn from, without
// drawing them. The first group passes plain numbers to the formatting functions, including values
// that are no number, out of range or right at a rounding step. The ScreenTexts group puts a real
// App into a state through its sound, meters, render job and OSC listener, then asks notes,
// top_items or dynamic_range_value what would be shown. Those tests change one App step by step,
// so the order of their lines matters.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(StatusItems, CountersReadAsTheStatusLineWritesThem) {
  struct Case {
    std::uint64_t load, dropouts, seen;
    float volume;
    const char *load_text, *dropouts_text;
    Tone dropouts_tone;
    const char* volume_text;
  };
  // Load comes in tenths of a percent, so 123 reads 12.3%. Dropouts show only those since the last
  // seen count: 8 against 7 gives 1, in red.
  const Case cases[] = {
      {123, 7, 7, 0.0f, "12.3% of one core", "0", Tone::Text, "+0 dB"},
      {0, 8, 7, -3.0f, "0.0% of one core", "1", Tone::AlertRed, "-3 dB"},
      // A counter that went back (a new player) shows none, not a huge number.
      {1000, 2, 7, 18.0f, "100.0% of one core", "0", Tone::Text, "+18 dB"},
  };
  for (const auto& c : cases) {
    const auto items = status_items(Counts{.load = c.load, .voices = 12, .dropouts = c.dropouts, .late = 3}, c.seen,
                                    c.volume);
    EXPECT_EQ(items[0].value, c.load_text);
    EXPECT_EQ(items[1].value, "12");
    EXPECT_EQ(items[2].value, c.dropouts_text) << c.dropouts << " seen " << c.seen;
    EXPECT_EQ(items[2].tone, c.dropouts_tone) << c.dropouts << " seen " << c.seen;
    EXPECT_EQ(items[3].value, "3");
    EXPECT_EQ(items[4].value, c.volume_text);
  }
}

// The items' widths have to add up to 644, which with the gap of 4 meets the buttons at 648.
// Widening one item means narrowing another or moving the buttons.
TEST(StatusItems, TheItemsEndWhereTheVolumeButtonsBegin) {
  float x = 0.0f;
  for (const auto& item : status_items({}, 0, 0.0f)) x += item.width;
  EXPECT_EQ(x + 4.0f, 648.0f);
}

// Minutes are not carried into hours, so 3600 seconds read 60:00.0. NaN and negative times read as
// zero.
TEST(RecordedTime, MinutesThenSecondsToATenth) {
  const std::pair<double, const char*> cases[] = {
      {75.3, "1:15.3"}, {4.0, "0:04.0"}, {61.5, "1:01.5"}, {0.0, "0:00.0"},
      {59.96, "1:00.0"},  // rounded before it is split: never 0:60.0
      {3600.0, "60:00.0"}, {std::nan(""), "0:00.0"}, {-1.0, "0:00.0"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(recorded_time(seconds), text) << seconds;
}

// The bar is linear in decibels from -60 to 0: half of full scale is about -6 dB and fills 0.9.
// Louder levels stay at 1. The text goes lower than the bar, down to -99.9 dB, and silence has no
// peak marker at all.
TEST(Meters, FillPeakTextAndMarker) {
  EXPECT_FLOAT_EQ(meter_fraction(1.0f), 1.0f);
  EXPECT_FLOAT_EQ(meter_fraction(0.001f), 0.0f);  // -60 dB
  EXPECT_NEAR(meter_fraction(0.5f), (20.0f * std::log10(0.5f) + 60.0f) / 60.0f, 1e-6f);
  EXPECT_FLOAT_EQ(meter_fraction(4.0f), 1.0f);
  EXPECT_EQ(peak_text(1.0f), "0.0 dB");
  EXPECT_EQ(peak_text(0.5f), "-6.0 dB");
  EXPECT_EQ(peak_text(0.0f), "-99.9 dB");
  EXPECT_EQ(peak_text(0.000002f), "-99.9 dB");  // -114 dB
  ASSERT_TRUE(peak_fraction(1.0f));
  EXPECT_FLOAT_EQ(*peak_fraction(1.0f), 1.0f);
  EXPECT_FALSE(peak_fraction(0.0f));
}

// Infinity counts as silence too, not as a full meter. The parts are checked as well, so that no
// such level leaves a coloured piece behind.
TEST(Meters, LevelsThatAreNoNumberDrawAsSilence) {
  for (const float bad : {kNaN, -kNaN, kInf, -kInf, -1.0f}) {
    EXPECT_EQ(meter_fraction(bad), 0.0f) << bad;
    EXPECT_EQ(peak_text(bad), "-99.9 dB") << bad;
    EXPECT_FALSE(peak_fraction(bad)) << bad;
    for (const auto& part : meter_parts(meter_fraction(bad))) EXPECT_FALSE(part) << bad;
  }
}

TEST(Meters, TheColoursChangeAtMinus12AndMinus3Decibels) {
  // Full scale: green, gold, then red over the last 22 of 440 points.
  const auto full = meter_parts(1.0f);
  ASSERT_TRUE(full[0] && full[1] && full[2]);
  // The borders follow from the 60 dB scale: (60 - 12) / 60 = 0.8 and (60 - 3) / 60 = 0.95. The
  // red part is the last 0.05, or 22 of 440 points.
  EXPECT_FLOAT_EQ(full[0]->to, 0.8f);
  EXPECT_FLOAT_EQ(full[1]->to, 0.95f);
  EXPECT_FLOAT_EQ((full[2]->to - full[2]->from) * 440.0f, 22.0f);
  // About -6 dB ends in the gold part.
  const auto half = meter_parts(meter_fraction(0.5f));
  ASSERT_TRUE(half[0] && half[1]);
  EXPECT_FALSE(half[2]);
  EXPECT_FLOAT_EQ(half[1]->to, meter_fraction(0.5f));
  // Below -12 dB only green.
  const auto low = meter_parts(0.5f);
  EXPECT_TRUE(low[0] && !low[1] && !low[2]);
  EXPECT_FALSE(meter_parts(0.0f)[0]);
}

class ScreenTexts : public sorvane_test::AppTest {};

// Moves one slider of the edited sound to another value inside its range.
void change_sound(App& a) {
  // A sound already at 0.5 goes to 0.6, so the call changes the sound whatever it was before.
  const double was = a.sound().params().get("hardness");
  ASSERT_TRUE(a.sound().set_param("hardness", was == 0.5 ? 0.6 : 0.5));
}

TEST_F(ScreenTexts, NotesFollowOneAnotherInTheirOrder) {
  App& a = piano_at_docs();
  EXPECT_TRUE(notes(a, {}).empty());
  // 2.25 lies exactly between two tenths and is shown as 2.2.
  a.meters().take({.reduction = 2.25f}, a.services().now());
  auto [sender, receiver] = tessaline_core::util::channel<Rendering::Result>();
  // Progress is counted in thousandths: 425 is 42.5%, shown as 42%.
  a.background_jobs().begin_render(std::move(receiver)).progress->store(425);
  // 61 seconds and a half at 48000 frames a second, which gives 1:01.5. Recorder 2 means
  // recording, and 1, further down, armed.
  const Counts counts{.ringing_out = 1, .recorder = 2, .recorded_frames = 61 * 48000 + 24000, .rate = 48000.0};
  const auto row = notes(a, counts);
  ASSERT_EQ(row.size(), 4u);
  EXPECT_EQ(row[0].text, "limiting 2.2 dB");
  EXPECT_EQ(row[0].tone, Tone::Gold);
  EXPECT_EQ(row[1].text, "the sound before ringing out");
  EXPECT_EQ(row[1].tone, Tone::Dim);
  EXPECT_EQ(row[2].text, "rendering to audio 42%");
  EXPECT_EQ(row[3].text, "● RECORDING 1:01.5");
  EXPECT_EQ(row[3].tone, Tone::AlertRed);
  // The reduction shown falls back frame by frame; once it is below 0.1 dB its note goes.
  while (a.meters().limiting() >= 0.1f) a.meters().take({}, a.services().now());
  const auto armed = notes(a, Counts{.recorder = 1});
  // The render still runs and keeps its note in front of the armed one; the ringing out is gone
  // because the new counts leave it at zero.
  ASSERT_EQ(armed.size(), 2u);
  EXPECT_EQ(armed[1].text, "● record armed: waiting for the first note");
  {
    // Destroying the sender ends the channel with no result sent, so the App then has to take the
    // end of a render that delivered nothing.
    auto gone = std::move(sender);
  }
  a.take_render_result();
}

TEST_F(ScreenTexts, DynamicRangeSetMeasuredOrOwn) {
  App& a = piano_at_docs();
  // Zero stands for no range set. The value then comes from the measurement, if there is one for
  // this sound, and stays dim; a range that was set shows in the normal text tone.
  a.sound().set_dynamics(0.0);
  a.natural_range().forget();
  EXPECT_EQ(dynamic_range_value(a).text, "own");
  EXPECT_EQ(dynamic_range_value(a).tone, Tone::Dim);
  // The measurement is kept together with the parameters it was made for, which is why a later
  // change of the sound brings back "own". The value rounds 41.6 to 42, while the tip keeps the
  // tenth.
  a.natural_range().keep(a.params_heard(), 41.6);
  EXPECT_EQ(dynamic_range_value(a).text, "42 dB");
  EXPECT_EQ(dynamic_range_value(a).tone, Tone::Dim);
  EXPECT_TRUE(dynamic_range_tip(a).ends_with("Now: the instrument's own, 41.6 dB.")) << dynamic_range_tip(a);
  a.sound().set_dynamics(30.0);
  EXPECT_EQ(dynamic_range_value(a).text, "30 dB");
  EXPECT_EQ(dynamic_range_value(a).tone, Tone::Text);
  // A measurement of another sound is not this one's.
  a.sound().set_dynamics(0.0);
  change_sound(a);
  EXPECT_EQ(dynamic_range_value(a).text, "own");
}

TEST_F(ScreenTexts, TopItemsStandAlone) {
  App& a = piano_at_docs();
  a.sound().set_preset_name("Warm");
  ASSERT_TRUE(a.osc_listener().server());  // the App listens from the start
  // The port has to be compared before the listener is stopped, as afterwards the item reads
  // "Off".
  EXPECT_EQ(top_items(a)[2].value, std::to_string(a.osc_listener().server()->port()));
  a.osc_listener().stop();
  auto items = top_items(a);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].label, "Preset");
  EXPECT_EQ(items[0].value, "Warm");
  EXPECT_EQ(items[0].action, ActionKind::PresetList);
  EXPECT_EQ(items[1].value, "None");
  EXPECT_EQ(items[1].action, ActionKind::MidiInput);
  EXPECT_EQ(items[2].value, "Off");
  EXPECT_EQ(items[2].action, ActionKind::OscNow);
  EXPECT_EQ(items[3].value, "No file");
  EXPECT_EQ(items[3].action, ActionKind::OpenMidiFile);
  // The star shows exactly while the sound differs from the preset.
  change_sound(a);
  EXPECT_EQ(top_items(a)[0].value, "Warm *");
  // The star depends on comparing the parameters, not on whether something was ever changed:
  // putting the preset's values back removes it.
  a.sound().set_params(a.sound().preset_params());
  EXPECT_EQ(top_items(a)[0].value, "Warm");
}

// Given a sample rate, piano_at_docs sets the App up with a host's output. The kind is asserted
// first, since the single item would otherwise say nothing about hosts.
TEST_F(ScreenTexts, TopItemsInAHostAreThePresetAlone) {
  App& a = piano_at_docs(48000);
  ASSERT_EQ(a.output().kind(), OutputKind::Host);
  const auto items = top_items(a);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].label, "Preset");
}

// The field gets what is left after the label and a gap of 6, between 70 and 200: 600 - 500 - 6 =
// 94, while 570 leaves only 64 and is raised to 70.
TEST(TopBar, FileFieldShrinksButNeverBelow70) {
  const std::tuple<float, float, float> cases[] = {
      {1000.0f, 500.0f, 200.0f}, {600.0f, 500.0f, 94.0f}, {570.0f, 500.0f, 70.0f}, {400.0f, 500.0f, 70.0f},
  };
  for (const auto& [limit, label, width] : cases) EXPECT_EQ(file_field_width(limit, label), width) << limit;
}

TEST(TopBar, DelayInWholeMilliseconds) {
  double d = 0.0;
  // Adding 0.005 three times need not give exactly 0.015 in binary, so the text must round;
  // cutting the fraction off could show 14 ms.
  for (int i = 0; i < 3; ++i) d += 0.005;
  EXPECT_EQ(delay_text(d), "15 ms");
  EXPECT_EQ(delay_text(0.02), "20 ms");
  EXPECT_EQ(output_name(OutputKind::Exclusive), "Exclusive");
  EXPECT_EQ(output_name(OutputKind::Silent), "Silent");
}

}  // namespace
