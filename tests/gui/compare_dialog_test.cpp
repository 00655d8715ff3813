// The compare box on a headless context against a real App: All at once with locked rows, Put all
// back, the seed row, Esc's message and one Undo taking everything back, the texts.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tessaline/live/gui/dialog_parts.hpp"
#include "tests/gui/dialog_fixture.hpp"

namespace sorvane_test {
namespace {

using namespace tessaline::live;
using namespace tessaline::live::gui;

// Drives the compare box mostly through compare_answer, the call that takes a CompareAsk, and
// through keys where closing or switching sides matters. comparing() builds a second set of
// parameters from the App's own and opens the comparison; the tests then read the blend, the
// locked rows, the parameters and the undo list. What they guard together is that a whole
// comparison costs at most one undo step, pushed by the first real change.
class CompareGui : public DialogGui {
 protected:
  // A comparison with "Other": three sliders and (with `seed`) the seed differ.
  App& comparing(bool seed) {
    piano_at_docs();
    App& a = the_app();
    Params other = a.sound().params();
    // EXPECT and not ASSERT, as gtest's ASSERT macros return without a value and cannot stand in a
    // function that returns App&.
    EXPECT_TRUE(other.set("hardness", 0.9).has_value());
    // Differs from the App's own strike for any value but 0.4, where 0.4 * 0.5 + 0.2 gives 0.4
    // again.
    EXPECT_TRUE(other.set("strike", other.get("strike") * 0.5 + 0.2).has_value());
    EXPECT_TRUE(other.set("sustain", 0.2).has_value());
    if (seed) {
      EXPECT_TRUE(other.set("seed", 77.0).has_value());
    }
    a.compare_with("Other", other, false);
    return a;
  }
};

TEST_F(CompareGui, AllAtOnceMovesOnlyTheUnlockedRowsEachToTheSamePlace) {
  App& a = comparing(false);
  ASSERT_GE(a.sound().compare()->differing.size(), 3u);
  // A copy of the name, so it does not hang on the comparison's list while the answers below
  // change the comparison.
  const std::string locked = a.sound().compare()->differing[0].second;
  // The row is moved before it is locked, so 0.8 is the place the lock has to hold.
  a.compare_answer(CompareAsk{.row = std::pair{locked, 0.8}});
  a.compare_answer(CompareAsk{.lock = locked});
  a.compare_answer(CompareAsk{.all = 1.7});  // clamped
  EXPECT_EQ(a.sound().compare()->blend, 1.0);
  for (const auto& [heading, name] : a.sound().compare()->differing) {
    const double t = compare_position(*a.sound().compare(), a.sound().params(), name);
    // The unlocked rows must reach Other's end exactly, with no tolerance; the locked one may be
    // up to 0.01 away from 0.8.
    EXPECT_NEAR(t, name == locked ? 0.8 : 1.0, name == locked ? 0.01 : 0.0) << name;
  }
  // The same ask locks and unlocks: the second one for a name takes its mark away.
  a.compare_answer(CompareAsk{.lock = locked});  // unlocked again
  EXPECT_TRUE(a.sound().compare()->marked.empty());
}

TEST_F(CompareGui, PutAllBackTakesNoUndoStepWhenNothingChanged) {
  App& a = comparing(false);
  const std::size_t undo = a.sound().undo().size();
  // Moves the blend alone and leaves the sliders, so Put all back has a blend to reset but nothing
  // to undo.
  a.sound().set_compare_blend(0.4);
  a.compare_answer(CompareAsk{.put_back = true});
  EXPECT_EQ(a.sound().undo().size(), undo);
  EXPECT_EQ(a.sound().compare()->blend, 0.0);
  EXPECT_FALSE(a.sound().compare()->undo_pushed);
  a.compare_answer(CompareAsk{.all = 0.5});
  a.compare_answer(CompareAsk{.put_back = true});
  EXPECT_EQ(a.sound().params(), a.sound().compare()->own);
  // All at once pushed the one step; Put all back after it shares that step, or the count would be
  // undo + 2.
  EXPECT_EQ(a.sound().undo().size(), undo + 1);
}

TEST_F(CompareGui, TheSeedRowTakesTheOffPanelSettingsFromOneSide) {
  App& a = comparing(true);
  EXPECT_TRUE(a.sound().compare()->hidden_differences);
  EXPECT_FALSE(seed_theirs(*a.sound().compare(), a.sound().params()));
  settle();
  std::string shown = logged_frame();
  // The 4 counts the seed with hardness, strike and sustain.
  EXPECT_NE(shown.find("4 sliders differ. Each row goes from yours on the left to Other's on the right: drag it, or "
                       "turn the wheel over it.\n"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find(fmt::format("Hear yours: {}\n", a.sound().compare()->own_name)), std::string::npos) << shown;
  for (const char* t : {"Hear Other", "Tab: switch · Play the keys below or your keyboard",
                        "Tick a row's lock box to keep it where you set it by hand.", "Yours", "Other's",
                        "One or the other: a seed has no in-between.", "Keep and close", "Put all back",
                        "Save as new preset…", "Compare with another…", "Esc: keep and close"})
    EXPECT_NE(shown.find(std::string(t)), std::string::npos) << t;
  a.compare_answer(CompareAsk{.seed = Side::Theirs});
  EXPECT_EQ(a.sound().params().get("seed"), 77.0);
  EXPECT_TRUE(seed_theirs(*a.sound().compare(), a.sound().params()));
  EXPECT_TRUE(a.sound().compare()->undo_pushed);
}

TEST_F(CompareGui, EscKeepsWhatWasTakenAndOneUndoTakesItAllBack) {
  App& a = comparing(true);
  // Taken after the comparison opened and before any answer, so it is the state the single Undo
  // must reach.
  const Params before = a.sound().params();
  a.compare_answer(CompareAsk{.all = 0.6});
  a.compare_answer(CompareAsk{.seed = Side::Theirs});
  a.compare_answer(CompareAsk{.row = std::pair{std::string("hardness"), 1.0}});
  key(Key::of(KeyKind::Escape));
  EXPECT_FALSE(a.view().dialog().has_value());
  EXPECT_FALSE(a.sound().compare().has_value());
  EXPECT_EQ(a.status(), "The sliders taken from Other are kept. Undo takes them back.");
  EXPECT_NE(a.sound().params(), before);
  // Three answers came before, yet one Undo has to take back all of them.
  a.run_action(Action{.kind = ActionKind::Undo});
  EXPECT_EQ(a.sound().params(), before);
}

TEST_F(CompareGui, TwoEqualSoundsShowNoRowsAndTabSwitchesTheSideHeard) {
  piano_at_docs();
  App& a = the_app();
  a.compare_with("Twin", a.sound().params(), false);
  settle();
  const std::string shown = logged_frame();
  EXPECT_NE(shown.find("No slider differs: the two are the same piano.\n"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("All at once"), std::string::npos);
  key(Key::of(KeyKind::Tab));
  EXPECT_TRUE(a.sound().compare()->hears_other);
  EXPECT_EQ(a.status(), "Hearing Twin. Tab goes back to yours.");
  key(Key::of(KeyKind::Enter));
  // Nothing was taken from Twin, so closing gives this message and not the one about kept sliders.
  EXPECT_EQ(a.status(), "The comparison with Twin is closed.");
}

}  // namespace
}  // namespace sorvane_test
