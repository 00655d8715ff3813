// The four slots on the application state: switching, turning on and off, solo and mute, the
// layer settings and the room, each checked by the changes the layer mix receives, in order.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/app/slots_fixture.hpp"

namespace {

using namespace tessaline::live;
using sorvane_test::Sent;
using sorvane_test::operator+;
using Slots = sorvane_test::SlotsTest;

TEST_F(Slots, SwitchingToTheCurrentSlotChangesNothing) {
  App& a = begin();
  // A marker text: if it is still there after the call, no message was given.
  a.status_line().tell("before");
  EXPECT_FALSE(a.switch_slot(0));
  EXPECT_EQ(a.status(), "before");
  EXPECT_TRUE(take_sent().empty());
}

TEST_F(Slots, WithOneSlotPlayingTheSoundFollowsTheEditedSlot) {
  // The engine of slot A can be handed to B when both have the same sound and level and A is not
  // being built; in the other cases B needs a build of its own. Muting B does not stand in the
  // way, as it changes what is heard and not the engine.
  struct Case {
    const char* what;
    bool other_sound;
    bool other_level;
    bool a_building;
    bool b_muted;
    bool moves;
    const char* status;
  };
  const Case cases[] = {
      {"same sound and settings", false, false, false, false, true, "Slot B."},
      {"another sound", true, false, false, false, false, "Slot B."},
      {"another level", false, true, false, false, false, "Slot B."},
      {"A still building", false, false, true, false, false, "Slot B."},
      {"B muted", false, false, false, true, true, "Slot B (muted)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    App& a = begin();
    const Params a_params = a.sound().params();
    // Gives slot A one undo step, so that the checks below can tell whose history is whose: it
    // must go with A's entry, and B must start with an empty stack.
    a.sound().push_undo();
    if (c.other_sound) sorvane_test::change_slot(a.layers(), 1, [&](Slot& e) { e.params = varied(33.0); });
    if (c.other_level) sorvane_test::change_settings(a.layers(), 1, [&](LayerSettings& l) { l.level = -6.0f; });
    if (c.a_building) a.start_build_slot(0);
    if (c.b_muted) a.layers().mute(1, true);
    (void)take_sent();
    EXPECT_TRUE(a.switch_slot(1));
    EXPECT_EQ(a.layers().current(), 1u);
    EXPECT_EQ(a.layers().used(), (std::array<bool, 4>{false, true, false, false}));
    EXPECT_EQ(a.status(), c.status);
    // The live state went into slot A's entry, undo history and all.
    EXPECT_EQ(a.layers().slot(0).params, a_params);
    EXPECT_EQ(a.layers().slot(0).undo.size(), 1u);
    EXPECT_TRUE(a.sound().undo().empty());
    // Moving and building exclude each other: B either takes over A's engine or gets a new one.
    EXPECT_EQ(building(a, 1), !c.moves);
    const Sent moved = c.moves ? Sent{"move 0 1"} : Sent{};
    // The digits stand for the layers in order, 1 for silent and 0 for heard. "10111" leaves B
    // alone audible; with B muted it is "11111". The move has to come before these marks.
    EXPECT_EQ(take_sent(), moved + audible(c.b_muted ? "11111" : "10111", "rooms 0 0"));
    again();
  }
}

TEST_F(Slots, WithSeveralSlotsPlayingSwitchingOnlyChangesTheEditedSlot) {
  App& a = begin();
  sorvane_test::use_slots(a.layers(), {true, false, true, false});
  // The result tells whether the slots that sound have changed, not whether the edited one did.
  // With A and C on it is false, though the editing does go to B.
  EXPECT_FALSE(a.switch_slot(1));
  EXPECT_EQ(a.status(), "Editing slot B. It is off: On in its box turns it on.");
  EXPECT_FALSE(a.switch_slot(2));
  EXPECT_EQ(a.status(), "Editing slot C.");
  EXPECT_EQ(a.layers().used(), (std::array<bool, 4>{true, false, true, false}));
  EXPECT_TRUE(take_sent().empty());
  EXPECT_FALSE(a.layers().building());
}

TEST_F(Slots, TurningASlotOnBuildsItAndSharesTheRoom) {
  App& a = begin();
  sorvane_test::change_slot(a.layers(), 1, [&](Slot& e) { e.preset_name = "Brass"; });
  a.toggle_layer(1);
  EXPECT_EQ(a.status(), "Slot B is on (Brass). Sounding now: A + B.");
  EXPECT_TRUE(a.status_line().kept());
  EXPECT_TRUE(building(a, 1));
  // The first number after rooms is a mask of the slots that are on, 1 for A and 2 for B, so 3.
  // The second is the slot whose room is used. With a single slot on, both are 0, as there is
  // nothing to share.
  EXPECT_EQ(take_sent(), audible("00111", "rooms 3 0"));
  EXPECT_EQ(a.layers().room_sent(), a.layers().used());
}

TEST_F(Slots, TurningASlotOffRetiresItAndMayHandTheEditingOn) {
  struct Case {
    std::array<bool, 4> on;
    std::size_t off;
    std::size_t current_after;
    const char* status;
    Sent sent;
  };
  // With B the only one left, the editing goes to it. With B and C left there is no single heir,
  // so A stays the edited slot although it is off; the mask is then 2 + 4 = 6 and the room is B's.
  // The last case refuses, because some slot must stay on.
  const Case cases[] = {
      {{true, true, false, false}, 0, 1, "Slot A is off. Editing slot B, the one that sounds.",
       Sent{"retire 0 release", "retire 2 release", "retire 3 release", "retire 4 release", "rooms 0 0"} +
           audible("10111", "rooms 0 0")},
      {{true, true, true, false}, 0, 0, "Slot A is off.",
       Sent{"retire 0 release", "retire 3 release", "retire 4 release", "rooms 6 1"} + audible("10011", "rooms 6 1")},
      {{true, false, false, false}, 0, 0, "Slot A is the only one sounding, so it stays on. Turn another on first.",
       Sent{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    App& a = begin();
    sorvane_test::use_slots(a.layers(), c.on);
    // use_slots() sets up the state directly. Marking the room as sent then makes it look as if
    // these slots had been turned on in the usual way, so that what is recorded later comes from
    // the toggle.
    a.layers().mark_room_sent();
    sorvane_test::change_slot(a.layers(), 1, [&](Slot& e) { e.preset_name = "Brass"; });
    a.toggle_layer(c.off);
    EXPECT_EQ(a.status(), c.status);
    EXPECT_EQ(a.layers().current(), c.current_after);
    EXPECT_EQ(take_sent(), c.sent);
    if (c.current_after == 1) {
      // Handing the editing on also brings B's entry into the live sound, not just its index; the
      // name given above shows it.
      EXPECT_EQ(a.sound().preset_name(), "Brass");
    }
    EXPECT_TRUE(std::ranges::count(a.layers().used(), true) >= 1);
    again();
  }
}

TEST_F(Slots, SoloAndMuteTellWhatIsHeard) {
  struct Case {
    std::array<bool, 4> on;
    std::array<bool, 4> muted;
    std::array<bool, 4> solo;
    std::size_t slot;
    bool is_solo;
    const char* status;
    const char* silent;
  };
  // A list in braces that is shorter than four leaves the remaining slots false, so {false, true}
  // solos B alone. In the third case C is soloed while off, which silences nobody: A goes on
  // sounding.
  const Case cases[] = {
      {{true, true, false, false}, {}, {}, 1, true, "Slot B is solo. Heard now: B.", "10111"},
      {{true, true, false, false}, {}, {false, true}, 1, true, "Slot B is no longer solo. Heard now: A + B.", "00111"},
      // A solo counts only on a slot that is on.
      {{true, false, false, false}, {}, {}, 2, true, "Slot C is solo (it is off). Heard now: A.", "01111"},
      {{true, false, false, false}, {}, {}, 0, false, "Slot A is muted. Heard now: nothing.", "11111"},
      // Muting a soloed slot takes its solo away.
      {{true, true, false, false}, {}, {true}, 0, false, "Slot A is muted. Heard now: B.", "10111"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    App& a = begin();
    sorvane_test::use_slots(a.layers(), c.on);
    a.layers().mark_room_sent();
    sorvane_test::mute_slots(a.layers(), c.muted);
    sorvane_test::solo_slots(a.layers(), c.solo);
    a.solo_or_mute(c.slot, c.is_solo);
    EXPECT_EQ(a.status(), c.status);
    // No slot may be muted and soloed at once; whichever call comes last clears the other flag.
    EXPECT_FALSE(a.layers().muted(c.slot) && a.layers().soloed(c.slot));
    Sent sent = take_sent();
    // Five marks, one for each layer, and the room message after them.
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_TRUE(sent.back().starts_with("rooms "));
    sent.pop_back();
    // audible() adds a room entry of its own at the end. It is taken off here as it was from the
    // recorded list, so that the marks alone are compared.
    Sent marks = audible(c.silent, "");
    marks.pop_back();
    EXPECT_EQ(sent, marks);
    again();
  }
}

TEST_F(Slots, TheLayerBoxEditsItsSlotsSettingsWithinTheirRanges) {
  struct Case {
    std::uint8_t kind;
    std::int8_t amount;
    LayerSettings before;
    LayerSettings after;
    const char* status;
  };
  // No level change, no octave, no delay and all sixteen channel bits set.
  const LayerSettings all{.channels = 0xFFFF};
  // Kind 1 moves the level by 1 dB between -40 and 12, kind 2 the octave, kind 3 the delay by 5 ms
  // up to 250, so 60 steps ask for 300 and get 250. Kind 4 listens to all channels. For kind 5 the
  // amount is a channel counted from 0 and wrapped at 16: 17 means bit 1, and 0x0001 becomes
  // 0x0003. From all channels it picks just that one, and taking away the last one returns to all.
  const Case cases[] = {
      {1, 1, {.level = 12.0f, .channels = 0xFFFF}, {.level = 12.0f, .channels = 0xFFFF}, "Slot A is at +12 dB in the mix."},
      {1, -1, {.level = -40.0f, .channels = 0xFFFF}, {.level = -40.0f, .channels = 0xFFFF}, "Slot A is at -40 dB in the mix."},
      {1, -3, all, {.level = -3.0f, .channels = 0xFFFF}, "Slot A is at -3 dB in the mix."},
      {2, -1, {.channels = 0xFFFF, .octave = -3}, {.channels = 0xFFFF, .octave = -3}, "Slot A plays 3 octaves down."},
      {2, 1, all, {.channels = 0xFFFF, .octave = 1}, "Slot A plays 1 octave up."},
      {2, -1, {.channels = 0xFFFF, .octave = 1}, all, "Slot A plays at pitch."},
      {3, 2, all, {.delay = 10.0f, .channels = 0xFFFF}, "Slot A plays everything 10 ms later."},
      {3, 60, all, {.delay = 250.0f, .channels = 0xFFFF}, "Slot A plays everything 250 ms later."},
      {3, -1, {.delay = 5.0f, .channels = 0xFFFF}, all, "Slot A plays without delay."},
      {4, 0, {.channels = 0x0003}, all, "Slot A listens to all channels."},
      {5, 0, all, {.channels = 0x0001}, "Slot A listens to channel 1."},
      {5, 0, {.channels = 0x0001}, all, "Slot A listens to all channels."},
      {5, 17, {.channels = 0x0001}, {.channels = 0x0003}, "Slot A listens to channels 1,2."},
      {5, 2, {.channels = 0x000B}, {.channels = 0x000F}, "Slot A listens to channels 1-4."},
      {5, 15, {.channels = 0x7FFF}, all, "Slot A listens to all channels."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    App& a = begin();
    a.layers().set_settings(0, c.before);
    // Set beforehand to show that any of these edits clears it, including those that meet a limit
    // and leave the value alone.
    a.layers().set_layered(true);
    // layer_edit() takes its slot from the open box, not from the slot being edited.
    a.view().open(LayerBox{.slot = 0});
    a.layer_edit(c.kind, c.amount);
    EXPECT_EQ(a.status(), c.status);
    EXPECT_EQ(a.layers().settings(0), c.after);
    EXPECT_FALSE(a.layers().layered());
    // The mix is sent at a limit too, where the settings are the same as before.
    EXPECT_EQ(take_sent(), Sent{"mix 0"});
    again();
  }
}

TEST_F(Slots, TheLayerBoxTurnsOnClosesAndWithoutItNothingHappens) {
  App& a = begin();
  a.status_line().tell("before");
  // With no box open there is no slot to work on, so neither a message nor a change may follow.
  a.layer_edit(1, 1);
  EXPECT_EQ(a.status(), "before");
  EXPECT_TRUE(take_sent().empty());
  a.view().open(LayerBox{.slot = 2});
  // Kind 0 turns on the slot of the box, C, while A stays the edited one. Kind 6, further down,
  // closes the box.
  a.layer_edit(0, 0);
  EXPECT_TRUE(a.layers().used(2));
  EXPECT_EQ(a.status(), "Slot C is on (Horn Section). Sounding now: A + C.");
  a.layer_edit(6, 0);
  EXPECT_FALSE(a.view().dialog());
}

TEST_F(Slots, TheRoomIsChosenOnceTwoSlotsPlayAndKeptWhileItStaysOn) {
  App& a = begin();
  a.use_room(0);
  EXPECT_EQ(a.status(), "Slot A's room is used once it is on with another slot.");
  EXPECT_EQ(a.layers().room(), 0u);
  EXPECT_TRUE(take_sent().empty());
  sorvane_test::use_slots(a.layers(), {true, false, true, false});
  a.layers().mark_room_sent();  // as turning C on sent it
  a.use_room(2);
  EXPECT_EQ(a.status(), "The layers play in slot C's room.");
  // A is 1 and C is 4 in the mask, which makes 5; the room is slot 2. Turning on B adds 2 and
  // gives 7, and taking C away leaves 3.
  EXPECT_EQ(take_sent(), Sent{"rooms 5 2"});
  // C stays the room while it is on; once it is off the room follows the edited slot.
  a.layers().use(1, true);
  a.push_room();
  EXPECT_EQ(take_sent(), Sent{"rooms 7 2"});
  a.layers().use(2, false);
  a.push_room();
  EXPECT_EQ(take_sent(), Sent{"rooms 3 0"});
}

TEST_F(Slots, ALandedEngineIsInstalledThenTheSlotsAreSynced) {
  App& a = start();
  (void)take_sent();
  a.toggle_layer(3);
  ASSERT_TRUE(tick_until([&] { return !a.layers().building(); }));
  const Sent sent = take_sent();
  // The new engine has to be in place before the rest is synced to it. Layers 1, 2 and 4 are not
  // in use and are retired; 0 and 3 stay, and their mask is 1 + 8 = 9.
  const Sent tail{"install 3 heard", "retire 1 release", "retire 2 release", "retire 4 release", "rooms 9 0"};
  // Guards the subtraction below, which would reach before the start of a shorter list. Only the
  // end is compared, because turning the slot on has already sent messages of its own.
  ASSERT_GE(sent.size(), tail.size());
  EXPECT_EQ(Sent(sent.end() - static_cast<std::ptrdiff_t>(tail.size()), sent.end()), tail);
}

TEST_F(Slots, CopyingAndTheDefaultSound) {
  App& a = begin();
  a.sound().set_params(varied(44.0));
  a.sound().set_preset_name("Mine");
  a.sound().push_undo();
  // Copying a slot onto itself starts no build.
  a.copy_to_slot(0);
  EXPECT_FALSE(a.layers().building());
  a.copy_to_slot(2);
  EXPECT_EQ(a.status(), "Slot A copied to C.");
  EXPECT_EQ(a.layers().slot(2).params, a.sound().params());
  EXPECT_EQ(a.layers().slot(2).preset_name, "Mine");
  // The sound and its name are copied, the undo history is not: those steps belong to slot A.
  EXPECT_TRUE(a.layers().slot(2).undo.empty());
  EXPECT_FALSE(building(a, 2)) << "an off slot is built once it is turned on";
  a.layers().use(1, true);
  a.copy_to_slot(1);
  // B is on, so its new sound is needed at once and the build starts with the copy.
  EXPECT_TRUE(building(a, 1));

  // Puts the start preset back into C, with parameters equal to the preset's, so the slot also
  // counts as unchanged.
  a.vacate(2);
  EXPECT_EQ(a.layers().slot(2).preset_name, "Horn Section");
  EXPECT_EQ(a.layers().slot(2).params, a.layers().slot(2).preset_params);
  EXPECT_NE(a.layers().slot(2).params, a.sound().params());
  EXPECT_FALSE(a.layers().used(2));
  // B's build has been started but not landed, as no tick ran, so the layer mix has heard nothing.
  EXPECT_TRUE(take_sent().empty());
}

TEST_F(Slots, ASlotHasChangedByAValueOrByACurveOnAnySlot) {
  App& a = begin();
  const double v = a.sound().params().get("variation");
  struct Case {
    const char* what;
    std::function<void(Params&)> change;
    bool changed;
  };
  // The steps lie on both sides of the tolerance: 5e-10 is no change, 1e-6 is one. NaN needs care,
  // since comparing it with anything is false and a plain test for a difference above 1e-9 would
  // miss it.
  const Case cases[] = {
      {"nothing", [](Params&) {}, false},
      {"within 1e-9", [&](Params& p) { p.values[*Params::index("variation")] = v + 5e-10; }, false},
      {"a value", [&](Params& p) { p.values[*Params::index("variation")] = v + 1e-6; }, true},
      {"a NaN", [](Params& p) { p.values[*Params::index("variation")] = std::numeric_limits<double>::quiet_NaN(); }, true},
      {"a curve", [](Params& p) { ASSERT_TRUE(p.set_curve("hardness", {0.1, 0, 0, 0, 0, 0, 0, 0})); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts each round from the preset, or the NaN or the moved value of the case before would
    // carry over.
    a.sound().set_params(a.sound().preset_params());
    Params changed = a.sound().params();
    c.change(changed);
    a.sound().set_params(changed);
    EXPECT_EQ(a.slot_changed(0), c.changed);
    // The same change is made in the entry of a slot that is not edited. The current slot is
    // judged by the live sound and the others by their entries, and both ways have to agree.
    sorvane_test::change_slot(a.layers(), 1, [&](Slot& e) {
      e.params = e.preset_params;
      c.change(e.params);
    });
    EXPECT_EQ(a.slot_changed(1), c.changed) << "a slot that is not the current one";
  }
}

TEST_F(Slots, HeardLayersAddTheRoomSlotOnlyForItsRoom) {
  App& a = begin();
  sorvane_test::change_slot(a.layers(), 2, [&](Slot& e) { e.params = varied(55.0); });
  sorvane_test::use_slots(a.layers(), {true, false, true, false});
  sorvane_test::change_settings(a.layers(), 2, [&](LayerSettings& l) { l.level = -5.0f; });
  HeardLayers h = a.heard_layers();
  ASSERT_EQ(h.layers.size(), 2u);
  EXPECT_EQ(h.layers[1].slot, 2u);
  EXPECT_EQ(h.layers[1].params, a.layers().slot(2).params);
  EXPECT_FLOAT_EQ(h.layers[1].settings.level, -5.0f);
  // A and C are on: 1 + 4.
  EXPECT_EQ(h.room_mask, 5u);
  EXPECT_FALSE(h.room_only);
  a.layers().choose_room(2);
  // A muted slot would drop out of the list, but C also provides the room. It stays in with
  // room_only set, so the room keeps its parameters while C's own sound is left out.
  a.layers().mute(2, true);
  h = a.heard_layers();
  ASSERT_EQ(h.layers.size(), 2u);
  EXPECT_EQ(h.layers[1].slot, 2u);
  EXPECT_TRUE(h.room_only);
  sorvane_test::use_slots(a.layers(), {true, false, false, false});
  // C is still the chosen room but no longer on, so it is gone from the list, and one slot by
  // itself needs no shared room.
  h = a.heard_layers();
  EXPECT_EQ(h.room_mask, 0u);
  EXPECT_EQ(h.layers.size(), 1u);
}

TEST(ChannelsLabel, RunsOfThreeOrMoreAreWrittenAsRanges) {
  // Bit 0 is channel 1. 0x0235 has bits 0, 2, 4, 5 and 9, so 5 and 6 are a run of two and stay
  // separate. 0x001D has bits 2 to 4 in a row, which become 3-5. Runs do not join across the ends:
  // 0xE007 gives two ranges.
  const std::pair<std::uint16_t, const char*> cases[] = {
      {0x000F, "1-4"}, {0x0003, "1,2"},  {0x0235, "1,3,5,6,10"}, {0x001D, "1,3-5"},
      {0x0000, ""},    {0x8000, "16"},   {0xFFFF, "1-16"},       {0xE007, "1-3,14-16"},
  };
  for (const auto& [channels, label] : cases) EXPECT_EQ(channels_label(channels), label) << channels;
}

}  // namespace
