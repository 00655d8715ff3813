// Comparing the sound being edited with another preset: the differing sliders and their count,
// the side heard, sliders taken over, and the end.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "tessaline/live/compare.hpp"
#include "tessaline/knobs/knob_groups.hpp"
#include "tessaline/presets/builtin.hpp"
#include "tessaline/presets/engine_presets.hpp"
#include "tests/app/slots_fixture.hpp"

namespace {

using namespace tessaline::live;
using sorvane_test::Sent;
using sorvane_test::operator+;

// Starts from default parameters and sets the named ones, so everything not listed stays equal to
// a plain Params. A name that set() refuses fails the test with that name, but the loop goes on
// and the rest are still set.
Params with(std::initializer_list<std::pair<const char*, double>> values) {
  Params p;
  for (const auto& [name, v] : values) EXPECT_TRUE(p.set(name, v)) << name;
  return p;
}

TEST(CompareDifferences, CountTheDifferingSlidersOnThePanelsAndOneForTheRest) {
  // The panels are made up here, so the expected pairs don't move when the instrument's real
  // panels change. The second one lists room_size, an alias, to show that a difference is reported
  // under the name the panel uses.
  const std::vector<ComparePanel> panels{{"Hammer", {"hardness", "tone"}}, {"Reverb", {"room_size", "reverb_decay"}}};
  const Params base;
  struct Case {
    const char* what;
    Params other;
    std::vector<std::pair<std::string, std::string>> differing;
    bool hidden;
    // One for each differing slider on the panels, plus a single one if anything else differs. In
    // the case "both", hardness, tone and reverb_decay give 3 and variation adds 1, so 4. In "off
    // the panels" two parameters differ, and together they still count 1.
    std::size_t count;
  };
  Params curved;
  ASSERT_TRUE(curved.set_curve("hardness", {0, 0, 0.2, 0, 0, 0, 0, 0}));
  Params nearly = base;
  // Half of the 1e-9 tolerance, so the value is a different double but has to count as equal.
  nearly.values[*Params::index("tone")] += 5e-10;
  const Case cases[] = {
      {"the same", base, {}, false, 0},
      {"within 1e-9", nearly, {}, false, 0},
      {"one slider", with({{"hardness", 0.9}}), {{"Hammer", "hardness"}}, false, 1},
      // room_size stands for reverb_size, whose own name is on no panel as written.
      {"an alias", with({{"reverb_size", 0.9}, {"tone", 0.1}}), {{"Hammer", "tone"}, {"Reverb", "room_size"}}, true, 3},
      {"a curve on one side", curved, {{"Hammer", "hardness"}}, false, 1},
      {"off the panels", with({{"variation", 50}, {"seed_knobs", 1}}), {}, true, 1},
      {"both",
       with({{"variation", 50}, {"hardness", 0.1}, {"tone", 0.2}, {"reverb_decay", 9}}),
       {{"Hammer", "hardness"}, {"Hammer", "tone"}, {"Reverb", "reverb_decay"}},
       true,
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Differences d = differences(base, c.other, panels);
    EXPECT_EQ(d.differing, c.differing);
    EXPECT_EQ(d.hidden, c.hidden);
    EXPECT_EQ(d.count(), c.count);
  }
}

// A curve alone makes a slider differ, even with equal values: a change of 1e-7 in the last of the
// eight bars is enough.
TEST(CompareDifferences, CurvesDifferByAnyBarAndNaNCounts) {
  Params a, b;
  ASSERT_TRUE(a.set_curve("strike", {0, 0, 0, 0, 0, 0, 0, 0.25}));
  ASSERT_TRUE(b.set_curve("strike", {0, 0, 0, 0, 0, 0, 0, 0.25}));
  const std::size_t strike = *Params::index("strike");
  EXPECT_FALSE(param_differs(a, b, strike));
  ASSERT_TRUE(b.set_curve("strike", {0, 0, 0, 0, 0, 0, 0, 0.2500001}));
  EXPECT_TRUE(param_differs(a, b, strike));
  // Copying a makes the curves equal again, so the NaN is the one difference left. A test of the
  // form |x - y| > 1e-9 is false for NaN and would call the two equal, which is what this guards
  // against.
  b = a;
  b.values[strike] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(param_differs(a, b, strike));
}

// Keeps the panels' order, so the comparisons below check the sequence as well as the set of
// names.
std::vector<std::string_view> names_of(const std::vector<ComparePanel>& panels) {
  std::vector<std::string_view> names;
  for (const ComparePanel& p : panels) names.push_back(p.name);
  return names;
}

// Adds up the list lengths without looking for repeats, so a slider listed on two panels would
// count twice and show up in the totals.
std::size_t sliders_on(const std::vector<ComparePanel>& panels) {
  std::size_t n = 0;
  for (const ComparePanel& p : panels) n += p.sliders.size();
  return n;
}

TEST(CompareDifferences, ThePanelsAreTheInstrumentsOrBothWhenTheSoundsDiffer) {
  Params piano;
  Params winds;
  // An engine value of 1 makes this the winds' sound; the default Params is the piano's.
  ASSERT_TRUE(winds.set("engine", 1.0));
  EXPECT_EQ(names_of(compare_panels(piano, piano)),
            (std::vector<std::string_view>{"Build", "Character", "Hammer", "Strike", "Strings", "Sustain", "Body & ring",
                                           "Mics", "Reverb & output", "EQ", "Touch & pedals"}));
  EXPECT_EQ(sliders_on(compare_panels(piano, piano)), 79u);
  EXPECT_EQ(sliders_on(compare_panels(winds, winds)), 29u);
  // Nine panels are the winds' own six and three they share with the piano. The 29 sliders split
  // the same way: 14 on their own panels and 15 on the shared ones, which is why the union below
  // adds just 14 to the piano's 79.
  EXPECT_EQ(compare_panels(winds, winds).size(), 9u);
  // A piano against the winds: the piano's eleven, then the winds' own six.
  const auto both = compare_panels(winds, piano);
  ASSERT_EQ(both.size(), 17u);
  const auto names = names_of(both);
  // The order of the two sounds must not matter: the piano's panels come first whichever side is
  // being edited, so the list doesn't jump when the sides are exchanged.
  EXPECT_EQ(names, names_of(compare_panels(piano, winds)));
  EXPECT_EQ(std::vector<std::string_view>(names.begin(), names.begin() + 11), names_of(compare_panels(piano, piano)));
  EXPECT_EQ(std::vector<std::string_view>(names.begin() + 11, names.end()),
            (std::vector<std::string_view>{"Instrument", "Ensemble", "Playing", "Breath", "Tone", "Vibrato"}));
  EXPECT_EQ(sliders_on(both), 79u + 14u);
}

TEST(CompareDifferences, OnTheRealPanelsASliderTheInstrumentDoesNotShowIsHidden) {
  Params piano;
  Params winds;
  ASSERT_TRUE(winds.set("engine", 1.0));
  // Takes the Params by value, so the piano and winds the cases start from stay unchanged.
  const auto with_value = [](Params p, const char* name, double v) {
    EXPECT_TRUE(p.set(name, v)) << name;
    return p;
  };
  struct Case {
    const char* what;
    Params own;
    Params other;
    std::vector<std::pair<std::string, std::string>> differing;
    bool hidden;
  };
  // The same change to hardness is listed on the piano but hidden on the winds, whose panels don't
  // have it. In the last case the swell is listed because the union brings in the winds' panels,
  // and hidden is true as well because the engine differs too.
  const Case cases[] = {
      {"a piano slider on the piano", piano, with_value(piano, "hardness", 0.9), {{"Hammer", "hardness"}}, false},
      {"a piano slider on the winds", winds, with_value(winds, "hardness", 0.9), {}, true},
      {"a shared slider on the winds", winds, with_value(winds, "eq_1k", 3.0), {{"EQ", "eq_1k"}}, false},
      {"the instrument itself", piano, winds, {}, true},
      {"a wind slider against the piano", piano, with_value(winds, "wind_swell", 0.9), {{"Playing", "wind_swell"}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The panels must come from the same two sounds that are compared, since a differing engine
    // changes which sliders can be listed.
    const Differences d = differences(c.own, c.other, compare_panels(c.own, c.other));
    EXPECT_EQ(d.differing, c.differing);
    EXPECT_EQ(d.hidden, c.hidden);
  }
}

using Comparing = sorvane_test::SlotsTest;

TEST_F(Comparing, StartingFromAnIdentifierReadsThePresetOrSaysWhyNot) {
  App& a = begin();
  a.start_compare("set:1");
  ASSERT_TRUE(a.sound().compare());
  EXPECT_EQ(a.sound().compare()->other_name, tessaline::built_ins()[1].name);
  EXPECT_EQ(a.sound().compare()->other, a.preset_by_id("set:1")->params);
  EXPECT_FALSE(a.sound().compare()->preset_flag);
  // Just the start of the message is checked, because the number after it depends on the two
  // sounds.
  EXPECT_TRUE(a.status().starts_with("Comparing with " + tessaline::built_ins()[1].name + ": ")) << a.status();

  const auto duo = root() / "Duo.json";
  // The temporary stream is closed at the end of the statement, so the whole file is on disk
  // before start_compare reads it.
  std::ofstream(duo) << R"({"layers": [{"slot": "A", "params": {"variation": 11}},)"
                     << R"( {"slot": "C", "params": {"variation": 33}}]})";
  a.start_compare("file:" + duo.string());
  EXPECT_EQ(a.sound().compare()->other_name, "Duo");
  EXPECT_TRUE(a.sound().compare()->preset_flag) << "layered";
  EXPECT_DOUBLE_EQ(a.sound().compare()->other.get("variation"), 11.0) << "its first layer";

  const auto broken = root() / "Broken.json";
  std::ofstream(broken) << "no JSON";
  const Params mine = a.sound().params();
  // The failure is told twice: the technical reason goes to stderr and a plain sentence to the
  // status. Capturing covers this one call and has to end before the text can be checked.
  testing::internal::CaptureStderr();
  a.start_compare("file:" + broken.string());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(err.starts_with("preset Broken: ") && err.ends_with("\n")) << err;
  EXPECT_EQ(a.status(),
            "Can't open the preset “Broken”: the file is damaged or was made by another version of Sorvane.");
  ASSERT_TRUE(a.sound().compare());
  EXPECT_EQ(a.sound().compare()->other_name, "Duo") << "the running comparison stays";
  EXPECT_EQ(a.sound().params(), mine);
}

// The two sounds have different engines, so the panels are the union of 17 and the engine itself
// can't be listed on any of them.
TEST_F(Comparing, APianoPresetAgainstTheWindsCountsItsInstrumentAsOneHiddenDifference) {
  App& a = begin();
  ASSERT_GE(a.sound().params().get("engine"), 0.5) << "the start sound is the winds'";
  a.start_compare("builtin:default");
  ASSERT_TRUE(a.sound().compare());
  EXPECT_TRUE(a.sound().compare()->hidden_differences) << "the engine parameter is on no panel";
  const auto panels = names_of(compare_panels(a.sound().compare()->own, a.sound().compare()->other));
  ASSERT_EQ(panels.size(), 17u);
  // The list depends on the presets' contents, so it is checked by its rules instead of by a fixed
  // result: each panel named is one of the union's, and each slider named really differs.
  for (const auto& [panel, slider] : a.sound().compare()->differing) {
    EXPECT_NE(std::ranges::find(panels, panel), panels.end()) << panel;
    EXPECT_TRUE(param_differs(a.sound().compare()->own, a.sound().compare()->other, *Params::index(slider))) << slider;
  }
  // The extra one stands for all hidden differences together, the engine among them.
  const std::size_t n = a.sound().compare()->differing.size() + 1;
  EXPECT_EQ(a.status(),
            "Comparing with Concert Grand: " + std::to_string(n) + " sliders differ. Tab switches between the two.");
}

TEST_F(Comparing, StartingBuildsTheOtherPresetAndOpensTheBoxWithoutChangingTheSound) {
  App& a = begin();
  // Named before the comparison starts, because own_name is taken over at the start.
  a.sound().set_preset_name("Mine");
  const Params mine = a.sound().params();
  a.compare_with("Twin", a.sound().params(), false);
  EXPECT_EQ(a.status(), "Comparing with Twin: 0 sliders differ. Tab switches between the two.");
  // Starts a second comparison without ending the first, which it replaces. The single difference
  // is variation, which is on no panel, so the 1 comes from the hidden part of the count; it also
  // checks the singular wording.
  a.compare_with("Other", varied(77.0), true);
  EXPECT_EQ(a.status(), "Comparing with Other: 1 slider differs. Tab switches between the two.");
  ASSERT_TRUE(a.sound().compare());
  EXPECT_EQ(a.sound().compare()->other_name, "Other");
  EXPECT_EQ(a.sound().compare()->own, mine);
  EXPECT_EQ(a.sound().compare()->own_name, "Mine");
  EXPECT_TRUE(a.sound().compare()->preset_flag);
  EXPECT_FALSE(a.sound().compare()->hears_other);
  EXPECT_FALSE(a.sound().compare()->undo_pushed);
  ASSERT_TRUE(a.view().dialog());
  EXPECT_TRUE(std::holds_alternative<CompareBox>(*a.view().dialog()));
  EXPECT_EQ(a.sound().params(), mine);
  // The other preset is built at once on a layer of its own, ready for the first switch, while
  // nothing is sent to the player yet.
  EXPECT_TRUE(std::ranges::any_of(a.layers().builds(), [](const Build& b) { return b.layer == kCompareLayer; }));
  EXPECT_TRUE(take_sent().empty()) << "the sound heard does not change";
}

TEST_F(Comparing, TabSwitchesTheSideHeardAndAReplacingComparisonKeepsIt) {
  App& a = begin();
  // The first and third slots are in use and the others are not. This pattern has to come back
  // when the user's side is heard again.
  sorvane_test::use_slots(a.layers(), {true, false, true, false});
  a.layers().mark_room_sent();
  a.compare_with("Other", varied(77.0), false);
  a.compare_hear(true);
  EXPECT_EQ(a.status(), "Hearing Other. Tab goes back to yours.");
  Sent sent = take_sent();
  ASSERT_EQ(sent.size(), 6u);
  // Switching to the other side silences all four slots, used or not, and opens layer 4, which
  // plays the other preset.
  EXPECT_EQ(Sent(sent.begin(), sent.begin() + 5), (Sent{"silence 0 on", "silence 1 on", "silence 2 on", "silence 3 on",
                                                        "silence 4 off"}));
  // Replaced while the other side is heard. The new comparison must take over that state, or the
  // user would suddenly hear their own sound without having asked.
  a.compare_with("Third", varied(12.0), false);
  EXPECT_TRUE(a.sound().compare()->hears_other);
  a.compare_hear(false);
  EXPECT_EQ(a.status(), "Hearing yours. Tab switches to Third.");
  sent = take_sent();
  ASSERT_EQ(sent.size(), 6u);
  // Going back opens slots 0 and 2 again and leaves 1 and 3 silent, as they were not in use.
  EXPECT_EQ(Sent(sent.begin(), sent.begin() + 5), (Sent{"silence 0 off", "silence 1 on", "silence 2 off", "silence 3 on",
                                                        "silence 4 on"}));
}

TEST_F(Comparing, ASliderTakenOverLiesBetweenTheTwoPresetsExactlyAtTheEnds) {
  App& a = begin();
  ASSERT_TRUE(a.sound().set_param("variation", 2.0));
  a.compare_with("Other", varied(4.0), false);
  struct Case {
    double x;
    double value;
  };
  // From 2 to 4, a position of 0.5 gives 2 + 0.5 * 2 = 3. Positions outside 0..1 are held at the
  // ends, so -1 gives 2 and 7 gives 4.
  for (const Case c : {Case{0.5, 3.0}, Case{1.0, 4.0}, Case{-1.0, 2.0}, Case{7.0, 4.0}}) {
    SCOPED_TRACE(c.x);
    // Clears the time left by the case before, so the check below sees the rebuild this move asked
    // for.
    a.drop_rebuild();
    a.compare_set("variation", c.x);
    EXPECT_DOUBLE_EQ(a.sound().params().get("variation"), c.value);
    ASSERT_TRUE(a.rebuild_due());
    EXPECT_EQ(*a.rebuild_due(), world->now + std::chrono::milliseconds(250));
  }
  EXPECT_TRUE(a.sound().compare()->undo_pushed);
  // The blend is reckoned from this stored copy, not from the current value. If own followed the
  // slider, the move to -1 after the one to 1 would give 4 instead of 2.
  EXPECT_DOUBLE_EQ(a.sound().compare()->own.get("variation"), 2.0) << "yours stays where it was";
  // Throws away what was sent so far, so the last check sees just the messages of the end.
  take_sent();
  a.end_compare();
  EXPECT_EQ(a.status(), "The sliders taken from Other are kept. Undo takes them back.");
  EXPECT_FALSE(a.sound().compare());
  EXPECT_FALSE(a.view().dialog());
  EXPECT_EQ(take_sent(), Sent{"retire 4 release"} + audible("01111", "rooms 0 0"));
}

TEST_F(Comparing, BetweenTheEndsTheValueIsASliderMoveAndTheEndsAreExact) {
  App& a = begin();
  // Copied before the changes, so the two sounds differ in the three parameters set here.
  Params other = a.sound().params();
  ASSERT_TRUE(a.sound().set_param("hardness", 0.5));
  ASSERT_TRUE(other.set("hardness", 0.5013));
  ASSERT_TRUE(a.sound().set_param("eq_1k", 0.0));
  ASSERT_TRUE(other.set("eq_1k", 3.0));
  ASSERT_TRUE(a.sound().set_param("reverb_amount", 0.2));
  ASSERT_TRUE(other.set("reverb_amount", 0.6));
  a.compare_with("Other", other, false);
  struct Case {
    const char* slider;
    double x;
    const char* param;
    double value;
  };
  // The positions run in order on one sound, so eq_1k is first moved to 1.5 and must then come
  // back to exactly 0. Rounding hardness at its end would give 0.501, which the tolerance of 1e-12
  // tells from 0.5013.
  const Case cases[] = {
      {"hardness", 0.5, "hardness", 0.501},     // 0.50065 on the slider's grid of 0.001
      {"hardness", 1.0, "hardness", 0.5013},    // the other's own value, off the grid
      {"eq_1k", 0.43, "eq_1k", 1.5},            // 1.29 dB to the half decibel
      {"eq_1k", 0.0, "eq_1k", 0.0},
      {"room", 0.5, "reverb_amount", 0.4},      // a panel's alias moves its parameter
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.slider) + " at " + std::to_string(c.x));
    a.compare_set(c.slider, c.x);
    EXPECT_NEAR(a.sound().params().get(c.param), c.value, 1e-12);
  }
}

TEST_F(Comparing, TwoSlidersTakenInOneComparisonAreOneUndoStep) {
  App& a = begin();
  ASSERT_TRUE(a.sound().set_param("variation", 2.0));
  // An earlier step, so the two in the list later are this one and one for the whole comparison. A
  // step for each move would make three.
  a.push_undo();
  // Leaves a layout behind so the check further down can see that taking a slider clears it.
  a.layers().keep_layout(Layout{});
  const Params mine = a.sound().params();
  a.compare_with("Other", varied(4.0), false);
  a.compare_set("variation", 0.5);
  a.compare_set("variation", 1.0);
  EXPECT_EQ(a.sound().undo().size(), 2u);
  EXPECT_EQ(a.sound().undo().back(), mine);
  EXPECT_FALSE(a.layers().layout_before()) << "a slider step of its own";
  a.end_compare();
  EXPECT_EQ(a.status(), "The sliders taken from Other are kept. Undo takes them back.");
  EXPECT_DOUBLE_EQ(a.sound().params().get("variation"), 4.0);
  a.undo_last();
  EXPECT_EQ(a.sound().params(), mine);
  EXPECT_EQ(a.status(), "Undone. 1 more can be undone.");
}

TEST_F(Comparing, CurvesAreBlendedPointByPoint) {
  App& a = begin();
  // Copied before the curve is set, so this side has none. Missing bars blend as zeros: 0.2 and
  // 0.4 become 0.1 and 0.2 halfway.
  Params flat = a.sound().params();
  ASSERT_TRUE(a.sound().set_curve("hardness", {0.2, 0.4, 0, 0, 0, 0, 0, 0}));
  a.compare_with("Flat", flat, false);
  a.compare_set("hardness", 0.5);
  const auto half = a.sound().params().curve("hardness");
  ASSERT_TRUE(half);
  EXPECT_DOUBLE_EQ((*half)[0], 0.1);
  EXPECT_DOUBLE_EQ((*half)[1], 0.2);
  // At the far end the curve has to be absent, not eight zeros, so that the slider matches the
  // other preset.
  a.compare_set("hardness", 1.0);
  EXPECT_FALSE(a.sound().params().curve("hardness")) << "the other preset has none";
  a.compare_set("hardness", 0.0);
  EXPECT_EQ(a.sound().params().curve("hardness"), a.sound().compare()->own.curve("hardness"));
}

TEST_F(Comparing, EndingWithoutTakingAnythingLeavesTheSoundAndOtherBoxesAlone) {
  App& a = begin();
  const Params mine = a.sound().params();
  a.compare_with("Other", varied(77.0), false);
  // Opening another box takes the place of the comparison's box but doesn't end the comparison.
  // end_compare must then close its own box if that is showing, and leave this one.
  a.view().open(LayerBox{.slot = 1});
  a.end_compare();
  EXPECT_EQ(a.status(), "The comparison with Other is closed.");
  EXPECT_EQ(a.sound().params(), mine);
  ASSERT_TRUE(a.view().dialog());
  EXPECT_TRUE(std::holds_alternative<LayerBox>(*a.view().dialog()));
}

TEST_F(Comparing, WithoutAComparisonNothingHappens) {
  App& a = begin();
  // A known text, so that any message from the three calls below would be noticed.
  a.status_line().tell("before");
  const Params mine = a.sound().params();
  a.compare_hear(true);
  a.compare_set("variation", 1.0);
  a.end_compare();
  EXPECT_EQ(a.status(), "before");
  EXPECT_EQ(a.sound().params(), mine);
  EXPECT_TRUE(take_sent().empty());
}

TEST_F(Comparing, WhileTheOtherIsHeardSlotsAreInstalledSilentAndItHeard) {
  App& a = start();
  a.compare_with("Other", varied(77.0), false);
  a.compare_hear(true);
  a.toggle_layer(1);
  // The slot's build finishes over later ticks, so the messages are collected once no build is
  // left.
  ASSERT_TRUE(tick_until([&] { return !a.layers().building(); }));
  const Sent sent = take_sent();
  // Searched for instead of compared as a list, since other messages may come between. The new
  // slot must arrive silent, or it would sound on top of the preset being heard.
  EXPECT_NE(std::ranges::find(sent, "install 1 silent"), sent.end());
  EXPECT_NE(std::ranges::find(sent, "install 4 heard"), sent.end());
  EXPECT_EQ(std::ranges::find(sent, "retire 4 release"), sent.end()) << "the comparison's layer stays";
}

// Without a window: the box's asks are the App's, and the rebuild comes due as each sets it.
TEST_F(Comparing, TheBoxsAsksNeedNoWindowAndSetWhenTheRebuildIsDue) {
  App& a = begin();
  ASSERT_TRUE(a.sound().set_param("variation", 2.0));
  const Params mine = a.sound().params();
  a.compare_with("Other", varied(4.0), false);
  a.drop_rebuild();
  a.compare_answer(CompareAsk{.seed = Side::Theirs});
  EXPECT_DOUBLE_EQ(a.sound().params().get("variation"), 4.0) << "a setting on no panel, from theirs";
  ASSERT_TRUE(a.rebuild_due());
  // A choice in the box waits 100 ms, less than the 250 ms of a slider move.
  EXPECT_EQ(*a.rebuild_due(), world->now + std::chrono::milliseconds(100));
  ASSERT_FALSE(a.sound().undo().empty());
  EXPECT_EQ(a.sound().undo().back(), mine);
  a.compare_answer(CompareAsk{.all = 1.7});
  EXPECT_EQ(a.sound().compare()->blend, 1.0) << "All at once held at theirs";
  a.compare_answer(CompareAsk{.put_back = true});
  EXPECT_EQ(a.sound().params(), mine);
  EXPECT_EQ(a.sound().compare()->blend, 0.0);
  // Putting back waits for nothing: the rebuild is due at the present time.
  EXPECT_EQ(*a.rebuild_due(), world->now);
  // Saving ends the comparison first and then opens the box for the name, which takes the place of
  // the comparison's box.
  a.compare_answer(CompareAsk{.save_new = true});
  EXPECT_FALSE(a.sound().compare());
  EXPECT_TRUE(a.view().box_as<TextBox>()) << "the Save preset box";
}

}  // namespace
