// The boxes' frame on a headless context: each box drawn over the screen, a click on the backdrop
// per box, About's own answer against the backdrop, the scroll area of a low window.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <string>

#include "tessaline/live/gui/dialogs.hpp"
#include "tests/gui/dialog_fixture.hpp"

namespace sorvane_test {
namespace {

using namespace tessaline::live;
using namespace tessaline::live::gui;

// Opens each box over the screen and checks what closes it: a click on the backdrop, a key or its
// own answer, along with its place and size. Boxes are put up through the App's view; settle()
// then gives them the two frames they need before a click or a measurement, an assumption the last
// test proves by comparing the second frame with the third. One App serves all the cases of a
// table, so the loops reset the box or the quit request between cases.
struct BackdropCase {
  const char* what;
  // Gives the box by value. Some cases let the App open it first, so that it is filled as in use,
  // and copy it from the view.
  std::function<Dialog(App&)> open;
  bool closes;
};

TEST_F(DialogGui, ABackdropClickClosesTheListTheQuestionAboutAndTheSlotBoxOnly) {
  piano_at_docs();
  const BackdropCase cases[] = {
      {"preset list", [](App& a) { a.open_dialog(ActionKind::PresetList, 0); return *a.view().dialog(); }, true},
      {"question", [](App&) { return Dialog{QuestionBox{"Delete", "Delete the preset “x”?", ThenDeletePreset{}}}; }, true},
      {"About", [](App&) { return Dialog{AboutBox{}}; }, true},
      {"slot", [](App&) { return Dialog{LayerBox{.slot = 1}}; }, true},
      {"help", [](App& a) { a.open_dialog(ActionKind::Help, 0); return *a.view().dialog(); }, false},
      {"save preset", [](App& a) { a.open_dialog(ActionKind::SavePreset, 0); return *a.view().dialog(); }, false},
      {"audio saved", [](App&) { return Dialog{NoticeBox{.text = "Rendered.", .path = "/tmp/a.flac"}}; }, false},
      {"video box", [](App&) { return Dialog{VideoBox{}}; }, false},
  };
  for (const BackdropCase& c : cases) {
    App& a = the_app();
    a.view().open(c.open(a));
    settle();
    // The window's corner, outside all of these boxes, so the click can only meet the backdrop.
    click_at(4.0f, 4.0f);
    EXPECT_EQ(!a.view().dialog().has_value(), c.closes) << c.what;
    // Boxes that ignored the click are still open; closing them here keeps one case out of the
    // next.
    a.view().close();
    settle();
  }
}

TEST_F(DialogGui, TheCurveEditorAndTheCompareBoxHaveNoBackdropAndCompareHangsFromTheTop) {
  piano_at_docs();
  App& a = the_app();
  a.open_curve("hardness");
  settle();
  const ImGuiWindow* backdrop = ImGui::FindWindowByName("backdrop##over the sheet");
  // ImGui keeps a window it has once made, so finding it is not enough: Active tells whether it is
  // drawn now.
  EXPECT_TRUE(backdrop == nullptr || !backdrop->Active);
  click_at(4.0f, 4.0f);
  EXPECT_TRUE(a.view().box_as<CurveBox>());

  Params other = a.sound().params();
  ASSERT_TRUE(other.set("hardness", 0.9).has_value());
  a.compare_with("Other", other, false);
  settle();
  const ImGuiWindow* w = popup();
  ASSERT_NE(w, nullptr);
  EXPECT_FLOAT_EQ(w->Pos.y, 84.0f);
  // Centred across the 1600 wide window; the tolerance leaves room for rounding to whole points.
  EXPECT_NEAR(w->Pos.x + w->Size.x * 0.5f, 800.0f, 1.0f);
}

TEST_F(DialogGui, AboutsOwnAnswerBeatsABackdropClickInTheSameFrame) {
  piano_at_docs();
  App& a = the_app();
  const Answer closing{.step = {}, .action = Action{.kind = ActionKind::Cancel}};
  const struct {
    Answer answer;
    bool backdrop;
    bool closes;
    bool credits;
  } cases[] = {
      {credits_answer(), true, false, true},
      {Answer{}, true, true, false},
      {Answer{}, false, false, false},
      {closing, false, true, false},
  };
  for (const auto& c : cases) {
    // A fresh box each time, or window_flag set by the first case would still stand in the later
    // ones.
    a.view().open(AboutBox{});
    Answer answer = c.answer;
    // Runs after the box's own answer is in place, the order in which the two meet: the backdrop
    // may fill an empty answer but must not replace credits_answer().
    if (c.backdrop) box_backdrop(std::get<AboutBox>(*a.view().dialog()), answer);
    carry_out(a, answer);
    EXPECT_EQ(!a.view().dialog().has_value(), c.closes);
    if (a.view().dialog()) {
      EXPECT_EQ(std::get<AboutBox>(*a.view().dialog()).window_flag, c.credits);
    }
  }
}

TEST_F(DialogGui, ALowWindowStillGivesTheBodyAScrollAreaSixtyPointsTall) {
  piano_at_docs();
  App& a = the_app();
  a.open_dialog(ActionKind::Help, 0);
  settle(1600.0f, 40.0f);
  // The area is the window's height less 48, which would be -8 here, so the floor of 60 applies.
  EXPECT_FLOAT_EQ(PopUp::area_height(), 60.0f);
  const ImGuiWindow* w = popup();
  ASSERT_NE(w, nullptr);
  EXPECT_LE(w->Size.y, 60.0f + 24.0f + 0.5f);
  EXPECT_GT(w->ScrollMax.y, 0.0f);  // the body scrolls, its title with it
  settle(1600.0f, 992.0f);
  // 992 - 48 = 944: the height follows the present window and does not stay at the floor.
  EXPECT_FLOAT_EQ(PopUp::area_height(), 944.0f);
}

TEST_F(DialogGui, TheSmallBoxesKeysConfirmOrClose) {
  piano_at_docs();
  App& a = the_app();
  const struct {
    const char* what;
    Dialog box;
    Key key;
    bool open_after;
    bool quit_after;
  } cases[] = {
      {"question Enter", QuestionBox{"Discard and exit", "There are unsaved changes. Exit without saving?", ThenQuit{}},
       Key::of(KeyKind::Enter), false, true},
      {"question Esc", QuestionBox{"Discard and exit", "?", ThenQuit{}}, Key::of(KeyKind::Escape), false, false},
      {"question other", QuestionBox{"Discard and exit", "?", ThenQuit{}}, Key::ch(U'y'), true, false},
      {"About Enter", AboutBox{}, Key::of(KeyKind::Enter), false, false},
      {"About Esc", AboutBox{}, Key::of(KeyKind::Escape), false, false},
      {"audio Esc", NoticeBox{.text = "x", .path = "/a.flac"}, Key::of(KeyKind::Escape), false, false},
      {"audio Enter", NoticeBox{.text = "x", .path = "/a.flac"}, Key::of(KeyKind::Enter), true, false},
  };
  for (const auto& c : cases) {
    // The first case leaves a quit request behind, which would make the later ones fail.
    a.view().cancel_quit();
    a.view().open(c.box);
    // Goes straight to the Gui with no frame drawn since the box opened, so the keys must work
    // before the first drawing.
    key(c.key);
    EXPECT_EQ(a.view().dialog().has_value(), c.open_after) << c.what;
    EXPECT_EQ(a.view().quit_asked(), c.quit_after) << c.what;
  }
  a.view().cancel_quit();
}

TEST_F(DialogGui, EveryBoxIsAtItsFinalSizeByItsSecondFrame) {
  piano_at_docs();
  App& a = the_app();
  const std::function<void()> opens[] = {
      [&] { a.open_dialog(ActionKind::PresetList, 0); },
      [&] { a.open_dialog(ActionKind::ReverbTypes, 0); },
      [&] { a.open_dialog(ActionKind::Help, 0); },
      [&] { a.view().open(AboutBox{.copied = true, .window_flag = true}); },
      [&] { a.open_dialog(ActionKind::SavePreset, 0); },
      [&] { a.view().open(LayerBox{}); },
      [&] { a.open_curve("strike"); },
  };
  for (const auto& open : opens) {
    a.view().close();
    // A frame without any box, so that the next one starts anew and does not take over the size of
    // the box before.
    frame();
    open();
    frame();
    frame();
    const ImGuiWindow* w = popup();
    ASSERT_NE(w, nullptr);
    // A copy, because w points at the live window and its Size would change along with the third
    // frame.
    const ImVec2 second = w->Size;
    frame();
    EXPECT_EQ(w->Size.x, second.x) << w->Name;
    EXPECT_EQ(w->Size.y, second.y) << w->Name;
  }
}

}  // namespace
}  // namespace sorvane_test
