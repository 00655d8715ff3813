// The window's actions on the App: what the plug-in filters out, the status each kind leaves,
// the steps that hold their bounds, the file transport's keys and Cancel by the open box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tessaline-core/midi/to_smf.hpp"
#include "tessaline/knobs/label.hpp"
#include "tessaline/live/action_table.hpp"
#include "tessaline/live/help_rows.hpp"
#include "tests/app/app_fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace midi = tessaline_core::midi;
using namespace tessaline::live;
using sorvane_test::AppTest;
using K = ActionKind;

Action act(K kind) { return Action{.kind = kind}; }

// The tests run actions through run_action() and read back the status line and the state of the
// App's parts, so most steps start from what the step before left.
class ActionTest : public AppTest {
 protected:
  // With a rate the App plays into a host, as the plug-in test asserts; without one it is the App
  // as the window has it. The preset is named because the reset and randomize statuses quote
  // "Warm".
  App& begin(std::optional<std::uint32_t> host_rate = std::nullopt) {
    App& a = piano_at_docs(host_rate);
    a.sound().set_preset_name("Warm");
    return a;
  }
  // Writes a MIDI file of one note, key 60 at velocity 90, whose release at `length` sets how long
  // the file lasts. The name is fixed, so a second call in one test replaces the first file.
  fs::path song(double length) const {
    const std::vector<midi::TakeEvent> events{{0.0, 0, midi::NoteOn{60, 90}}, {length, 0, midi::NoteOff{60}}};
    const auto bytes = midi::to_smf(events);
    const auto path = root() / "song.mid";
    // The stream is a temporary that closes at the end of this statement, so the bytes are on file
    // before the path is returned.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
};

// The kinds come from the action table itself, so a row that gains a need is covered without a
// change here.
TEST_F(ActionTest, ThePlugInIgnoresTheWindowsOwnKindsAndRunsTheOthers) {
  App& a = begin(48000);
  ASSERT_EQ(a.output().kind(), OutputKind::Host);
  ASSERT_TRUE(a.sound().set_param("eq_1k", 2.0));  // unsaved changes: Quit would ask
  a.status_line().tell("before");
  std::vector<K> filtered;
  for (const ActionRow& row : action_table()) {
    if (row.needs) filtered.push_back(row.kind);
  }
  // With no filtered kinds the loop below would pass without checking anything.
  ASSERT_FALSE(filtered.empty());
  const double delay = a.output().delay();
  for (K kind : filtered) {
    // The 5 seconds give a kind that moves something by an amount a real amount, so that running
    // it differs from ignoring it.
    a.run_action(Action{.kind = kind, .seconds = 5});
    EXPECT_EQ(a.status(), "before") << "kind " << static_cast<int>(kind);
    EXPECT_FALSE(a.view().dialog().has_value()) << "kind " << static_cast<int>(kind);
    EXPECT_FALSE(a.view().quit_asked());
    EXPECT_EQ(a.output().delay(), delay);
  }
  // Two kinds that need nothing still work, which shows that the App filters by kind and isn't
  // deaf to every action.
  a.run_action(act(K::AllNotesOff));
  EXPECT_EQ(a.status(), "All notes off.");
  a.run_action(act(K::Help));
  EXPECT_TRUE(a.view().box_as<ListBox>());
}

// A front end without one capability loses the Help rows of the actions that need it, and only
// those.
TEST(ActionTable, EachCapabilityLeavesOutTheHelpRowsOfItsOwnActions) {
  using C = Capabilities;
  // `off` points at the capability to clear in an otherwise default set, and `gone` holds the key
  // texts, as Help shows them, expected to vanish with it. An empty set, as for OSC, means that no
  // row depends on it.
  struct Case {
    const char* name;
    bool C::*off;
    std::set<std::string_view> gone;
  };
  const Case cases[] = {
      {"MIDI ports", &C::midi_ports, {"M", "5", "Shift+5"}},
      {"OSC", &C::osc, {}},
      {"output", &C::output_choice, {"Shift+O", "[ and ]"}},
      {"transport", &C::transport, {"O, Space, F5, F6", "C, Enter", ", and ."}},
      {"files", &C::writes_files, {"W", "Shift+W", "Z", "N"}},
      {"quitting", &C::quitting, {"Ctrl+Q"}},
  };
  // The sets hold views, so they rely on the key texts outliving the rows that help_rows()
  // returns.
  std::set<std::string_view> every;
  for (const HelpRow3& row : help_rows({})) every.insert(row.key);
  for (const Case& c : cases) {
    C can;
    can.*c.off = false;
    std::set<std::string_view> shown;
    for (const HelpRow3& row : help_rows(can)) shown.insert(row.key);
    std::set<std::string_view> gone;
    // A set difference needs both ranges in the same order, which std::set gives. What remains are
    // the keys in the full Help that this front end lacks.
    std::ranges::set_difference(every, shown, std::inserter(gone, gone.end()));
    EXPECT_EQ(gone, c.gone) << c.name;
  }
}

// All cases run in order on one App, so their order matters: each toggle appears twice, on and
// off, and the volume goes down one step and back up to 0.
TEST_F(ActionTest, EachKindLeavesItsStatus) {
  App& a = begin();
  struct Case {
    std::vector<Action> actions;
    std::string status;
  };
  // The first Undo finds nothing, so the loop, mute, fine and volume actions before it pushed no
  // step. ResetAll, ResetSound, Vary and Randomize then push one each, four in all, and the next
  // Undo takes one back and leaves the 3 it reports.
  const Case cases[] = {
      {{act(K::AllNotesOff)}, "All notes off."},
      {{act(K::TakeLoop)}, "Loop off: Play plays the keyboard's take once."},
      {{act(K::TakeLoop)}, "Loop on: Play plays the keyboard's take round and round."},
      {{act(K::Mute)}, "Muted. Sorvane is still playing; Mute again unmutes it."},
      {{act(K::Mute)}, "Unmuted."},
      {{act(K::FineMode)}, "Fine mode: the wheel and the arrows move one fine step. Fine turns it off."},
      {{act(K::FineMode)}, "Fine mode is off."},
      {{act(K::VolumeDown)}, "Volume -1 dB."},
      {{act(K::VolumeUp)}, "Volume +0 dB."},
      {{act(K::Undo)}, "Nothing to undo."},
      {{act(K::ResetAll)}, "All sliders are back to the preset Warm. Undo takes them back."},
      {{act(K::ResetSound)}, "The sound sliders are back to the preset Warm. Undo takes them back."},
      {{act(K::Vary)}, "The sound is varied slightly. Undo takes it back."},
      {{act(K::Randomize)}, "Randomized around the preset Warm. Undo takes it back."},
      {{act(K::Undo)}, "Undone. 3 more can be undone."},
      {{act(K::Jump)}, "Undone. 3 more can be undone."},  // no file: nothing said
  };
  // The status is not cleared between cases, which is why the Jump without a file expects the text
  // of the Undo before it.
  for (const Case& c : cases) {
    for (const Action& x : c.actions) a.run_action(x);
    EXPECT_EQ(a.status(), c.status);
  }
  // Both toggles were run twice, so they are back where they began; the mute is read from the
  // player's side.
  EXPECT_TRUE(a.takes().loops());
  EXPECT_FALSE(a.player()->stats()->mute.load());
}

TEST_F(ActionTest, VolumeStaysWithinEighteenDecibelsAndReachesThePlayer) {
  App& a = begin();
  // From 0 dB in steps of 1 dB, 18 presses reach the limit and the other 7 must change nothing.
  for (int i = 0; i < 25; ++i) a.run_action(act(K::VolumeUp));
  EXPECT_EQ(a.output().volume_db(), 18.0f);
  EXPECT_EQ(a.status(), "Volume +18 dB.");
  EXPECT_EQ(a.player()->stats()->gain_db.load(), 18.0f);
  // Going from +18 to -18 takes 36 presses; the last 4 press against the lower limit.
  for (int i = 0; i < 40; ++i) a.run_action(act(K::VolumeDown));
  EXPECT_EQ(a.status(), "Volume -18 dB.");
  EXPECT_EQ(a.player()->stats()->gain_db.load(), -18.0f);
}

TEST_F(ActionTest, UndoCountsTheStepsLeftAndFlatEqPushesNoneWhenFlat) {
  App& a = begin();
  a.run_action(act(K::FlatEq));
  // An equalizer that is already flat gives neither an undo step nor a status, so Undo doesn't
  // fill up with steps that change nothing.
  EXPECT_TRUE(a.sound().undo().empty());
  EXPECT_EQ(a.status(), "");
  ASSERT_TRUE(a.sound().set_param("eq_1k", 3.0));
  a.run_action(act(K::FlatEq));
  EXPECT_EQ(a.status(), "The equalizer is flat.");
  EXPECT_EQ(a.sound().params().get("eq_1k"), 0.0);
  // The one step is FlatEq's own: set_param() pushed none, though it changed the value.
  EXPECT_EQ(a.sound().undo().size(), 1u);
  a.run_action(act(K::Undo));
  // With no step left the status drops the count that it gives while more can be undone.
  EXPECT_EQ(a.status(), "Undone.");
  EXPECT_EQ(a.sound().params().get("eq_1k"), 3.0);
}

TEST_F(ActionTest, StepSlidersGoesRoundFromAnySet) {
  App& a = begin();
  // Each pair is the set to start from and the set expected after one step: 3 wraps round to 1,
  // and 0, which the cycle itself doesn't reach, also leads to 1.
  for (auto [from, to] : {std::pair<std::uint8_t, std::uint8_t>{3, 1}, {1, 2}, {2, 3}, {0, 1}}) {
    a.view().choose_slider_set(from);
    a.run_action(act(K::StepSliders));
    EXPECT_EQ(a.view().slider_set(), to) << "from " << int(from);
  }
}

TEST_F(ActionTest, NewSeedsHaveNineDigitsAndTheTextsFollowTheSliders) {
  std::set<std::uint64_t> seen;
  // The readings cover a clock before 1970, the epoch, the smallest positive value, a present-day
  // count of nanoseconds and the largest one, where careless arithmetic would overflow.
  for (std::int64_t ns : {std::int64_t{-5}, std::int64_t{0}, std::int64_t{1}, std::int64_t{1'700'000'000'000'000'000},
                          INT64_MAX}) {
    for (bool variation : {false, true}) {
      const std::uint64_t s = new_seed(ns, variation);
      // Nine digits means 100,000,000 up to and including 999,999,999.
      EXPECT_GE(s, 100'000'000u);
      EXPECT_LT(s, 1'000'000'000u);
      seen.insert(s);
    }
  }
  EXPECT_EQ(new_seed(-5, false), new_seed(1, false)) << "a clock before 1970 counts as 1";
  // Five readings with two kinds of seed make ten calls, but -5 and 0 give what 1 gives, so 3 x 2
  // = 6 different seeds remain.
  EXPECT_EQ(seen.size(), 6u) << "three clock readings, character and variation seeds apart";

  App& a = begin();
  // With the variation at 0 the new seed can't be heard, which is what brings the second sentence
  // of the status; the seed of 0 is the one the status names.
  ASSERT_TRUE(a.sound().set_param("variation", 0.0));
  ASSERT_TRUE(a.sound().set_param("seed", 0.0));
  a.run_action(act(K::NewVariation));
  // The new seed isn't known beforehand, so the expected status is built from the value read back.
  const auto v = static_cast<std::uint64_t>(a.sound().params().get("variation_seed"));
  EXPECT_EQ(a.status(),
            "Variation " + std::to_string(v) + " of seed 0. The Variation slider is at 0: turn it up to hear it.");
  EXPECT_EQ(a.sound().undo().size(), 1u);

  a.run_action(act(K::NewCharacter));
  const auto seed = static_cast<std::uint64_t>(a.sound().params().get("seed"));
  EXPECT_GE(seed, 100'000'000u);
  // A new character also puts the variation seed back to 0, so the one chosen above doesn't carry
  // over.
  EXPECT_EQ(a.sound().params().get("variation_seed"), 0.0);
  // The strength is shown as a whole number, rounded to the nearest.
  EXPECT_EQ(a.status(), "New character " + std::to_string(seed) + " at strength " +
                            std::to_string(static_cast<int>(std::lround(a.sound().params().get("character")))) +
                            ". Save a preset to keep it.");
}

TEST_F(ActionTest, TheFileKeysPlayStopAndJumpByTheTransportsState) {
  App& a = begin();
  a.run_action(act(K::PlayStop));  // no file: the file box
  ASSERT_TRUE(a.view().box_as<ListBox>());
  EXPECT_EQ(std::get<ListBox>(*a.view().dialog()).purpose, ListPurpose::MidiFile);
  a.view().close();

  a.load_file(song(30.0), false);
  ASSERT_TRUE(a.file_transport().is_open());
  a.file_transport().set_start_point(true, 10.0);
  // Cleared so that the text read next can only come from the Jump.
  a.status_line().clear();
  a.run_action(Action{.kind = K::Jump, .seconds = 5});  // stopped: nothing moves
  EXPECT_EQ(a.status(), "The file is stopped. Play it, then , and . move 5 seconds back or on.");
  // The start point at 10 doesn't move the position of a stopped file; playing does that.
  EXPECT_EQ(a.file_transport().position(), 0.0);

  a.run_action(act(K::PlayFromStart));  // stopped: plays, from the start point
  ASSERT_TRUE(a.file_transport().is_open());
  EXPECT_FALSE(a.file_transport().stopped());
  ASSERT_TRUE(a.file_transport().start_point());
  EXPECT_EQ(*a.file_transport().start_point(), 10.0);
  // The file may have played on since it started, so the position is at least the start point and
  // not exactly it.
  EXPECT_GE(a.file_transport().position(), 10.0);

  a.run_action(act(K::PlayStop));  // playing: stops
  // The stop is only asked for by the action and completes on the transport's thread, so the test
  // ticks the App until it shows.
  EXPECT_TRUE(tick_until([&] { return a.file_transport().stopped(); })) << "the transport's thread never ended";
  EXPECT_EQ(a.status(), "Stopped. Play starts again from the start point, or from the beginning.");

  a.run_action(act(K::ClearStart));
  EXPECT_FALSE(a.file_transport().start_point());
}

TEST_F(ActionTest, QuitAsksOnlyOverUnsavedChanges) {
  App& a = begin();
  a.run_action(act(K::Quit));
  EXPECT_TRUE(a.view().quit_asked());
  // Taken back so that the next check can't pass or fail on the first Quit's answer.
  a.view().cancel_quit();
  ASSERT_TRUE(a.sound().set_param("eq_1k", 2.0));
  a.run_action(act(K::Quit));
  EXPECT_FALSE(a.view().quit_asked());
  ASSERT_TRUE(a.view().box_as<QuestionBox>());
  // OK on the question carries out the Quit it was holding back.
  a.run_action(act(K::Ok));
  EXPECT_TRUE(a.view().quit_asked());
}

TEST_F(ActionTest, CancelByTheOpenBox) {
  App& a = begin();
  // A text in `replace` is a pending question whether to overwrite that preset, so this box has
  // two things to cancel, the question first and then itself.
  a.view().open(TextBox{.title = "Save preset", .text = "warm", .cursor = 4, .replace = "warm"});
  a.run_action(act(K::Cancel));  // the replace question is dropped, the box stays
  ASSERT_TRUE(a.view().box_as<TextBox>());
  EXPECT_EQ(std::get<TextBox>(*a.view().dialog()).replace, "");
  EXPECT_EQ(std::get<TextBox>(*a.view().dialog()).text, "warm");
  a.run_action(act(K::Cancel));
  EXPECT_FALSE(a.view().dialog());

  a.run_action(Action{.kind = K::LayerBox, .index = 2});
  ASSERT_TRUE(a.view().box_as<LayerBox>());
  EXPECT_EQ(std::get<LayerBox>(*a.view().dialog()).slot, 2u);
  a.run_action(act(K::Ok));  // OK keeps the layer box
  EXPECT_TRUE(a.view().box_as<LayerBox>());
  // The About box takes the layer box's place instead of lying over it: one Cancel leaves no box
  // at all.
  a.run_action(act(K::About));
  ASSERT_TRUE(a.view().box_as<AboutBox>());
  a.run_action(act(K::Cancel));
  EXPECT_FALSE(a.view().dialog());
  a.run_action(act(K::Cancel));  // no box: nothing
  EXPECT_FALSE(a.view().dialog());
}

TEST_F(ActionTest, FlatCurveRemovesTheCurveOnlyWhileTheCurveBoxIsOpen) {
  App& a = begin();
  ASSERT_TRUE(a.sound().set_curve("hardness", {1, 1, 1, 1, 0, 0, 0, 0}));
  // With no curve box open the action has no curve to work on, so the one set above stays.
  a.run_action(act(K::FlatCurve));
  EXPECT_TRUE(a.sound().params().curve("hardness"));
  a.view().open(CurveBox{.name = "hardness"});
  a.run_action(act(K::FlatCurve));
  // The curve counts as removed either when it is absent or when its bars are all at their
  // default; the first half also guards the dereference in the second.
  EXPECT_FALSE(a.sound().params().curve("hardness") && *a.sound().params().curve("hardness") != tessaline_core::params::Bars{});
  EXPECT_EQ(a.status(), tessaline::knobs::label("hardness") + ": no curve. It is the same on every key.");
}

TEST_F(ActionTest, MidiOutOnAPortNoLongerThereOpensThePortListAndNamesIt) {
  App& a = begin();
  a.load_file(song(3.0), false);
  {
    // The lock covers just the change to the list of ports and is let go before the action runs,
    // which may need to read that list.
    std::lock_guard g(world->lock);
    world->midi_out = {"Other:0"};
  }
  a.midi_ports().set_out_port("Gone");
  a.run_action(act(K::MidiOutOnOff));
  EXPECT_FALSE(a.midi_ports().out_on());
  ASSERT_TRUE(a.view().box_as<ListBox>());
  EXPECT_EQ(std::get<ListBox>(*a.view().dialog()).purpose, ListPurpose::MidiOutPort);
  EXPECT_EQ(a.status(), "The MIDI port “Gone” isn't connected. Choose another.");
  // The missing port's name is kept until another is chosen; opening the list doesn't forget it.
  EXPECT_EQ(a.midi_ports().out_port(), "Gone");

  // Never chosen before: the list opens without the note.
  a.view().close();
  a.status_line().clear();
  // An empty name stands for no choice made so far, so there is no port to report as missing.
  a.midi_ports().set_out_port("");
  {
    std::lock_guard g(world->lock);
    world->midi_out = {};
  }
  a.run_action(act(K::MidiOutOnOff));
  EXPECT_FALSE(a.midi_ports().out_on());
  // The status may say something else here; only the note about a missing port is ruled out.
  EXPECT_EQ(a.status().find("isn't connected"), std::string::npos) << a.status();
}

TEST_F(ActionTest, RenderFileIsTheRenderButton) {
  App& a = begin();
  a.run_action(act(K::RenderFile));  // no file open
  // The action's text is compared with that of the direct call, so the wording can change without
  // breaking the test. The check that it isn't empty keeps two silences from counting as a match.
  const std::string said = a.status();
  EXPECT_FALSE(said.empty());
  a.status_line().clear();
  a.render_file();
  EXPECT_EQ(a.status(), said);
}

}  // namespace
