// The slots row: who is heard with solo, mute and a comparison, the summary and the sizes it
// steps down through, the light's fade, and against a real App the room button's presence, the
// box click and the MIDI out box in and out of a host.
#include <gtest/gtest.h>

#include "tessaline/live/gui/screen_parts.hpp"
#include "tessaline/live/gui/slot_look.hpp"
#include "tessaline/live/slots.hpp"
#include "tests/gui/body_frame.hpp"

namespace sorvane_test {
namespace {

using namespace tessaline::live::gui;
using tessaline::live::LayerSettings;

TEST(SlotLook, WhoIsHeard) {
  struct Case {
    const char* what;
    std::array<bool, 4> on, muted, soloed;
    bool other;
    std::array<bool, 4> audible;
  };
  const Case cases[] = {
      {"A alone", {1, 0, 0, 0}, {}, {}, false, {1, 0, 0, 0}},
      {"A and B, B soloed", {1, 1, 0, 0}, {}, {0, 1, 0, 0}, false, {0, 1, 0, 0}},
      {"a solo on a slot that is off counts for nothing", {1, 1, 0, 0}, {}, {0, 0, 1, 0}, false, {1, 1, 0, 0}},
      {"A muted", {1, 1, 0, 0}, {1, 0, 0, 0}, {}, false, {0, 1, 0, 0}},
      {"soloed and muted", {1, 1, 0, 0}, {0, 1, 0, 0}, {0, 1, 0, 0}, false, {0, 0, 0, 0}},
      {"the other side of a comparison", {1, 1, 0, 0}, {}, {}, true, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const SlotsHeard h{c.on, c.muted, c.soloed, c.other};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(h.audible(i), c.audible[i]) << c.what << ", slot " << i;
  }
}

TEST(SlotLook, TheSummary) {
  const LayerSettings plain = tessaline::live::kDefaultLayer;
  EXPECT_EQ(slot_summary(false, plain), "");
  EXPECT_EQ(slot_summary(true, plain), "0 dB");
  LayerSettings s = plain;
  s.level = -6;
  EXPECT_EQ(slot_summary(false, s), "-6 dB");
  s.level = 3;
  s.channels = 0x001D;
  s.octave = -1;
  s.delay = 20;
  EXPECT_EQ(slot_summary(true, s), "+3 dB, ch 1,3-5, -1 oct, +20 ms");
  s = plain;
  s.octave = 2;
  EXPECT_EQ(slot_summary(true, s), "0 dB, +2 oct");

  // A text 10 points wide per point of size.
  const auto width = [](float size) { return 10 * size; };
  EXPECT_EQ(summary_size(125, width), 12.5f);
  EXPECT_EQ(summary_size(124, width), 12.0f);
  EXPECT_EQ(summary_size(105, width), 10.5f);
  EXPECT_EQ(summary_size(104, width), 10.0f);
  EXPECT_EQ(summary_size(-4, width), 10.0f);
}

TEST(SlotLook, TheLightFadesWithinASixthOfASecond) {
  EXPECT_FLOAT_EQ(light_level(0, true), 1.0f);
  EXPECT_FLOAT_EQ(light_level(-1, true), 1.0f);
  EXPECT_FLOAT_EQ(light_level(0.075, true), 0.25f);
  EXPECT_FLOAT_EQ(light_level(0.075, false), 0.125f);
  EXPECT_FLOAT_EQ(light_level(0, false), 0.5f);
  EXPECT_FLOAT_EQ(light_level(0.15, true), 0.0f);
  EXPECT_FLOAT_EQ(light_level(3, true), 0.0f);
}

// The design canvas: boxes 354.5 wide from x 8, 362.5 apart, from y 176 to 238.
const ScreenFrame kScreen{.area = {0, 0, 1600, 992}, .x0 = 8, .right = 1592};

class SlotsRow : public BodyTest {
 protected:
  void SetUp() override {
    BodyTest::SetUp();
    piano();
  }
  void click(float x, float y, const ScreenFrame& s = kScreen) {
    body(at(x, y, true), [&](Gui& g) { slots_row(g, s); });
    body(at(x, y, false), [&](Gui& g) { slots_row(g, s); });
  }
  static float box_x(std::size_t i) { return 8 + 362.5f * static_cast<float>(i); }
};

TEST_F(SlotsRow, TheRoomButtonIsThereOnlyWithTwoSlotsOn) {
  click(box_x(0) + 139, 220);  // where A's room button would be: a click on the box
  EXPECT_EQ(the_app().layers().room(), 0u);
  the_app().toggle_layer(1);
  ASSERT_TRUE(the_app().layers().used(1));
  click(box_x(1) + 139, 220);
  EXPECT_EQ(the_app().layers().room(), 1u) << the_app().status();
}

TEST_F(SlotsRow, AClickOnABoxEditsItsSlotAndSettingsOpensItsBox) {
  the_app().toggle_layer(2);
  click(box_x(2) + 200, 190);
  EXPECT_EQ(the_app().layers().current(), 2u) << the_app().status();
  click(box_x(3) + 354.5f - 40, 220);  // D's Settings…
  ASSERT_TRUE(the_app().view().dialog().has_value());
  const auto* box = std::get_if<tessaline::live::LayerBox>(&*the_app().view().dialog());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->slot, 3u);
}

TEST_F(SlotsRow, InAHostTheBoxesFillTheWidthAndThereIsNoMidiOutBox) {
  const ScreenFrame host{
      .area = {0, 0, 1600, 938}, .x0 = 8, .right = 1592, .bz = 54, .capabilities = tessaline::live::kInHost};
  // Boxes 392 wide, 400 apart, from y 122: D's Settings… ends at 8 + 1200 + 392 - 10.
  click(8 + 1200 + 392 - 40, 166, host);
  ASSERT_TRUE(the_app().view().dialog().has_value());
  EXPECT_EQ(std::get_if<tessaline::live::LayerBox>(&*the_app().view().dialog())->slot, 3u);
}

}  // namespace
}  // namespace sorvane_test
