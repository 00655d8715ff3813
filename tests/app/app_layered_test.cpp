// Loading a layered preset into the slots, and its undo.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/app/slots_fixture.hpp"

namespace {

using namespace tessaline::live;
using tessaline::LayerPreset;
using sorvane_test::Sent;

// Tests how load_layers spreads a layered preset over the four slots and how restore_layout takes
// that back. The tests call begin() or start() for an App, prepare slots by hand, load layers made
// by layer() or read from a file, and then check three places: the slots in layers(), the current
// slot's live state in sound(), and the commands sent to the layer mix. The current slot's sound,
// name and undo steps live in sound(), so checks on that slot go there and not to its stored
// entry. The variation value marks each sound, which tells them apart after a load.
class Layered : public sorvane_test::SlotsTest {
 protected:
  static std::vector<std::size_t> builds_of(const App& a) {
    std::vector<std::size_t> b;
    for (const Build& x : a.layers().builds()) b.push_back(x.layer);
    return b;
  }
  // A layer for `slot` whose sound is marked by its variation.
  LayerPreset layer(std::size_t slot, double variation, bool room = false) {
    // Needs a started App, since the parameters are copied from its current sound. The settings
    // follow from the slot number, so a layer that lands in the wrong place shows: slot 2 gives
    // level -4, delay 10, channel bits 1 << 2 = 4 and octave 0.
    LayerPreset l;
    l.params = app->sound().params();
    EXPECT_TRUE(l.params.set("variation", variation));
    l.slot = slot;
    l.level = -2.0f - static_cast<float>(slot);
    l.delay = 5.0f * static_cast<float>(slot);
    l.channels = static_cast<std::uint16_t>(1u << slot);
    l.octave = static_cast<std::int8_t>(slot % 2);
    l.room_layer = room;
    return l;
  }
};

TEST_F(Layered, ATwoLayerPresetTurnsOnItsSlotsBuildsThemAndSaysSo) {
  App& a = begin();
  const Slot b_before = a.layers().slot(1);
  // A mute and a solo left from before would silence parts of the new preset, so the load has to
  // clear both.
  a.layers().mute(0, true);
  a.layers().solo(2, true);
  a.load_layers({layer(0, 11.0), layer(2, 22.0)}, "Duo");
  EXPECT_EQ(a.layers().current(), 0u);
  EXPECT_EQ(a.layers().used(), (std::array<bool, 4>{true, false, true, false}));
  EXPECT_EQ(a.layers().muted(), (std::array<bool, 4>{}));
  EXPECT_EQ(a.layers().soloed(), (std::array<bool, 4>{}));
  EXPECT_DOUBLE_EQ(a.sound().params().get("variation"), 11.0);
  EXPECT_EQ(a.sound().preset_params(), a.sound().params());
  EXPECT_EQ(a.sound().preset_name(), "Duo");
  EXPECT_DOUBLE_EQ(a.layers().slot(2).params.get("variation"), 22.0);
  EXPECT_EQ(a.layers().slot(2).preset_name, "Duo");
  EXPECT_EQ(a.layers().slot(1).params, b_before.params) << "B keeps its preset and stays off";
  EXPECT_EQ(a.layers().settings(2), (LayerSettings{.level = -4.0f, .delay = 10.0f, .channels = 4, .octave = 0}));
  EXPECT_EQ(a.layers().room(), 0u);
  EXPECT_EQ(builds_of(a), (std::vector<std::size_t>{0, 2}));
  // The last command carries the used slots as bits, A and C being 1 + 4 = 5, and then the slot
  // whose room is used, 0. Nothing is installed yet because both builds are still pending.
  EXPECT_EQ(take_sent(), (Sent{"retire 1 release", "retire 3 release", "retire 4 release", "rooms 5 0"}));
  EXPECT_EQ(a.status(), "Loaded Duo: 2 layers (A, C). Undo brings back the slots as they were.");
  EXPECT_TRUE(a.status_line().kept());
  EXPECT_TRUE(a.layers().layered());
  // The load has queued the builds of its slots itself, so no further rebuild of the current sound
  // may be pending.
  EXPECT_FALSE(a.rebuild_due());
  // The message stays once the builds have landed.
  world->open_gate();
  ASSERT_TRUE(tick_until([&] { return !a.layers().building(); }));
  EXPECT_EQ(a.status(), "Loaded Duo: 2 layers (A, C). Undo brings back the slots as they were.");
}

TEST_F(Layered, TheFirstLayersSlotBecomesCurrentWhenTheCurrentOneIsNotWanted) {
  App& a = begin();
  a.switch_slot(1);
  // The name and the undo step exist just in the live state at this point. Loading must store them
  // in B's entry before A's sound takes their place, or they would be lost.
  a.sound().set_preset_name("Bee");
  a.sound().push_undo();
  a.load_layers({layer(0, 11.0), layer(2, 22.0)}, "Duo");
  EXPECT_EQ(a.layers().current(), 0u);
  EXPECT_EQ(a.layers().slot(1).preset_name, "Bee") << "B's live state was put away first";
  EXPECT_EQ(a.layers().slot(1).undo.size(), 1u);
  EXPECT_EQ(a.sound().preset_name(), "Duo");
  EXPECT_TRUE(a.sound().undo().empty());
}

TEST_F(Layered, ASecondLayeredPresetClearsTheSlotsTheFirstOneSetUp) {
  App& a = begin();
  a.load_layers({layer(0, 11.0), layer(2, 22.0)}, "Duo");
  // Slots 0 and 2 were filled by the first preset, so they go back to the default sound and its
  // name instead of keeping leftovers of "Duo".
  a.load_layers({layer(1, 33.0)}, "Solo");
  EXPECT_EQ(a.layers().current(), 1u);
  EXPECT_EQ(a.layers().used(), (std::array<bool, 4>{false, true, false, false}));
  EXPECT_EQ(a.layers().slot(0).preset_name, "Horn Section");
  EXPECT_EQ(a.layers().slot(2).preset_name, "Horn Section");
  EXPECT_NE(a.layers().slot(2).params.get("variation"), 22.0);
  EXPECT_EQ(a.status(), "Loaded Solo: 1 layers (B). Undo brings back the slots as they were.");
}

TEST_F(Layered, SlotsTheUserTurnedOnAreOnlyTurnedOff) {
  App& a = begin();
  a.toggle_layer(3);
  sorvane_test::change_slot(a.layers(), 3, [&](Slot& e) { e.preset_name = "Mine"; });
  // No layered preset has been loaded so far, which makes D's content the user's own: the load may
  // turn D off but must keep what is in it.
  ASSERT_FALSE(a.layers().layered());
  a.load_layers({layer(0, 11.0)}, "One");
  EXPECT_FALSE(a.layers().used(3));
  EXPECT_EQ(a.layers().slot(3).preset_name, "Mine");
}

TEST_F(Layered, TargetsAboveDAndTheRoomFlag) {
  App& a = begin();
  // Slot number 7 lies beyond the four slots and lands in the last one, 3, shown as D.
  a.load_layers({layer(0, 11.0), layer(7, 77.0, true)}, "Far");
  EXPECT_TRUE(a.layers().used(3));
  EXPECT_DOUBLE_EQ(a.layers().slot(3).params.get("variation"), 77.0);
  EXPECT_EQ(a.layers().room(), 3u) << "the room flag wins over the current slot";
  EXPECT_EQ(a.layers().room_sent(), a.layers().used());
  EXPECT_EQ(a.status(), "Loaded Far: 2 layers (A, D). Undo brings back the slots as they were.");
  // A later layer for the same slot replaces an earlier one.
  a.load_layers({layer(1, 1.0), layer(1, 2.0)}, "Twice");
  EXPECT_DOUBLE_EQ(a.sound().params().get("variation"), 2.0);
}

TEST_F(Layered, UndoRightAfterTheLoadBringsTheSlotsBack) {
  App& a = begin();
  a.toggle_layer(2);
  sorvane_test::change_settings(a.layers(), 2, [&](LayerSettings& l) { l.level = -7.0f; });
  a.switch_slot(2);
  a.sound().set_preset_name("Cee");
  a.sound().push_undo();
  const Params c_params = a.sound().params();
  // Taken while C is current, so A and B are compared with these entries later, while C is checked
  // through sound(), where its live state is.
  const auto slots_before = a.layers().slots();
  a.load_layers({layer(0, 11.0), layer(1, 22.0)}, "Duo");
  ASSERT_TRUE(a.layers().layout_before());
  // Drops the commands of the load, so that what is read at the end comes from the restore alone.
  take_sent();
  // The stored layout is moved out, so it must not be used again after this call.
  a.restore_layout(std::move(*a.layers().layout_before()));
  EXPECT_EQ(a.layers().current(), 2u);
  EXPECT_EQ(a.layers().used(), (std::array<bool, 4>{true, false, true, false}));
  EXPECT_FLOAT_EQ(a.layers().settings(2).level, -7.0f);
  EXPECT_EQ(a.sound().params(), c_params);
  EXPECT_EQ(a.sound().preset_name(), "Cee");
  EXPECT_EQ(a.sound().undo().size(), 1u);
  EXPECT_EQ(a.layers().slot(0).params, slots_before[0].params);
  EXPECT_EQ(a.layers().slot(1).params, slots_before[1].params);
  EXPECT_FALSE(a.layers().layered());
  EXPECT_TRUE(a.status_line().kept());
  // B, now off, leaves the mix; the room is sent again.
  const Sent sent = take_sent();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front(), "retire 1 release");
  // A and C are used again, 1 + 4 = 5, and A's room is the one in use although C is the current
  // slot.
  EXPECT_EQ(sent.back(), "rooms 5 0");
}

TEST_F(Layered, ALayeredStartPresetFillsTheSlotsWithNothingToUndo) {
  // The preset takes its name, "Duo", from the file name without its extension. The temporary
  // stream closes the file before the App starts and reads it.
  const auto file = root() / "home" / "Duo.json";
  std::ofstream(file) << R"({"layers": [{"slot": "A", "params": {"variation": 11}},)"
                      << R"( {"slot": "C", "level": -6, "room": true, "params": {"variation": 33}}]})";
  AppConfig args;
  args.sound.preset_file = file;
  App& a = start(args);
  EXPECT_EQ(a.layers().used(), (std::array<bool, 4>{true, false, true, false}));
  EXPECT_DOUBLE_EQ(a.layers().slot(2).params.get("variation"), 33.0);
  EXPECT_EQ(a.layers().slot(2).preset_name, "Duo");
  EXPECT_FLOAT_EQ(a.layers().settings(2).level, -6.0f);
  EXPECT_TRUE(a.layers().layered());
  // At the start there were no earlier slots of the user's to return to, so no layout is stored.
  EXPECT_FALSE(a.layers().layout_before());
  EXPECT_NE(a.status().find("Loaded Duo: 2 layers (A, C)."), std::string::npos) << a.status();
}

}  // namespace
