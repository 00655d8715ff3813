// The slot box's keys on every row, All against single channels, the limits' repeated messages,
// on a headless context against a real App.
#include <gtest/gtest.h>

#include "tessaline/live/slots.hpp"
#include "tests/gui/dialog_fixture.hpp"

namespace sorvane_test {
namespace {

using namespace tessaline::live;
using namespace tessaline::live::gui;

// Drives the slot box on a real App, by keys where the cursor matters and by EditLayer actions
// where many steps are needed. Each edit lands in the slot's settings, and the tests read it back
// there and in the status line, which puts the result in words. The tests share the box's own
// state: row and column are the cursor, slot is the one edited. slot_box reads that state and
// needs an open LayerBox, since it dereferences the box and std::get throws on another kind.
LayerBox& slot_box(App& a) { return std::get<LayerBox>(*a.view().box()); }

TEST_F(DialogGui, TheSlotBoxKeysMoveTheCursorAndEditTheRowUnderIt) {
  piano_at_docs();
  App& a = the_app();
  a.view().open(LayerBox{.slot = 1});
  key(Key::of(KeyKind::Down));
  ASSERT_EQ(slot_box(a).row, 1u);
  key(Key::of(KeyKind::Left));  // level -1 dB
  EXPECT_EQ(a.layers().settings(1).level, -1.0f);
  EXPECT_EQ(a.status(), "Slot B is at -1 dB in the mix.");
  key(Key::of(KeyKind::Down));
  key(Key::of(KeyKind::Right));  // octave up
  EXPECT_EQ(a.layers().settings(1).octave, 1);
  EXPECT_EQ(a.status(), "Slot B plays 1 octave up.");
  key(Key::of(KeyKind::Down));
  key(Key::of(KeyKind::Right));  // delay +5 ms
  EXPECT_EQ(a.layers().settings(1).delay, 5.0f);
  key(Key::ch(U' '));  // Space on rows 1 to 3 does nothing
  EXPECT_TRUE(a.view().dialog().has_value());
  key(Key::of(KeyKind::Down));
  key(Key::of(KeyKind::Down));  // row 5: channels 1 to 8
  key(Key::of(KeyKind::Right));
  key(Key::of(KeyKind::Right));
  // The column counts from 0, so two steps right stand on channel 3, which is bit 2 of the mask.
  EXPECT_EQ(slot_box(a).column, 2u);
  key(Key::of(KeyKind::Enter));  // from all channels, only channel 3
  EXPECT_EQ(a.layers().settings(1).channels, 1u << 2);
  EXPECT_EQ(a.status(), "Slot B listens to channel 3.");
  key(Key::of(KeyKind::Down));
  key(Key::ch(U' '));  // row 6: channel 11 too
  // Going down keeps column 2. Row 6 starts at channel 9, so the cursor is on channel 11, bit 10,
  // and Space adds it to channel 3.
  EXPECT_EQ(a.layers().settings(1).channels, (1u << 2) | (1u << 10));
  key(Key::of(KeyKind::Up));
  key(Key::of(KeyKind::Up));
  key(Key::of(KeyKind::Enter));  // row 4: all channels
  EXPECT_EQ(a.layers().settings(1).channels, kAllChannels);
  key(Key::ch(U'3'));  // another slot, the cursor kept
  EXPECT_EQ(slot_box(a).slot, 2u);
  EXPECT_EQ(slot_box(a).row, 4u);
  key(Key::of(KeyKind::Up));
  key(Key::of(KeyKind::Enter));  // Enter on rows 1 to 3 closes
  EXPECT_FALSE(a.view().dialog().has_value());
  // Each key closes the box, so every round opens a new one.
  for (const Key k : {Key::ch(U'k'), Key::ch(U'q'), Key::of(KeyKind::Escape)}) {
    a.view().open(LayerBox{});
    key(k);
    EXPECT_FALSE(a.view().dialog().has_value());
  }
}

// The limits run one after another on the same slot. The second therefore starts from -40 dB and
// needs 52 steps to reach +12; 70 go well past it.
TEST_F(DialogGui, TheOnlySlotSoundingStaysOnAndLimitsRepeatTheirMessage) {
  piano_at_docs();
  App& a = the_app();
  a.view().open(LayerBox{.slot = 0});
  key(Key::ch(U'l'));
  EXPECT_TRUE(a.layers().used(0));
  EXPECT_EQ(a.status(), "Slot A is the only one sounding, so it stays on. Turn another on first.");
  const struct {
    std::uint8_t row;
    int amount;
    int times;
    const char* said;
  } limits[] = {
      {1, -1, 60, "Slot A is at -40 dB in the mix."},
      {1, 1, 70, "Slot A is at +12 dB in the mix."},
      {2, -1, 5, "Slot A plays 3 octaves down."},
      {3, -1, 3, "Slot A plays without delay."},
  };
  for (const auto& l : limits) {
    for (int i = 0; i < l.times; ++i) a.run_action(Action{.kind = ActionKind::EditLayer, .byte = l.row,
                                                          .value = static_cast<std::int8_t>(l.amount)});
    EXPECT_EQ(a.status(), l.said);
    // With the line emptied first, the same text can only come from the step at the limit, not
    // from the one before it.
    a.status_line().clear();
    a.run_action(Action{.kind = ActionKind::EditLayer, .byte = l.row, .value = static_cast<std::int8_t>(l.amount)});
    EXPECT_EQ(a.status(), l.said) << "at the limit again";
  }
}

TEST_F(DialogGui, TickingChannelsOneByOneEndsWithAll) {
  piano_at_docs();
  App& a = the_app();
  a.view().open(LayerBox{.slot = 0});
  settle();
  const std::string shown = logged_frame();
  // The line break added to each text makes it match only at the end of a logged line, so "+0" is
  // not found in "+0 dB".
  for (const char* t : {"Sounds", "Level", "+0 dB", "Octave", "+0", "Delay", "0 ms", "MIDI channels",
                        "What is on is what you hear; two or more on are layers.", "Its level in the mix.",
                        "Its notes moved up or down by octaves.", "It plays everything this much later.",
                        "Or tick the channels it listens to, pedals too.", "Close",
                        "Every change is heard at once · 1 to 4: another slot · Esc: close"})
    EXPECT_NE(shown.find(std::string(t) + "\n"), std::string::npos) << t;
  // Here the value is the channel counted from 0, up to 15, under the one row number 5. The mask
  // goes 0x0001, 0x0003, 0x0007 and so on to 0xFFFF.
  for (int c = 0; c < 16; ++c) a.run_action(Action{.kind = ActionKind::EditLayer, .byte = 5,
                                                   .value = static_cast<std::int8_t>(c == 0 ? 0 : c)});
  // From all: only channel 1; then 2 to 16 added one by one: all again.
  EXPECT_EQ(a.layers().settings(0).channels, kAllChannels);
  EXPECT_EQ(a.status(), "Slot A listens to all channels.");
}

}  // namespace
}  // namespace sorvane_test
