// Comparing the sound being edited with another preset: the differing sliders and their count,
// the side heard, sliders taken over, and the end.
#include <gtest/gtest.h>

#include <limits>

#include "tessaline/live/compare.hpp"
#include "tests/app/slots_fixture.hpp"

namespace {

using namespace tessaline::live;
using sorvane_test::Sent;
using sorvane_test::operator+;

Params with(std::initializer_list<std::pair<const char*, double>> values) {
  Params p;
  for (const auto& [name, v] : values) EXPECT_TRUE(p.set(name, v)) << name;
  return p;
}

TEST(CompareDifferences, CountTheDifferingSlidersOnThePanelsAndOneForTheRest) {
  const std::vector<ComparePanel> panels{{"Hammer", {"hardness", "tone"}}, {"Reverb", {"room_size", "reverb_decay"}}};
  const Params base;
  struct Case {
    const char* what;
    Params other;
    std::vector<std::pair<std::string, std::string>> differing;
    bool hidden;
    std::size_t count;
  };
  Params curved;
  ASSERT_TRUE(curved.set_curve("hardness", {0, 0, 0.2, 0, 0, 0, 0, 0}));
  Params nearly = base;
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

TEST(CompareDifferences, CurvesDifferByAnyBarAndNaNCounts) {
  Params a, b;
  ASSERT_TRUE(a.set_curve("strike", {0, 0, 0, 0, 0, 0, 0, 0.25}));
  ASSERT_TRUE(b.set_curve("strike", {0, 0, 0, 0, 0, 0, 0, 0.25}));
  const std::size_t strike = *Params::index("strike");
  EXPECT_FALSE(param_differs(a, b, strike));
  ASSERT_TRUE(b.set_curve("strike", {0, 0, 0, 0, 0, 0, 0, 0.2500001}));
  EXPECT_TRUE(param_differs(a, b, strike));
  b = a;
  b.values[strike] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(param_differs(a, b, strike));
}

using Comparing = sorvane_test::SlotsTest;

TEST_F(Comparing, StartingBuildsTheOtherPresetAndOpensTheBoxWithoutChangingTheSound) {
  App& a = begin();
  a.preset_name = "Mine";
  const Params mine = a.params;
  a.compare_with("Twin", a.params, false);
  EXPECT_EQ(a.status, "Comparing with Twin: 0 sliders differ. Tab switches between the two.");
  a.compare_with("Other", varied(77.0), true);
  EXPECT_EQ(a.status, "Comparing with Other: 1 slider differs. Tab switches between the two.");
  ASSERT_TRUE(a.compare);
  EXPECT_EQ(a.compare->other_name, "Other");
  EXPECT_EQ(a.compare->own, mine);
  EXPECT_EQ(a.compare->own_name, "Mine");
  EXPECT_TRUE(a.compare->preset_flag);
  EXPECT_FALSE(a.compare->hears_other);
  EXPECT_FALSE(a.compare->undo_pushed);
  ASSERT_TRUE(a.dialog);
  EXPECT_TRUE(std::holds_alternative<CompareBox>(*a.dialog));
  EXPECT_EQ(a.params, mine);
  EXPECT_TRUE(std::ranges::any_of(a.builds, [](const Build& b) { return b.layer == kCompareLayer; }));
  EXPECT_TRUE(take_sent().empty()) << "the sound heard does not change";
}

TEST_F(Comparing, TabSwitchesTheSideHeardAndAReplacingComparisonKeepsIt) {
  App& a = begin();
  a.slot_used = {true, false, true, false};
  a.room_on_sent = a.slot_used;
  a.compare_with("Other", varied(77.0), false);
  a.compare_hear(true);
  EXPECT_EQ(a.status, "Hearing Other. Tab goes back to yours.");
  Sent sent = take_sent();
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(Sent(sent.begin(), sent.begin() + 5), (Sent{"silence 0 on", "silence 1 on", "silence 2 on", "silence 3 on",
                                                        "silence 4 off"}));
  a.compare_with("Third", varied(12.0), false);
  EXPECT_TRUE(a.compare->hears_other);
  a.compare_hear(false);
  EXPECT_EQ(a.status, "Hearing yours. Tab switches to Third.");
  sent = take_sent();
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(Sent(sent.begin(), sent.begin() + 5), (Sent{"silence 0 off", "silence 1 on", "silence 2 off", "silence 3 on",
                                                        "silence 4 on"}));
}

TEST_F(Comparing, ASliderTakenOverLiesBetweenTheTwoPresetsExactlyAtTheEnds) {
  App& a = begin();
  ASSERT_TRUE(a.params.set("variation", 2.0));
  a.compare_with("Other", varied(4.0), false);
  struct Case {
    double x;
    double value;
  };
  for (const Case c : {Case{0.5, 3.0}, Case{1.0, 4.0}, Case{-1.0, 2.0}, Case{7.0, 4.0}}) {
    SCOPED_TRACE(c.x);
    a.params_changed_at.reset();
    a.compare_set("variation", c.x);
    EXPECT_DOUBLE_EQ(a.params.get("variation"), c.value);
    ASSERT_TRUE(a.params_changed_at);
    EXPECT_EQ(*a.params_changed_at, world->now + std::chrono::milliseconds(250));
  }
  EXPECT_TRUE(a.compare->undo_pushed);
  EXPECT_DOUBLE_EQ(a.compare->own.get("variation"), 2.0) << "yours stays where it was";
  take_sent();
  a.end_compare();
  EXPECT_EQ(a.status, "The sliders taken from Other are kept. Undo takes them back.");
  EXPECT_FALSE(a.compare);
  EXPECT_FALSE(a.dialog);
  EXPECT_EQ(take_sent(), Sent{"retire 4 release"} + audible("01111", "rooms 0 0"));
}

TEST_F(Comparing, CurvesAreBlendedPointByPoint) {
  App& a = begin();
  Params flat = a.params;
  ASSERT_TRUE(a.params.set_curve("hardness", {0.2, 0.4, 0, 0, 0, 0, 0, 0}));
  a.compare_with("Flat", flat, false);
  a.compare_set("hardness", 0.5);
  const auto half = a.params.curve("hardness");
  ASSERT_TRUE(half);
  EXPECT_DOUBLE_EQ((*half)[0], 0.1);
  EXPECT_DOUBLE_EQ((*half)[1], 0.2);
  a.compare_set("hardness", 1.0);
  EXPECT_FALSE(a.params.curve("hardness")) << "the other preset has none";
  a.compare_set("hardness", 0.0);
  EXPECT_EQ(a.params.curve("hardness"), a.compare->own.curve("hardness"));
}

TEST_F(Comparing, EndingWithoutTakingAnythingLeavesTheSoundAndOtherBoxesAlone) {
  App& a = begin();
  const Params mine = a.params;
  a.compare_with("Other", varied(77.0), false);
  a.dialog = LayerBox{.slot = 1};
  a.end_compare();
  EXPECT_EQ(a.status, "The comparison with Other is closed.");
  EXPECT_EQ(a.params, mine);
  ASSERT_TRUE(a.dialog);
  EXPECT_TRUE(std::holds_alternative<LayerBox>(*a.dialog));
}

TEST_F(Comparing, WithoutAComparisonNothingHappens) {
  App& a = begin();
  a.status = "before";
  const Params mine = a.params;
  a.compare_hear(true);
  a.compare_set("variation", 1.0);
  a.end_compare();
  EXPECT_EQ(a.status, "before");
  EXPECT_EQ(a.params, mine);
  EXPECT_TRUE(take_sent().empty());
}

TEST_F(Comparing, WhileTheOtherIsHeardSlotsAreInstalledSilentAndItHeard) {
  App& a = start();
  a.compare_with("Other", varied(77.0), false);
  a.compare_hear(true);
  a.toggle_layer(1);
  ASSERT_TRUE(tick_until([&] { return a.builds.empty(); }));
  const Sent sent = take_sent();
  EXPECT_NE(std::ranges::find(sent, "install 1 silent"), sent.end());
  EXPECT_NE(std::ranges::find(sent, "install 4 heard"), sent.end());
  EXPECT_EQ(std::ranges::find(sent, "retire 4 release"), sent.end()) << "the comparison's layer stays";
}

}  // namespace
