// The top bar and the status line drawn on the headless context: what each control runs when
// clicked, what a host leaves out, and the colours that carry meaning (MUTED, Off, new dropouts,
// a preset arrow that cannot be used).
#include <gtest/gtest.h>

#include <imgui.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "tessaline/live/gui/screen_colours.hpp"
#include "tessaline/live/gui/screen_parts.hpp"
#include "tessaline/live/gui/widgets.hpp"
#include "tessaline/osc/server.hpp"
#include "tests/gui/headless.hpp"

namespace {

using namespace tessaline::live;
using namespace tessaline::live::gui;

class ScreenTop : public sorvane_test::HeadlessGui {
 protected:
  // A stand-alone App on the piano's default sound, nothing said yet, one frame drawn (the
  // fonts are baked from then on).
  App& standalone() {
    piano_at_docs();
    App& a = the_app();
    frame();
    return a;
  }
  App& hosted() {
    piano_at_docs(48000);
    App& a = the_app();
    frame({}, 1600.0f, 938.0f);
    return a;
  }
  // A click of the primary button at (x, y) in points (the window is drawn at scale 1).
  void click(float x, float y, float h = 992.0f) {
    using tessaline::live::gui::PointerButton;
    frame({PointerMoved{x, y}}, 1600.0f, h);
    frame({PointerButton{0, true}}, 1600.0f, h);
    frame({PointerButton{0, false}}, 1600.0f, h);
  }
  void click(const Rect& r, float h = 992.0f) { click(r.centre_x(), r.centre_y(), h); }
  // A frame with the pointer off every control: fills show their resting colour.
  void away() { frame({tessaline::live::gui::PointerMoved{800.0f, 600.0f}}); }

  // Whether the last frame painted a vertex of `colour` inside `r`.
  static bool painted(const Rect& r, Colour colour) {
    const ImDrawData* data = ImGui::GetDrawData();
    if (!data) return false;
    const ImU32 want = colour.im();
    for (int l = 0; l < data->CmdListsCount; ++l) {
      const ImDrawList* list = data->CmdLists[l];
      for (const ImDrawVert& v : list->VtxBuffer)
        if (v.col == want && v.pos.x >= r.left && v.pos.x <= r.right && v.pos.y >= r.top && v.pos.y <= r.bottom)
          return true;
    }
    return false;
  }

  // The top bar's geometry at 1600 points (R = 1592, m = 17).
  static constexpr float kR = 1592.0f;
  static constexpr float kM = 17.0f;
  static Rect row(float left, float right) { return {left, kM - 11.0f, right, kM + 11.0f}; }
  // The Preset field: after the title (41 + its width + 22) and the label (+ 6).
  static Rect preset_field() {
    const float c = 41.0f + text_width("Sorvane", strong(15.0f)) + 22.0f;
    const float a = c + text_width("Preset", proportional(12.0f)) + 6.0f;
    return row(a, a + 170.0f);
  }
  static Rect midi_in_field() {
    const float c = preset_field().right + 66.0f;
    const float a = c + text_width("MIDI in", proportional(12.0f)) + 6.0f;
    return row(a, a + 140.0f);
  }
  static Rect osc_button() {
    const float c = midi_in_field().right + 14.0f;
    const float a = c + text_width("OSC", proportional(12.0f)) + 6.0f;
    return row(a, a + 50.0f);
  }
  static Rect delay_plus() {
    const float right = kR - 162.0f - 6.0f - text_width("Output", proportional(12.0f)) - 14.0f;
    return row(right - 22.0f, right);
  }
  static Rect delay_minus() { return row(delay_plus().left - 82.0f, delay_plus().left - 60.0f); }
  // The status line (s = 50): the buttons after the counters at x1 = 8 + 648.
  static Rect status_button(float from, float to) { return {656.0f + from, 40.0f, 656.0f + to, 60.0f}; }
};

bool list_open(const App& a, ListPurpose purpose) {
  const auto* box = a.view().box_as<ListBox>();
  return box && box->purpose == purpose;
}

TEST_F(ScreenTop, EachFieldOfTheTopBarOpensItsList) {
  App& a = standalone();
  const std::pair<Rect, ListPurpose> fields[] = {
      {preset_field(), ListPurpose::Presets},
      {midi_in_field(), ListPurpose::MidiInput},
      {row(kR - 162.0f, kR - 66.0f), ListPurpose::SoundOutput},
  };
  for (const auto& [rect, purpose] : fields) {
    click(rect);
    EXPECT_TRUE(list_open(a, purpose)) << "field at x " << rect.left;
    a.view().close();
    frame();
  }
  // The File field begins 14 after OSC, past its label.
  const float c = osc_button().right + 14.0f;
  const float file_left = c + text_width("File", proportional(12.0f)) + 6.0f;
  click(row(file_left, file_left + 70.0f));
  EXPECT_TRUE(list_open(a, ListPurpose::MidiFile));
}

TEST_F(ScreenTop, FineAndTheDelayButtons) {
  App& a = standalone();
  const Rect fine = row(kR - 52.0f, kR);
  click(fine);
  EXPECT_TRUE(a.view().fine());
  away();
  EXPECT_TRUE(painted(fine, palette::blue));
  click(fine);
  EXPECT_FALSE(a.view().fine());
  const double before = a.output().delay();
  click(delay_plus());
  EXPECT_NEAR(a.output().delay(), before + 0.005, 1e-9);
  click(delay_plus());
  click(delay_plus());
  EXPECT_NEAR(a.output().delay(), before + 0.015, 1e-9);
  click(delay_minus());
  EXPECT_NEAR(a.output().delay(), before + 0.010, 1e-9);
}

TEST_F(ScreenTop, OscOffIsGoldAndAClickListens) {
  App& a = standalone();
  a.osc_listener().stop();
  a.osc_listener().set_port(0);
  frame();
  EXPECT_TRUE(painted(osc_button(), palette::gold));
  click(osc_button());
  ASSERT_TRUE(a.osc_listener().server()) << a.status();
  frame();
  EXPECT_FALSE(painted(osc_button(), palette::gold));
}

TEST_F(ScreenTop, APresetArrowThatCannotBeUsedIsGreyAndIgnoresClicks) {
  App& a = standalone();
  a.preset_shown().recheck_steps();
  const Rect previous = row(preset_field().right + 4.0f, preset_field().right + 26.0f);
  frame();
  if (a.preset_shown().has_previous()) GTEST_SKIP() << "the default preset has one before it";
  EXPECT_TRUE(painted(previous, colours::disabled));
  const std::string name = a.sound().preset_name();
  click(previous);
  EXPECT_EQ(a.sound().preset_name(), name);
  EXPECT_FALSE(a.view().dialog());
}

TEST_F(ScreenTop, InAHostTheTopBarIsTitlePresetAndFine) {
  App& a = hosted();
  constexpr float h = 938.0f;
  const double delay = a.output().delay();
  // Where the stand-alone bar has MIDI in, Output and the delay, a host has nothing.
  for (const Rect& r : {midi_in_field(), row(kR - 162.0f, kR - 66.0f), delay_plus(), delay_minus()}) {
    click(r, h);
    EXPECT_FALSE(a.view().dialog()) << "something opened at x " << r.left;
  }
  EXPECT_EQ(a.output().delay(), delay);
  click(preset_field(), h);
  EXPECT_TRUE(list_open(a, ListPurpose::Presets));
  a.view().close();
  click(row(kR - 52.0f, kR), h);
  EXPECT_TRUE(a.view().fine());
}

TEST_F(ScreenTop, MuteClickedShowsMutedInRed) {
  App& a = standalone();
  const Rect mute = status_button(64.0f, 128.0f);
  EXPECT_FALSE(painted(mute, colours::red));
  click(mute);
  EXPECT_TRUE(a.output().muted());
  away();
  EXPECT_TRUE(painted(mute, colours::red));
  EXPECT_TRUE(painted(mute, palette::white));
  click(mute);
  EXPECT_FALSE(a.output().muted());
}

// A quick click seen between two frames (press, release, the pointer gone on) is the button's
// wherever the pointer came to rest, and the frame after it comes at once.
TEST_F(ScreenTop, AClickAndAMoveAwayWithinOneFrameIsTheButtonsClick) {
  using tessaline::live::gui::PointerButton;
  App& a = standalone();
  const Rect mute = status_button(64.0f, 128.0f);
  frame({PointerMoved{mute.centre_x(), mute.centre_y()}});
  frame();  // at rest on the button
  const auto after = frame({PointerButton{0, true}, PointerButton{0, false}, PointerMoved{800.0f, 600.0f}});
  EXPECT_LE(after.count(), 33) << "the release waits for the idle repaint";
  frame();
  EXPECT_TRUE(a.output().muted());
  frame();
  EXPECT_TRUE(painted(mute, colours::red));
  // The pointer did go on: the next click there is not the button's.
  frame({PointerButton{0, true}, PointerButton{0, false}});
  frame();
  EXPECT_TRUE(a.output().muted());
  // Moved onto the button and clicked within one frame: the press is where the pointer went.
  frame({PointerMoved{mute.centre_x(), mute.centre_y()}, PointerButton{0, true}, PointerButton{0, false}});
  frame();
  EXPECT_FALSE(a.output().muted());
}

TEST_F(ScreenTop, VolumeButtonsStepOneDecibel) {
  App& a = standalone();
  const float before = a.output().volume_db();
  click(status_button(32.0f, 58.0f));
  EXPECT_FLOAT_EQ(a.output().volume_db(), before + 1.0f);
  click(status_button(0.0f, 26.0f));
  click(status_button(0.0f, 26.0f));
  EXPECT_FLOAT_EQ(a.output().volume_db(), before - 1.0f);
}

TEST_F(ScreenTop, NewDropoutsAreRedAndAClickSetsThemBack) {
  App& a = standalone();
  a.player()->stats()->underruns.fetch_add(3);
  frame();
  const float value_left = 8.0f + 4.0f + 196.0f + 96.0f + text_width("dropouts", proportional(12.0f)) + 6.0f;
  const Rect value{value_left, 44.0f, value_left + 10.0f, 56.0f};
  EXPECT_TRUE(painted(value, colours::alert_red));
  click(value);
  EXPECT_EQ(a.meters().dropouts_at_reset(), a.player()->stats()->dropouts());
  frame();
  EXPECT_FALSE(painted(value, colours::alert_red));
}

// `level` on both meters and as both held peaks: a reading after one that is no number is shown
// as it came, and one more than 1.5 s after the last takes the held peak's place.
void show(Meters& meters, float level, Instant& at) {
  for (const float reading : {std::numeric_limits<float>::quiet_NaN(), level}) {
    at += std::chrono::seconds(2);
    meters.take({.left = reading, .right = reading}, at);
  }
}

// The status group alone, drawn into a window of its own on the headless context (the App's
// tick would overwrite the meters otherwise).
TEST_F(ScreenTop, MetersWithLevelsThatAreNoNumberDrawAsSilence) {
  standalone();
  Gui& g = gui();
  Instant at = g.app->services().now();
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  for (const float bad : {kNaN, std::numeric_limits<float>::infinity(), -1.0f}) {
    show(g.app->meters(), bad, at);
    ASSERT_EQ(std::bit_cast<std::uint32_t>(g.app->meters().levels()[1]), std::bit_cast<std::uint32_t>(bad));
    ASSERT_EQ(std::bit_cast<std::uint32_t>(g.app->meters().peaks()[0]), std::bit_cast<std::uint32_t>(bad));
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1600, 992));
    ImGui::Begin("status alone", nullptr, ImGuiWindowFlags_NoDecoration);
    status_group(g, screen_frame({0, 0, 1600, 992}, tessaline::live::Capabilities{}));
    ImGui::End();
    ImGui::Render();
    const float e = kR - 498.0f;
    const Rect tracks{e, 40.0f, e + 440.0f, 80.0f};
    EXPECT_FALSE(painted(tracks, palette::mark_green)) << bad;
    EXPECT_FALSE(painted(tracks, colours::red)) << bad;
    EXPECT_FALSE(painted(tracks, palette::text)) << bad << ": a peak marker";
    EXPECT_TRUE(painted(tracks, colours::bar)) << bad;
  }
  // A full-scale level fills the track to its end, red at the top.
  show(g.app->meters(), 1.0f, at);
  ImGui::NewFrame();
  ImGui::Begin("status alone", nullptr, ImGuiWindowFlags_NoDecoration);
  status_group(g, screen_frame({0, 0, 1600, 992}, tessaline::live::Capabilities{}));
  ImGui::End();
  ImGui::Render();
  const float e = kR - 498.0f;
  EXPECT_TRUE(painted({e + 420.0f, 44.0f, e + 440.0f, 56.0f}, colours::red));
  EXPECT_TRUE(painted({e, 44.0f, e + 300.0f, 56.0f}, palette::mark_green));
}

// The whole road of the chord: the key event of a frame, the frame loop's key value, the table.
TEST_F(ScreenTop, CtrlCPressedInAFrameAsksOverUnsavedEdits) {
  App& a = standalone();
  ASSERT_TRUE(a.sound().set_param("hardness", a.sound().params().get("hardness") == 0.5 ? 0.6 : 0.5));
  KeyEvent ctrl_c;
  ctrl_c.name = KeyName::Letter;
  ctrl_c.letter = 'C';
  ctrl_c.modifiers = kCtrl;
  frame({ctrl_c}, 1600.0f, 992.0f, kCtrl);
  EXPECT_FALSE(a.view().quit_asked());
  ASSERT_TRUE(a.view().dialog());
  EXPECT_TRUE(std::holds_alternative<QuestionBox>(*a.view().dialog()));
}

}  // namespace
