/*
 * Drives the application state through its slider, undo, roll and selection calls, and checks the
 * stored parameters, the status text and the instant at which a rebuild is due. Time comes from
 * the fixture's world and stands still until a test advances it, so due times can be compared
 * exactly. A rebuild already asked for stays on record, which is why tests call drop_rebuild()
 * before the action whose request they check. adjust() and nudge() act on the selected index in
 * the list now shown, so a slider has to be visible before select() can reach it. The drag test
 * also runs tick(), which starts and lands builds, and reads the world's build counters under its
 * lock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "tessaline/live/app.hpp"
#include "tessaline/knobs/knob_groups.hpp"
#include "tessaline/live/knob_steps.hpp"
#include "tessaline/live/settings.hpp"
#include "tests/app/app_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using tessaline::live::App;
using tessaline::live::Params;

class AppSliders : public sorvane_test::AppTest {
 protected:
  // Switches to the winds and then keeps the result as the preset under the name it already has.
  // Tests that compare with preset_params(), or roll around them, so have a base that belongs to
  // the winds.
  App& winds() {
    App& a = piano();
    EXPECT_TRUE(a.sound().set_param("engine", 1));
    a.sound().keep_as_preset(a.sound().preset_name());
    return a;
  }
  // The index counts within visible(), so the same name has another index, or none, under another
  // slider set or engine. A failed ASSERT leaves this helper alone; the calling test goes on with
  // the selection it had.
  void select(App& a, std::string_view name) {
    const auto shown = a.visible();
    const auto it = std::ranges::find(shown, name);
    ASSERT_NE(it, shown.end()) << name << " is not shown";
    a.view().select_index(static_cast<std::size_t>(it - shown.begin()));
  }
};

TEST_F(AppSliders, ASliderChangeStoresTheGridValueAndAsksARebuild250msOn) {
  // With the fine flag off the equaliser lands on half decibels, 3.26 to 3.5; with it on, on
  // tenths, 3.26 to 3.3. A gain of 50 is cut to the maximum of 12.
  App& a = piano();
  // The grid and snap rules have their own table; here they are applied to the record, the fine
  // flag reaches the equaliser, and every change moves the rebuild.
  const std::tuple<std::string_view, double, bool, double> cases[] = {
      {"eq_1k", 3.26, false, 3.5}, {"eq_1k", 3.26, true, 3.3}, {"gain", 0.75, false, 0.728}, {"gain", 50, false, 12}};
  for (const auto& [name, asked, fine, stored] : cases) {
    // Without this step a due time left by the case before would equal the expected one. After 1 s
    // it lies 750 ms in the past, so a change that fails to move it is noticed.
    world->advance(1s);
    a.set_knob_to(name, asked, fine);
    EXPECT_DOUBLE_EQ(a.sound().params().get(name), stored) << name << " " << asked;
    ASSERT_TRUE(a.rebuild_due()) << name;
    EXPECT_EQ(*a.rebuild_due(), now() + 250ms);
  }
  // NaN changes nothing and asks no rebuild.
  const Params before = a.sound().params();
  // The last case left a due time behind; it has to go before the check that NaN asks for none.
  a.drop_rebuild();
  a.set_knob_to("gain", std::numeric_limits<double>::quiet_NaN(), false);
  EXPECT_EQ(a.sound().params(), before);
  EXPECT_FALSE(a.rebuild_due());
  // No undo step of its own.
  EXPECT_TRUE(a.sound().undo().empty());
}

TEST_F(AppSliders, MovingCharacterPutsAnOlderPresetOnTheCharacterScheme) {
  App& a = piano();
  ASSERT_TRUE(a.sound().set_param("seed_knobs", 1));
  ASSERT_TRUE(a.sound().set_param("template", 77));
  // One move does both resets: seed_knobs goes from 1 to 0 and template from 77 to 0. The template
  // is cleared because seed_knobs was set, not because character moved, as the second half shows.
  a.set_knob_to("character", 40, false);
  EXPECT_EQ(a.sound().params().get("character"), 40);
  EXPECT_EQ(a.sound().params().get("seed_knobs"), 0);
  EXPECT_EQ(a.sound().params().get("template"), 0);
  // With seed_knobs already 0 the template stays.
  ASSERT_TRUE(a.sound().set_param("template", 77));
  a.set_knob_to("character", 30, false);
  EXPECT_EQ(a.sound().params().get("template"), 77);
}

TEST_F(AppSliders, AdjustAndNudgeMoveTheSelectedSlider) {
  App& a = piano();
  // For adjust(), by is a share of the slider's whole range; for nudge() it is a number of the
  // slider's own steps. So 0.05 on the 24 dB of eq_1k is 1.2 dB, while a nudge of 1 on gain is
  // 0.1.
  struct Case {
    std::string_view name;
    double start;
    bool nudge;
    double by;
    double result;
  };
  const Case cases[] = {
      {"eq_1k", 0, false, 0.05, 1},          // 1.2 dB, on the half decibel
      {"gain", 0.7, true, 1, 0.8},           //
      {"reverb_predelay", 12, true, -1, 11.9},
      {"hardness", 0.5004, true, 1, 0.51},   // first put on the 0.01 grid
      {"hardness", 1, true, 1, 1},           // at the maximum it stays
      {"hardness", 0.5, false, -0.05, 0.45},
  };
  for (const Case& c : cases) {
    // set_param() takes the start value as it is, off the grid too; 0.5004 could not be set up
    // through set_knob_to(), which rounds.
    ASSERT_TRUE(a.sound().set_param(c.name, c.start));
    select(a, c.name);
    // The clock does not move between these cases, so a due time left by the one before would pass
    // for this one's.
    a.drop_rebuild();
    if (c.nudge) {
      a.nudge(c.by);
    } else {
      a.adjust(c.by);
    }
    EXPECT_DOUBLE_EQ(a.sound().params().get(c.name), c.result) << c.name;
    // This holds for the case at the maximum as well: the value stays 1, yet the rebuild is asked
    // for.
    ASSERT_TRUE(a.rebuild_due());
    EXPECT_EQ(*a.rebuild_due(), now() + 250ms);
  }
  // A selection past the end is the last slider shown.
  a.view().select_index(1000);
  EXPECT_EQ(a.selected(), "una_corda");
}

TEST_F(AppSliders, ChoicesMoveByOneChoice) {
  App& a = winds();
  ASSERT_TRUE(a.sound().set_param("wind_ensemble", 3));
  select(a, "wind_ensemble");
  // For a choice the size of the step is ignored and its sign gives the direction: -0.02 goes from
  // 3 to 2, a whole choice.
  a.adjust(-0.02);
  EXPECT_EQ(a.sound().params().get("wind_ensemble"), 2);
  // Zero counts as upward, so 2 becomes 3 again.
  a.adjust(0.0);
  EXPECT_EQ(a.sound().params().get("wind_ensemble"), 3);
  a.nudge(-1);
  EXPECT_EQ(a.sound().params().get("wind_ensemble"), 2);
}

TEST_F(AppSliders, WithNoSliderShownAdjustAndNudgeDoNothing) {
  App& a = piano();
  // Set 1 shows no slider, so there is no valid index at all and selected() is empty. adjust() and
  // nudge() have to find that out before they look up a range or a step.
  a.set_sliders(1);
  EXPECT_TRUE(a.visible().empty());
  EXPECT_FALSE(a.selected());
  const Params before = a.sound().params();
  a.adjust(0.05);
  a.nudge(1);
  EXPECT_EQ(a.sound().params(), before);
  EXPECT_FALSE(a.rebuild_due());
}

TEST_F(AppSliders, TheUndoStackKeepsTheFiftyNewestSnapshots) {
  App& a = piano();
  // The snapshot is taken after the value is set, so the 51 pushes hold 0 to 50 and the one with 0
  // falls off the front.
  for (int i = 0; i < 51; ++i) {
    ASSERT_TRUE(a.sound().set_param("character", i));
    a.push_undo();
  }
  ASSERT_EQ(a.sound().undo().size(), 50u);
  EXPECT_EQ(a.sound().undo().front().get("character"), 1);  // the first snapshot went
  EXPECT_EQ(a.sound().undo().back().get("character"), 50);
  // Nothing has changed since the last push, yet this one counts in full: equal snapshots are not
  // merged, and the oldest, 1, makes room for a second 50.
  a.push_undo();
  EXPECT_EQ(a.sound().undo().size(), 50u);
  EXPECT_EQ(a.sound().undo().front().get("character"), 2);
}

TEST_F(AppSliders, UndoStepsBackThroughTheSnapshots) {
  App& a = piano();
  a.undo_last();
  EXPECT_EQ(a.status(), "Nothing to undo.");
  EXPECT_FALSE(a.rebuild_due());

  for (double v : {10.0, 20.0, 30.0}) {
    // The snapshot has to come before the change, as it holds the state to return to. The three
    // pushes store 25, 10 and 20, which come back in reverse order.
    a.push_undo();
    a.set_knob_to("character", v, false);
  }
  ASSERT_EQ(a.sound().undo().size(), 3u);
  // The number is what is left after the step was taken off: 2 of the 3 snapshots, then 1. With
  // none left the second sentence is dropped.
  const char* expected[] = {"Undone. 2 more can be undone.", "Undone. 1 more can be undone.", "Undone.",
                            "Nothing to undo."};
  const double values[] = {20, 10, 25, 25};  // 25: the default, before the first change
  for (int i = 0; i < 4; ++i) {
    world->advance(1s);
    // Clears the last undo's request, so that the fourth round, which finds the stack empty, can
    // show that it asks for no rebuild.
    a.drop_rebuild();
    a.undo_last();
    EXPECT_EQ(a.status(), expected[i]);
    EXPECT_EQ(a.sound().params().get("character"), values[i]) << i;
    if (i < 3) {
      ASSERT_TRUE(a.rebuild_due()) << i;
      // A slider waits 250 ms for further moves; an undo is a single finished act and is due at
      // the present instant.
      EXPECT_EQ(*a.rebuild_due(), now());  // rebuilt at once
    }
  }
  EXPECT_FALSE(a.rebuild_due());
}

TEST_F(AppSliders, ASliderStepDropsTheLayoutFromBeforeALayeredPreset) {
  App& a = piano();
  a.layers().keep_layout(tessaline::live::Layout{});
  // undo_last() can bring back a kept layout with all its slots. A step made after the layered
  // load has to drop that layout, or undoing could return the older slots in place of this step.
  a.push_undo();
  EXPECT_FALSE(a.layers().layout_before());
  EXPECT_EQ(a.sound().undo().size(), 1u);
}

TEST_F(AppSliders, UndoAfterALayeredLoadBringsBackTheSlotsAndKeepsTheStack) {
  App& a = piano();
  a.push_undo();
  a.set_knob_to("character", 60, false);
  tessaline::live::Layout kept;
  // The edited sound is kept in live, apart from the slots, together with its own undo stack of
  // one snapshot.
  kept.live.params = a.sound().params();
  kept.live.preset_params = a.sound().preset_params();
  kept.live.preset_name = "Before";
  kept.live.undo = a.sound().undo();
  kept.slots = a.layers().slots();
  kept.slot_used = {true, false, false, false};
  a.layers().keep_layout(kept);
  a.sound().set_preset_name("Duo");
  a.sound().clear_undo();  // a layered load empties the current slot's stack

  // The layout is used up by this. The name goes from Duo to Before and the stack from empty to
  // the one kept snapshot, so the earlier step can still be undone.
  a.undo_last();
  EXPECT_EQ(a.status(), "The slots and layers are back as they were before the layered preset.");
  EXPECT_FALSE(a.layers().layout_before());
  EXPECT_EQ(a.sound().preset_name(), "Before");
  EXPECT_EQ(a.sound().undo().size(), 1u);
  EXPECT_EQ(a.sound().params().get("character"), 60);
}

TEST_F(AppSliders, ChangedComparesWithThePresetAsLoaded) {
  App& a = piano();
  EXPECT_FALSE(a.changed());
  select(a, "hardness");
  a.nudge(1);
  EXPECT_TRUE(a.changed());
  // One step up and one down may leave a rounding residue in the double; the tolerance keeps that
  // from reading as a change.
  a.nudge(-1);
  EXPECT_FALSE(a.changed());
  // Within 1e-9 is no change; a curve is.
  ASSERT_TRUE(a.sound().set_param("hardness", 0.5 + 1e-10));
  EXPECT_FALSE(a.changed());
  // The value itself still lies within the tolerance, so the one curve point at 0.01 is what makes
  // the difference here.
  ASSERT_TRUE(a.sound().set_curve("hardness", {0, 0, 0, 0, 0, 0, 0, 0.01}));
  EXPECT_TRUE(a.changed());
}

TEST_F(AppSliders, ARollMovesTheSoundSlidersAloneAroundItsBase) {
  for (bool use_winds : {false, true}) {
    App& a = use_winds ? winds() : piano();
    const auto knobs = tessaline::knobs::sound_knobs(use_winds);
    // Limit 0: every sound slider is its base, the others are left as they are.
    for (std::string_view k : knobs) ASSERT_TRUE(a.sound().set_param(k, tessaline::live::knob_spec(k).max)) << k;
    // Gain is not among the sound knobs, so it must come out of the roll with the 5 it had.
    ASSERT_TRUE(a.sound().set_param("gain", 5));
    // The knobs were put at their maximum above, so finding them equal to the preset proves that
    // the roll starts from the base it is given and not from the present values.
    a.roll(a.sound().preset_params().values, 0.1, 0);
    for (std::string_view k : knobs) EXPECT_EQ(a.sound().params().get(k), a.sound().preset_params().get(k)) << k;
    EXPECT_EQ(a.sound().params().get("gain"), 5);
    ASSERT_TRUE(a.rebuild_due());
    // A roll is due after 100 ms, sooner than the 250 ms of a slider move.
    EXPECT_EQ(*a.rebuild_due(), now() + 100ms);

    // A real roll stays within its range and moves something.
    a.roll(a.sound().preset_params().values, 0.1, 0.25);
    std::size_t moved = 0;
    for (std::string_view k : knobs) {
      const auto& s = tessaline::live::knob_spec(k);
      EXPECT_GE(a.sound().params().get(k), s.min) << k;
      EXPECT_LE(a.sound().params().get(k), s.max) << k;
      // The comparison adds 1 for a knob that left its base and 0 for one that did not. More than
      // half is asked for, not all, since a random step may end on the base, for instance through
      // the grid or a limit.
      moved += a.sound().params().get(k) != a.sound().preset_params().get(k);
    }
    EXPECT_GT(moved, knobs.size() / 2);
    EXPECT_TRUE(a.sound().undo().empty());
    // Ends this round's state so that the winds start from a fresh one. The reference a must not
    // be used after this.
    app.reset();
  }
}

TEST_F(AppSliders, VisibleSlidersFollowTheSliderSetAndTheInstrument) {
  App& a = piano();
  struct Case {
    std::uint8_t set;
    std::size_t piano;
    std::size_t winds;
  };
  // Set 1 hides everything, set 2 is the short list and set 3 the full one. The winds have fewer
  // sliders in both: 15 against 30, and 29 against 79.
  for (const Case& c : {Case{1, 0, 0}, Case{2, 30, 15}, Case{3, 79, 29}}) {
    a.view().choose_slider_set(c.set);
    ASSERT_TRUE(a.sound().set_param("engine", 0));
    EXPECT_EQ(a.visible().size(), c.piano) << int(c.set);
    ASSERT_TRUE(a.sound().set_param("engine", 0.5));  // from 0.5 up: the winds
    EXPECT_EQ(a.visible().size(), c.winds) << int(c.set);
  }
}

TEST_F(AppSliders, ChangingTheSliderSetKeepsTheSelectedSliderWhenShown) {
  App& a = piano();
  struct Case {
    std::uint8_t from;
    std::string_view selected;
    std::uint8_t to;
    std::uint8_t stored;
    std::optional<std::string_view> now_selected;
    std::string_view status;
  };
  // A slider missing from the new set gives way to the first one shown there, as hardness does to
  // mic_inside. Set numbers are held to 1 to 3: 7 is stored as 3 and 0 as 1. Coming from the
  // hidden set there is no selection to keep, so the first slider of the full list, size, is
  // taken.
  const Case cases[] = {
      {3, "hardness", 2, 2, "mic_inside", "Piano settings: mix & touch (the bottom row)."},
      {3, "eq_1k", 2, 2, "eq_1k", "Piano settings: mix & touch (the bottom row)."},
      {2, "eq_1k", 7, 3, "eq_1k", "Piano settings: all."},
      {3, "eq_1k", 0, 1, std::nullopt, "Piano settings: hidden."},
      {1, "", 3, 3, "size", "Piano settings: all."},
  };
  for (const Case& c : cases) {
    a.view().choose_slider_set(c.from);
    // Takes away the selection of the case before; the last case names no slider and depends on
    // it.
    a.view().select_index(0);
    if (!c.selected.empty()) select(a, c.selected);
    a.set_sliders(c.to);
    EXPECT_EQ(a.view().slider_set(), c.stored);
    EXPECT_EQ(a.selected(), c.now_selected) << c.selected << " to " << int(c.to);
    EXPECT_EQ(a.status(), c.status);
    ASSERT_TRUE(a.session().settings_file());
    ASSERT_TRUE(sorvane_test::settings_written(a));
    // The file holds the number after limiting, as text: asked for 7, it says "3".
    EXPECT_EQ(tessaline::live::setting(*a.session().settings_file(), "sliders"), std::to_string(c.stored));
  }
  // Without a settings file (the plug-in) the choice is not written anywhere.
  const auto kept = *a.session().settings_file();
  // The path was copied above because the session no longer has it after this call. The old file
  // can then be read to show that choosing set 2 left its "3" alone.
  a.session().forget_settings_file();
  a.set_sliders(2);
  EXPECT_EQ(tessaline::live::setting(kept, "sliders"), "3");  // the last case's
}

TEST_F(AppSliders, SelectionsAreWorkedOutOncePerParameterSet) {
  App& a = piano();
  const auto first = a.selections();
  for (const auto& name : first) EXPECT_FALSE(name.empty());
  ASSERT_TRUE(a.sound().selections_cache());
  // The cache is a pair of the parameters it was worked out from and the names found. It is valid
  // just while the first part equals the present parameters, so nothing has to clear it when a
  // slider moves.
  EXPECT_EQ(a.sound().selections_cache()->first, a.sound().params());
  EXPECT_EQ(a.sound().selections_cache()->second, first);
  // Unchanged parameters answer what the cache holds, without reading them again.
  const std::size_t read = a.sound().selections_read();
  EXPECT_EQ(a.selections(), first);
  EXPECT_EQ(a.sound().selections_read(), read);
  // A slider change is read again, once the names are asked for.
  a.set_knob_to("hardness", 0.9, false);
  // The change leaves the stale pair in place; the work is put off until selections() is called.
  EXPECT_NE(a.sound().selections_cache()->first, a.sound().params());
  const auto after = a.selections();
  EXPECT_EQ(a.sound().selections_read(), read + 1);
  EXPECT_EQ(a.sound().selections_cache()->first, a.sound().params());
  EXPECT_EQ(a.sound().selections_cache()->second, after);
  // Knobs changed by hand away from every Space choice read "custom".
  ASSERT_TRUE(a.sound().set_param("reverb_amount", 0.1234));
  ASSERT_TRUE(a.sound().set_param("reverb_decay", 9.87));
  // The Space choice is the third entry of the selections.
  EXPECT_EQ(a.selections()[2], "custom");
}

// A slider dragged for 5 s, one change a frame, starts no build while it moves and exactly one
// 250 ms after it stops, with the last value.
TEST_F(AppSliders, ADraggedSliderStartsOneBuildAfterItComesToRest) {
  App& a = piano();
  // Builds begun by construction must have landed first, or they would be counted as the slider's
  // and building() would be true at the first frame.
  ASSERT_TRUE(tick_until([&] { return !a.layers().building(); })) << "construction's builds never landed";
  std::size_t base = 0;
  {
    // The counters are shared with the builds, so they are read under the lock; the block releases
    // it again before the loop starts to tick.
    std::lock_guard g(world->lock);
    base = world->started;
  }
  const auto frame = 16ms;
  double value = 0;
  for (auto t = 0ms; t < 5s; t += frame) {
    // Climbs by 0.1 dB a frame from -12 to 7.9 and jumps back every 200 frames. The last frame is
    // number 312, and 312 % 200 = 112 gives -0.8, a value unlike the 0 that the variable starts
    // with.
    value = -12 + 0.1 * static_cast<double>(t.count() / 16 % 200);
    a.set_knob_to("gain", value, false);
    // A frame is far shorter than 250 ms, so the next move puts the due time off again before it
    // is reached.
    world->advance(frame);
    a.tick();
    ASSERT_FALSE(a.layers().building()) << "a build started while the slider moved, at " << t.count() << " ms";
  }
  // Read back from the record, since the grid may store something other than the value asked for.
  const double last = a.sound().params().get("gain");
  // The loop advanced the clock once more after its last move, hence the one frame taken off.
  const auto stopped = now() - frame;  // the instant of the last move
  // Frames go on without a move: the build starts at the first frame 250 ms after the last one.
  while (!a.layers().building()) {
    // In steps of 16 ms the first frame at or past 250 ms is at 256 ms. The bound of 300 leaves a
    // little room and also ends the loop if no build ever starts.
    ASSERT_LT(now() - stopped, 300ms) << "no build 300 ms after the slider stopped";
    world->advance(frame);
    a.tick();
  }
  EXPECT_GE(now() - stopped, 250ms);
  ASSERT_TRUE(world->wait([&] { return world->finished >= base + 1; })) << "the build never finished";
  ASSERT_TRUE(tick_until([&] { return !a.layers().building(); })) << "the build never landed";
  // Another 480 ms, well over one waiting time, so a second build asked for by mistake would start
  // and be counted below.
  for (int i = 0; i < 30; ++i) {
    world->advance(frame);
    a.tick();
  }
  std::lock_guard g(world->lock);
  EXPECT_EQ(world->started, base + 1);
  ASSERT_FALSE(world->built_params.empty());
  EXPECT_DOUBLE_EQ(world->built_params.back().get("gain"), last);
  EXPECT_NE(value, 0);
}

}  // namespace
