// The periodic tick: the keyboard channel, the rebuild after a run of changes, the builds it takes
// in and hands to the layer mix, the natural-range watch and the level meters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "tests/app/app_fixture.hpp"

namespace {

using namespace tessaline::live;
using namespace std::chrono_literals;
using sorvane_test::AppTest;

// These tests drive the tick by hand. Time moves only when a test calls world->advance, and builds
// run on threads of their own that can be held at a gate. The gate, the counters and the list of
// sent commands are shared with those threads, so the helpers read and write them under
// world->lock.
class TickTest : public AppTest {
 protected:
  // The reference is to the App that app owns, so it must not be used after app.reset().
  App& started() {
    AppConfig args;
    args.output = tessaline::live::OutputKind::Silent;
    return start(args);
  }
  // Closing holds only builds that reach the gate later. Tests therefore land what is still out
  // first, or an earlier build could slip through and upset the counts.
  void close_gate() {
    std::lock_guard g(world->lock);
    world->open = false;
  }
  // A running total that is never set back, so tests compare it with a count taken just before
  // their own builds.
  std::size_t builds_started() {
    std::lock_guard g(world->lock);
    return world->started;
  }
  // Gives a copy taken under the lock: the "variation" value of each installed engine, in the
  // order of the installs.
  std::vector<double> markers() {
    std::lock_guard g(world->lock);
    return world->installed_markers;
  }
  // Ticks until every build has landed.
  void land_all() {
    // Ticking is what takes finished builds in, so waiting without ticks would not end. ASSERT
    // leaves only this helper: after a timeout the calling test is marked failed but runs on.
    ASSERT_TRUE(tick_until([&] { return !app->layers().building(); })) << app->layers().builds().size() << " still out";
  }
  // Starts a build of `layer` that waits at the closed gate; gives the count of builds before it.
  std::size_t hold_a_build(std::size_t layer) {
    // With a build of this layer still out, the request below would only be noted as "build
    // again". No new build would start and the count would not move.
    land_all();
    close_gate();
    // Counted before the request, since the new build may start before start_build_slot returns.
    const std::size_t before = builds_started();
    app->start_build_slot(layer);
    // On return the build is known to have started, not merely to have been asked for. EXPECT is
    // used because ASSERT cannot leave a function that returns a value.
    EXPECT_TRUE(world->wait([&] { return world->started == before + 1; })) << world->started;
    return before;
  }
  // Tags a copy of the parameters with a recognisable "variation", so that a test can tell later
  // which parameters an engine was built from. The caller's own set is unchanged.
  static Params marked(Params p, double v) {
    EXPECT_TRUE(p.set("variation", v));
    return p;
  }
};

TEST_F(TickTest, TheKeyboardPlaysOnTheLowestChannelOfTheSlotItTakes) {
  App& a = started();
  struct Case {
    std::array<bool, 4> used;
    std::size_t current;
    std::array<std::uint16_t, 4> channels;
    std::uint8_t expected;
  };
  // Channel sets are bit masks counted from 0: bits 2 and 9 are channels 3 and 10, and the lowest
  // gives 2. In the third case slot 0 is current but not used, so its bit 5 is passed over and
  // slot 1 gives 7. An empty set falls back to 0.
  const Case cases[] = {
      {{true, false, false, false}, 0, {0xFFFF, 0, 0, 0}, 0},                                    // all channels
      {{true, false, false, false}, 0, {(1u << 2) | (1u << 9), 0, 0, 0}, 2},                     // 3 and 10
      {{false, true, false, false}, 0, {1u << 5, 1u << 7, 0, 0}, 7},                             // first used slot
      {{false, false, false, false}, 2, {1u << 1, 1u << 4, 1u << 11, 0}, 11},                    // none used: current
      {{true, false, false, false}, 0, {0, 0, 0, 0}, 0},                                         // empty set
  };
  for (const Case& c : cases) {
    sorvane_test::use_slots(a.layers(), c.used);
    a.layers().choose_current(c.current);
    // All four masks are written each time, so nothing is left over from the case before.
    for (std::size_t i = 0; i < 4; ++i) a.layers().set_channels(i, c.channels[i]);
    a.tick();
    EXPECT_EQ(a.midi_ports().thru_channel(), c.expected);
  }
}

TEST_F(TickTest, SeveralChangesWithinTheDelayBuildOnceWhenTheDelayHasPassed) {
  App& a = started();
  land_all();
  const std::size_t before = builds_started();
  // The changes carry 10.0 to 14.0 and come 100 ms apart. When the loop ends the last one is 100
  // ms old, and no build may have started.
  for (int i = 0; i < 5; ++i) {
    a.sound().set_params(marked(a.sound().params(), 10.0 + i));
    a.sound_changed(Rebuild::Settled);
    a.tick();
    world->advance(100ms);
  }
  EXPECT_FALSE(a.layers().building());
  // The last change is now 350 ms old, which is past the delay. The tick starts the build and
  // clears the due mark at once, before the build has landed.
  world->advance(250ms);
  a.tick();
  EXPECT_EQ(a.layers().builds().size(), 1u);
  EXPECT_FALSE(a.rebuild_due());
  land_all();
  EXPECT_EQ(builds_started(), before + 1);
  EXPECT_EQ(markers().back(), 14.0);
}

TEST_F(TickTest, AChangeDuringABuildIsBuiltOnceMoreWhenTheFirstLands) {
  App& a = started();
  land_all();
  close_gate();
  // The current slot is built from the parameters being edited, so the set_params calls below
  // reach the builds of slot 1. The slot must also be in use, or its engine would be dropped on
  // landing.
  a.layers().choose_current(1);
  a.layers().use(1, true);
  const std::size_t before = builds_started();
  a.sound().set_params(marked(a.sound().params(), 1.0));
  a.start_build_slot(1);
  ASSERT_TRUE(world->wait([&] { return world->started == before + 1; }));
  // Two more requests while it runs: one more build, of the parameters as they are when it lands.
  a.sound().set_params(marked(a.sound().params(), 2.0));
  a.start_build_slot(1);
  a.sound().set_params(marked(a.sound().params(), 3.0));
  a.start_build_slot(1);
  EXPECT_EQ(a.layers().builds().size(), 1u);
  EXPECT_TRUE(a.layers().builds_again(1));
  // Changed without a new request: the build already noted must still pick up 4.0, because it
  // reads the parameters when it starts. The values 2.0 and 3.0 are never built.
  a.sound().set_params(marked(a.sound().params(), 4.0));
  // Lets the first build through while the gate stays closed to the second, so the state between
  // the two can be checked.
  world->release_one();
  ASSERT_TRUE(tick_until([&] { return markers().size() == 1; }));
  EXPECT_EQ(markers()[0], 1.0);
  EXPECT_EQ(a.layers().builds().size(), 1u) << "the second build starts as the first lands";
  EXPECT_FALSE(a.layers().builds_again(1));
  world->open_gate();
  land_all();
  EXPECT_EQ(markers(), (std::vector<double>{1.0, 4.0}));
  EXPECT_EQ(builds_started(), before + 2);
}

TEST_F(TickTest, BuildsOfTwoSlotsRunAtTheSameTime) {
  App& a = started();
  land_all();
  close_gate();
  a.layers().use(1, true);
  sorvane_test::change_slot(a.layers(), 1, [&](Slot& e) { e.params = marked(a.layers().slot(1).params, 7.0); });
  const std::size_t before = builds_started();
  a.start_build_slot(0);
  a.start_build_slot(1);
  // Both wait at the gate together: neither waits for the other to start.
  ASSERT_TRUE(world->wait([&] { return world->started == before + 2; })) << world->started;
  world->open_gate();
  land_all();
  // They land in the order they finish.
  auto installs = sent();
  // Other commands may be sent too. Only the installs count here, and they are sorted because
  // either build may finish first.
  std::erase_if(installs, [](const std::string& c) { return !c.starts_with("install "); });
  std::ranges::sort(installs);
  EXPECT_EQ(installs, (std::vector<std::string>{"install 0 heard", "install 1 heard"}));
}

TEST_F(TickTest, WhetherALandedEngineIsHeardFollowsMuteSoloAndComparison) {
  App& a = started();
  land_all();
  struct Case {
    const char* name;
    std::function<void(App&)> arrange;
    std::size_t layer;
    std::string expected;
  };
  // A solo silences the other slots only when the soloed slot is in use, so soloing the unused
  // slot 1 leaves slot 0 heard. Layer 4 is the comparison: while the other preset is heard it
  // sounds and slot 0 is silent, and otherwise the reverse.
  const Case cases[] = {
      {"muted", [](App& x) { x.layers().mute(0, true); }, 0, "install 0 silent"},
      {"another soloed",
       [](App& x) {
         x.layers().use(1, true);
         x.layers().solo(1, true);
       },
       0, "install 0 silent"},
      {"itself soloed",
       [](App& x) {
         x.layers().use(1, true);
         x.layers().solo(0, true);
       },
       0, "install 0 heard"},
      {"a soloed slot that is off", [](App& x) { x.layers().solo(1, true); }, 0, "install 0 heard"},
      {"the other preset heard", [](App& x) {
         Compare c;
         c.hears_other = true;
         x.sound().start_compare(c);
       }, 0, "install 0 silent"},
      {"comparison heard", [](App& x) {
         Compare c;
         c.hears_other = true;
         x.sound().start_compare(c);
       }, 4, "install 4 heard"},
      {"comparison not heard", [](App& x) { x.sound().start_compare(Compare{}); }, 4, "install 4 silent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One App serves all the cases, so mute, solo, used slots and comparison are put back before
    // each is arranged.
    sorvane_test::mute_slots(a.layers(), {});
    sorvane_test::solo_slots(a.layers(), {});
    sorvane_test::use_slots(a.layers(), {true, false, false, false});
    (void)a.sound().end_compare();
    c.arrange(a);
    {
      // Clears the commands of earlier cases and of the arranging, so that the one install found
      // below belongs to this build.
      std::lock_guard g(world->lock);
      world->sent.clear();
    }
    a.start_build_slot(c.layer);
    land_all();
    auto installs = sent();
    std::erase_if(installs, [](const std::string& cmd) { return !cmd.starts_with("install "); });
    EXPECT_EQ(installs, std::vector<std::string>{c.expected});
  }
}

TEST_F(TickTest, AnEngineForASlotClearedMeanwhileIsDropped) {
  App& a = started();
  land_all();
  close_gate();
  const std::size_t before = builds_started();
  a.layers().use(2, true);
  a.start_build_slot(2);
  a.start_build_slot(2);  // asked again: not built again once the slot is gone
  ASSERT_TRUE(world->wait([&] { return world->started == before + 1; }));
  // The slot goes while its build waits at the gate. The result must be thrown away when it lands,
  // and the second request with it.
  a.layers().use(2, false);
  world->open_gate();
  land_all();
  EXPECT_TRUE(sent().empty());
  EXPECT_FALSE(a.layers().builds_again(2));
  // A comparison's build without a comparison: dropped too.
  a.start_build_slot(kCompareLayer);
  land_all();
  EXPECT_TRUE(sent().empty());
}

TEST_F(TickTest, ALayerFourBuildWithoutAComparisonUsesTheParametersBeingEdited) {
  App& a = started();
  land_all();
  a.sound().set_params(marked(a.sound().params(), 55.0));
  a.start_build_slot(kCompareLayer);
  land_all();
  // The parameters a build was given are on record even though its engine is dropped on landing,
  // so they are checked here and not through an install.
  std::lock_guard g(world->lock);
  EXPECT_EQ(world->built_params.back().get("variation"), 55.0);
}

TEST_F(TickTest, AFailedBuildSaysSoWithOneFullStopAndKeepsTheSound) {
  App& a = started();
  land_all();
  // The error text comes with no full stop, one or three, and the status must end in exactly one
  // each time.
  for (const char* error : {"no room for it", "no room for it.", "no room for it..."}) {
    // Written while no build is out: the land_all before it has seen the last one in.
    world->build_error = error;
    a.start_build_slot(0);
    land_all();
    EXPECT_EQ(a.status(), "The sound could not be updated: no room for it.");
  }
  // A failed build sends no command at all, so the engine that was sounding stays in place.
  EXPECT_TRUE(sent().empty());
}

TEST_F(TickTest, AKeptMessageOutlivesTheBuildsAndAPlainOneDoesNot) {
  App& a = started();
  land_all();
  a.status_line().tell("Loaded the layers.");
  // The mark lasts until no build is pending. The first build lands and leaves the message but
  // uses up the mark, so the second build clears the line.
  a.status_line().keep_through_builds();
  a.start_build_slot(0);
  land_all();
  EXPECT_EQ(a.status(), "Loaded the layers.");
  EXPECT_FALSE(a.status_line().kept()) << "cleared once no build is pending";
  a.start_build_slot(0);
  land_all();
  EXPECT_EQ(a.status(), "");
}

TEST_F(TickTest, TheNaturalRangeIsMeasuredForAPianoOnceItsBuildsAreIn) {
  App& a = started();
  land_all();
  a.tick();
  EXPECT_FALSE(a.natural_range().measuring()) << "the wind instruments keep no measurement";
  ASSERT_TRUE(a.sound().set_param("engine", 0.0));
  a.sound_changed(Rebuild::Settled);
  a.tick();
  EXPECT_FALSE(a.natural_range().measuring()) << "no measurement while a rebuild is due";
  // Dropping the due rebuild removes what held the measurement back, so the next ticks may start
  // it.
  a.drop_rebuild();
  ASSERT_TRUE(tick_until([&] { return a.natural_range().last().has_value(); }));
  // The result is stored with the parameters it was measured for. That is how later ticks know
  // that nothing new needs measuring.
  EXPECT_EQ(a.natural_range().last()->first, a.sound().params());
  EXPECT_DOUBLE_EQ(a.natural_range().last()->second, 40.0);
  // The same parameters are not measured again.
  for (int i = 0; i < 5; ++i) a.tick();
  EXPECT_EQ(world->ranges_asked, 1u) << "asked once";
  // A measurement that fails leaves the last one, and is not started again every frame.
  {
    std::lock_guard g(world->lock);
    world->own_range.reset();
  }
  // Set without sound_changed, so no rebuild falls due to hold the measurement back.
  a.sound().set_params(marked(a.sound().params(), 77.0));
  ASSERT_TRUE(tick_until([&] { return a.natural_range().failed().has_value(); }));
  for (int i = 0; i < 5; ++i) a.tick();
  // The parameters that failed are remembered, so five more ticks do not ask again: one success
  // and one failure make two.
  EXPECT_EQ(world->ranges_asked, 2u);
  EXPECT_FALSE(a.natural_range().measuring());
  EXPECT_DOUBLE_EQ(a.natural_range().last()->second, 40.0);
}

TEST_F(TickTest, MetersFallGeometricallyAndHeldPeaksDropAfterOneAndAHalfSeconds) {
  App& a = started();
  tessaline::player::Stats& stats = *a.player()->stats();
  stats.peak_left.store(0.8f);
  stats.peak_right.store(0.4f);
  stats.reduction_a.store(3.0f);
  a.tick();
  // A reference, so the checks below see what each later tick does to the meters.
  const tessaline::live::Meters& m = a.meters();
  EXPECT_FLOAT_EQ(m.levels()[0], 0.8f);
  EXPECT_FLOAT_EQ(m.levels()[1], 0.4f);
  EXPECT_FLOAT_EQ(m.limiting(), 3.0f);
  EXPECT_FLOAT_EQ(m.peaks()[0], 0.8f);
  a.tick();
  // The fall is per tick, as the clock has not moved: 0.8 becomes 0.68 and the limiting goes from
  // 3.0 to 2.7, while the held peak stays at 0.8.
  EXPECT_FLOAT_EQ(m.levels()[0], 0.8f * 0.85f);
  EXPECT_FLOAT_EQ(m.limiting(), 3.0f * 0.9f);
  EXPECT_FLOAT_EQ(m.peaks()[0], 0.8f);
  world->advance(1400ms);
  a.tick();
  EXPECT_FLOAT_EQ(m.peaks()[0], 0.8f) << "held for 1.5 s";
  // Now 1.6 s after the peak was set. It drops to the new reading, 0.0, and not to the bar, which
  // falls by a factor and is still above zero.
  world->advance(200ms);
  a.tick();
  EXPECT_FLOAT_EQ(m.peaks()[0], 0.0f) << "then the current level";
  // A NaN shown value takes the new reading.
  stats.peak_left.store(std::nanf(""));
  a.tick();
  // The NaN must really be shown first, or the recovery below would prove nothing. Comparisons
  // with NaN are false, so a plain "larger of the two" could keep it for good.
  ASSERT_TRUE(std::isnan(m.levels()[0])) << m.levels()[0];
  stats.peak_left.store(0.1f);
  a.tick();
  EXPECT_FLOAT_EQ(m.levels()[0], 0.1f);
  // A clock that reads earlier than the hold counts as no time passed.
  a.meters().take({.left = 0.5f, .right = 0.5f}, world->now + 10s);
  ASSERT_FLOAT_EQ(m.peaks()[0], 0.5f);
  // The peak's time is 10 s ahead of the clock this tick reads. The negative span must not count
  // as a hold that has run out.
  a.tick();
  EXPECT_FLOAT_EQ(m.peaks()[0], 0.5f);
}

TEST_F(TickTest, ThePresetArrowsAreWorkedOutAtOnceAfterAChangeAndOnceASecondOtherwise) {
  App& a = started();
  a.tick();
  // Empty until the arrows have been worked out once, so it is checked before it is read.
  ASSERT_TRUE(a.preset_shown().steps_checked_at());
  const Instant first = *a.preset_shown().steps_checked_at();
  world->advance(500ms);
  a.tick();
  EXPECT_EQ(*a.preset_shown().steps_checked_at(), first);
  // Only 500 ms have passed, so it is the new name, and not the time, that makes the next tick
  // work the arrows out again.
  a.sound().set_preset_name("Trumpet");
  a.tick();
  EXPECT_EQ(a.preset_shown().steps_checked_for(), "Trumpet");
  EXPECT_EQ(*a.preset_shown().steps_checked_at(), world->now);
  // Exactly one second is enough: the limit itself counts as passed.
  world->advance(1s);
  a.tick();
  EXPECT_EQ(*a.preset_shown().steps_checked_at(), world->now);
}

TEST_F(TickTest, ABuildForgottenMeanwhileIsNeverInstalled) {
  App& a = started();
  const std::size_t before = hold_a_build(0);
  // Leaves a "build again" request behind as well, which must be forgotten along with the build.
  a.start_build_slot(0);
  // What a restart does: the builds under way are let go.
  a.layers().drop_builds();
  world->open_gate();
  // The dropped build is no longer listed, so land_all would return at once. The wait is on the
  // build's own end, and the ticks after it give a stray result the chance to show.
  ASSERT_TRUE(world->wait([&] { return world->finished == before + 1; }));
  for (int i = 0; i < 10; ++i) a.tick();
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(builds_started(), before + 1);
}

TEST_F(TickTest, EndedBuildThreadsAreSweptWhenTheNextBuildStarts) {
  App& a = started();
  for (int i = 0; i < 6; ++i) {
    a.start_build_slot(0);
    land_all();
    // The ended thread's body has returned once its result is in; give its flag a moment.
    ASSERT_TRUE(tick_until([&] { return a.background_jobs().threads_ended(); }));
  }
  a.start_build_slot(0);
  // Starting a build first clears away threads that have ended, so only the new one is left,
  // however many ran before.
  EXPECT_EQ(a.background_jobs().threads_kept(), 1u);
}

TEST_F(TickTest, DroppingTheAppWaitsForItsBuilds) {
  started();
  hold_a_build(0);
  // The gate opens only a while after the drop began: a drop that does not wait returns with the
  // build still held. Checked before the opener is joined, so its opening cannot cover for it.
  std::thread opener([w = world] {
    // The thread has its own copy of the world pointer and does not touch the App, which is being
    // destroyed meanwhile.
    std::this_thread::sleep_for(200ms);
    w->open_gate();
  });
  app.reset();
  std::size_t finished = 0, started_builds = 0;
  {
    std::lock_guard g(world->lock);
    finished = world->finished;
    started_builds = world->started;
  }
  // Nothing between the thread's start and this join may leave the test early, since destroying a
  // std::thread that is still joinable ends the program.
  opener.join();
  EXPECT_EQ(finished, started_builds) << "the drop returned before its build had finished";
}

}  // namespace

namespace {

using namespace tessaline::live;
using sorvane_test::AppTest;

TEST_F(AppTest, RestoringALayoutPutsTheSlotsBackAndBuildsEveryUsedOne) {
  AppConfig args;
  args.output = tessaline::live::OutputKind::Silent;
  App& a = start(args);
  Layout kept;
  kept.live.params = a.sound().params();
  ASSERT_TRUE(kept.live.params.set("variation", 61.0));
  kept.live.preset_params = a.sound().params();
  kept.live.preset_name = "Before";
  kept.live.undo = {a.sound().params(), a.sound().params()};
  // Each slot gets its own value, 50 to 53, and its own name, A to D, so a mix-up shows. Slot 2
  // stores 52 but is current, so its build must carry the live 61.
  for (std::size_t i = 0; i < 4; ++i) {
    kept.slots[i].params = a.sound().params();
    ASSERT_TRUE(kept.slots[i].params.set("variation", 50.0 + static_cast<double>(i)));
    kept.slots[i].preset_name = std::string(1, static_cast<char>('A' + i));
  }
  kept.current_slot = 2;
  kept.slot_used = {true, false, true, false};
  kept.room_slot = 2;
  kept.layer_settings[0].level = -6.0f;
  kept.layer_settings[2].octave = 1;
  // Layering, a mute, a solo and a due rebuild are all set against the layout, so the restore has
  // to clear each of them.
  a.layers().set_layered(true);
  a.layers().mute(0, true);
  a.layers().solo(2, true);
  a.sound_changed(Rebuild::Now);
  a.status_line().tell("Undid the layers.");
  a.restore_layout(kept);

  EXPECT_FALSE(a.layers().layered());
  EXPECT_EQ(a.layers().current(), 2u);
  EXPECT_EQ(a.sound().preset_name(), "Before");
  EXPECT_EQ(a.sound().params(), kept.live.params);
  EXPECT_EQ(a.sound().undo().size(), 2u);
  EXPECT_EQ(a.layers().slot(3).preset_name, "D");
  EXPECT_EQ(a.layers().used(), kept.slot_used);
  // The sends to the room follow the used slots; the test sets none in the layout itself.
  EXPECT_EQ(a.layers().room_sent(), kept.slot_used);
  EXPECT_EQ(a.layers().room(), 2u);
  EXPECT_FLOAT_EQ(a.layers().settings(0).level, -6.0f);
  EXPECT_EQ(a.layers().muted(), (std::array<bool, 4>{}));
  EXPECT_EQ(a.layers().soloed(), (std::array<bool, 4>{}));
  // A rebuild left due would add a build beyond the two of the restored slots.
  EXPECT_FALSE(a.rebuild_due());
  EXPECT_TRUE(a.status_line().kept());
  ASSERT_EQ(a.layers().builds().size(), 2u);
  EXPECT_EQ(a.layers().builds()[0].layer, 0u);
  EXPECT_EQ(a.layers().builds()[1].layer, 2u);
  ASSERT_TRUE(tick_until([&] { return !a.layers().building(); }));
  EXPECT_EQ(a.status(), "Undid the layers.") << "the message stays when the builds land";
  std::lock_guard g(world->lock);
  // Slot A from its stored slot, slot C (current) from the live parameters, in whichever order
  // the two builds finish.
  std::vector<std::pair<std::string, double>> installed;
  auto marker = world->installed_markers.begin();
  for (const std::string& s : world->sent) {
    // The n-th install command belongs to the n-th marker, so the two lists are walked together.
    // The end check stops the pairing if there are fewer markers than installs.
    if (s.starts_with("install ") && marker != world->installed_markers.end()) installed.emplace_back(s, *marker++);
  }
  std::ranges::sort(installed);
  EXPECT_EQ(installed, (std::vector<std::pair<std::string, double>>{{"install 0 heard", 50.0}, {"install 2 heard", 61.0}}));
}

TEST_F(AppTest, TheStatisticsLogGetsItsHeaderOnlyWhenItIsNewOrEmpty) {
  const auto log = root() / "stats.tsv";
  // Set before start, as the App takes the log's path from the environment when it starts.
  world->env["TESSALINE_STATS_LOG"] = log.string();
  world->env["TESSALINE_TEST_NO_KEYS"] = "1";
  App& a = start();
  EXPECT_EQ(a.diagnostics().log(), log);
  EXPECT_TRUE(tessaline_core::stream::measuring());
  EXPECT_TRUE(no_keys_switch().load());
  std::ifstream in(log);
  std::string header;
  std::getline(in, header);
  // 35 tabs separate 36 columns, so a column added to or taken from the header must be matched
  // here.
  EXPECT_EQ(std::count(header.begin(), header.end(), '\t'), 35);
  EXPECT_TRUE(header.starts_with("time_s\tload_pct\t")) << header;
  EXPECT_TRUE(header.ends_with("\tbusiest_note_ring_ms")) << header;
  // The first App must be gone before the file is replaced, so that it cannot write to the log any
  // more.
  app.reset();
  // Opening truncates the file, and the temporary stream closes at the end of the statement, so
  // the row is in the file before the second App looks at it.
  std::ofstream(log) << "kept rows\n";
  start();
  std::ifstream again(log);
  std::getline(again, header);
  EXPECT_EQ(header, "kept rows");
}

}  // namespace
