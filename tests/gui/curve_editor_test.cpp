// The curve editor on a headless context against a real App: press and drag to the plot's four
// outsides, the wheel over and outside the plot, Flat against f, All up at the top, Cancel.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tessaline/live/gui/dialog_parts.hpp"
#include "tessaline/live/knob_steps.hpp"
#include "tessaline/knobs/label.hpp"
#include "tests/gui/dialog_fixture.hpp"

namespace sorvane_test {
namespace {

using namespace tessaline::live;
using namespace tessaline::live::gui;

// Drives the curve editor by pointer events, by keys and by apply_curve, and reads the result back
// as eight bar heights from the App. Pointer tests need settle() first: plot() reads the bounds
// that the editor leaves in its window's storage when it is drawn, and the points to press are
// worked out from them. The bars are heights on the slider's own scale, while the sound holds a
// value and an optional curve, so both sides are checked.
class CurveGui : public DialogGui {
 protected:
  // The plot as the editor last laid it out.
  Rect plot() {
    ImGuiWindow* w = popup();
    // With no box open there is no window, and the empty Rect then fails a width check.
    if (!w) return {};
    // ImGui's GetFloat gives 0 for a key that was not stored, so these names must match the
    // editor's exactly.
    return {w->StateStorage.GetFloat(w->GetID("plot left")), w->StateStorage.GetFloat(w->GetID("plot top")),
            w->StateStorage.GetFloat(w->GetID("plot right")), w->StateStorage.GetFloat(w->GetID("plot bottom"))};
  }
  // Each event has its own frame, so the editor sees the press at the start point before the
  // pointer moves away.
  void press_drag(float x0, float y0, float x1, float y1) {
    frame({PointerMoved{x0, y0}});
    frame({PointerButton{0, true}});
    frame({PointerMoved{x1, y1}});
    frame({PointerButton{0, false}});
  }
  std::array<double, 8> bars() { return the_app().curve_values("hardness"); }
  // Needs the curve box to be open: the optional is read unchecked, and std::get throws for
  // another box.
  std::size_t selected() { return std::get<CurveBox>(*the_app().view().dialog()).bar; }
};

TEST_F(CurveGui, APressSetsTheBarUnderItAndADragPastTheEdgesStopsAtThem) {
  piano_at_docs();
  App& a = the_app();
  a.open_curve("hardness");  // 0 to 1, default 0.5
  settle();
  const Rect p = plot();
  ASSERT_GT(p.width(), 500.0f);
  // The width of one of the eight bars; (n + 0.5) * j from the left is the middle of bar n.
  const float j = p.width() / 8.0f;
  // A press without a move: bar 2 to the height pressed, snapped to 0.01.
  const float y = p.bottom - 0.733f * p.height();
  press_drag(p.left + 2.5f * j, y, p.left + 2.5f * j, y);
  EXPECT_DOUBLE_EQ(bars()[2], 0.73);
  EXPECT_EQ(selected(), 2u);
  // A value of -1 means that only the selected bar is checked, not its height.
  const struct {
    float x, y;
    std::size_t bar;
    double value;
  } outside[] = {
      {p.left - 40.0f, p.centre_y(), 0, -1.0},   // left: C1
      {p.right + 40.0f, p.centre_y(), 7, -1.0},  // right: C8
      {p.left + 4.5f * j, p.top - 30.0f, 4, 1.0},     // above: the highest
      {p.left + 5.5f * j, p.bottom + 30.0f, 5, 0.0},  // below: the lowest
  };
  for (const auto& o : outside) {
    // Each drag starts inside the plot, over bar 3, because it is the press there that lets the
    // pointer go on drawing outside.
    press_drag(p.left + 3.5f * j, p.centre_y(), o.x, o.y);
    EXPECT_EQ(selected(), o.bar);
    if (o.value >= 0.0) {
      EXPECT_DOUBLE_EQ(bars()[o.bar], o.value);
    }
  }
}

TEST_F(CurveGui, TheWheelMovesTheBarUnderThePointerOnlyOverThePlot) {
  piano_at_docs();
  App& a = the_app();
  a.open_curve("hardness");
  settle();
  const Rect p = plot();
  const float j = p.width() / 8.0f;
  frame({PointerMoved{p.left + 6.5f * j, p.centre_y()}, WheelTurned{0.0f, 1.0f, WheelUnit::Lines}});
  EXPECT_DOUBLE_EQ(bars()[6], 0.55);  // a coarse step: five of 0.01
  EXPECT_EQ(selected(), 6u);
  frame({PointerMoved{p.left + 6.5f * j, p.centre_y()}, WheelTurned{0.0f, -1.0f, WheelUnit::Lines}}, 1600.0f, 992.0f,
        kShift);
  EXPECT_DOUBLE_EQ(bars()[6], 0.54);  // Shift: one step
  const auto before = bars();
  // Unlike a drag, the wheel is not held to the nearest bar: 30 points left of the plot it must
  // not touch bar 0.
  frame({PointerMoved{p.left - 30.0f, p.centre_y()}, WheelTurned{0.0f, 1.0f, WheelUnit::Lines}});
  EXPECT_EQ(bars(), before);
}

TEST_F(CurveGui, FlatTakesTheRoundedMeanAndFTheSlidersValue) {
  piano_at_docs();
  App& a = the_app();
  a.open_curve("hardness");
  a.put_curve_values("hardness", {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.81});
  // The sum is 3.61 and the mean 0.45125, which snaps to 0.45 at a step of 0.01.
  apply_curve(a, "hardness", CurveAsk{.flatten = true});
  for (double b : bars()) EXPECT_DOUBLE_EQ(b, 0.45);
  // Eight equal bars need no curve, so the value alone carries them.
  EXPECT_FALSE(a.sound().params().curve("hardness").has_value());
  EXPECT_EQ(a.status(), fmt::format("{}: no curve. It is the same on every key.", tessaline::knobs::label("hardness")));
  a.put_curve_values("hardness", {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.81});
  // Read after the bars are put back, since f must level them to the value held at that moment and
  // not to their mean.
  const double value = a.sound().params().get("hardness");
  key(Key::ch(U'f'));
  for (double b : bars()) EXPECT_DOUBLE_EQ(b, value);
}

TEST_F(CurveGui, AllUpStopsAtTheTopKeepingTheShape) {
  piano_at_docs();
  App& a = the_app();
  a.open_curve("hardness");
  a.put_curve_values("hardness", {0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.97});
  // Bar 7 has only 0.03 left below 1, so every bar moves by 0.03 and not 0.05: 0.97 to 1.0 and 0.2
  // to 0.23.
  apply_curve(a, "hardness", CurveAsk{.shift = 0.05});
  EXPECT_NEAR(bars()[7], 1.0, 1e-12);
  EXPECT_NEAR(bars()[0], 0.23, 1e-12);
  const auto top = bars();
  apply_curve(a, "hardness", CurveAsk{.shift = 0.05});
  EXPECT_EQ(bars(), top);
}

TEST_F(CurveGui, CancelRestoresValueAndCurveExactlyAndLeavesNoUndoStep) {
  piano_at_docs();
  App& a = the_app();
  ASSERT_TRUE(a.sound().set_param("hardness", 0.37).has_value());
  // Curve points are offsets from the value: -0.02 would lie outside the slider's 0 to 1.
  ASSERT_TRUE(a.sound().set_curve("hardness", {0.01, 0, 0, 0, 0, 0, 0, -0.02}).has_value());
  const Params before = a.sound().params();
  // Counted after the two settings above, so that only steps left by the editor would show.
  const std::size_t undo = a.sound().undo().size();
  a.open_curve("hardness");
  key(Key::of(KeyKind::Up));
  key(Key::of(KeyKind::Right));
  key(Key::of(KeyKind::Down), kShift);
  a.put_curve_values("hardness", {0.9, 0.1, 0.9, 0.1, 0.9, 0.1, 0.9, 0.1});
  key(Key::of(KeyKind::Escape));
  EXPECT_FALSE(a.view().dialog().has_value());
  EXPECT_EQ(a.sound().params(), before);
  EXPECT_EQ(a.sound().undo().size(), undo);
}

TEST_F(CurveGui, TheArrowKeysStepTheSelectedBarAndANegativeZeroPrintsAsZero) {
  piano_at_docs();
  App& a = the_app();
  a.open_curve("aftersound");  // -36 to -6: a step of 0.1
  // The editor opens with bar 3 selected, so one step left gives bar 2, the one named C3 below.
  key(Key::of(KeyKind::Left));
  EXPECT_EQ(selected(), 2u);
  const double v = a.sound().params().get("aftersound");
  // Five steps of 0.1 without Shift, one with it: +0.5, then -0.1.
  key(Key::of(KeyKind::Up));
  EXPECT_NEAR(a.curve_values("aftersound")[2], v + 0.5, 1e-9);
  key(Key::of(KeyKind::Down), kShift);
  EXPECT_NEAR(a.curve_values("aftersound")[2], v + 0.4, 1e-9);
  settle();
  const std::string shown = logged_frame();
  EXPECT_NE(shown.find(fmt::format("On the keys around C3: {} {:.1f}", tessaline::knobs::label("aftersound"), v + 0.4)), std::string::npos)
      << shown;
  // The line feed added to each text makes it match only at the end of a line, so a longer label
  // that starts with "Flat" would not do.
  for (const char* t : {"Flat", "All down", "All up", "OK", "Cancel",
                        "Drag: draw the bars · Wheel: a step · Shift + wheel: a fine step"})
    EXPECT_NE(shown.find(std::string(t) + "\n"), std::string::npos) << t;
  EXPECT_EQ(bar_text(curve_scale(knob_spec("hardness")), -0.004), "0.00");
}

}  // namespace
}  // namespace sorvane_test
