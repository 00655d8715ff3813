// The frame loop on a headless context: the scale and the font bakes, the wheel, the keys and
// typed text, pastes into the save-preset box, the open box's effects and the repaint interval.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "tessaline/live/gui/gui.hpp"
#include "tessaline/live/gui/input_map.hpp"
#include "tests/gui/headless.hpp"

namespace sorvane_test {
namespace {

using namespace tessaline::live::gui;
using tessaline::live::ActionKind;

// Runs the frame loop one call at a time with made-up input and reads what it leaves in the Gui,
// the App and ImGui's IO. The scale, wheel, key mapping and paste rules are also tested as plain
// functions over tables of cases, with no App needed. The fixture's clock moves 50 ms with each
// frame, so tests of timing count frames or set the time themselves. A test that wants a certain
// App must start it before the first frame, since the Gui takes over the App at that point.
TEST_F(HeadlessGui, OneFrameTicksTheAppAndLaysOutTheDesignCanvas) {
  frame();
  EXPECT_EQ(the_app().diagnostics().frames_drawn(), 1u);
  EXPECT_FLOAT_EQ(ImGui::GetIO().DisplaySize.x, 1600.0f);
  EXPECT_FLOAT_EQ(ImGui::GetIO().DisplaySize.y, 992.0f);
  EXPECT_NE(ImGui::GetDrawData(), nullptr);
  EXPECT_FLOAT_EQ(gui().baked_scale, 1.0f);
}

TEST(FrameScale, FitsTheCanvasAlongTheTighterSideWithinItsBounds) {
  struct Case {
    float w, h;
    bool hosted;
    float scale;
  };
  // The smaller of width / 1600 and height / 992 decides, held between 0.4 and 4: 400 x 248 would
  // give 0.25 and becomes 0.4, 12800 x 7936 would give 8 and becomes 4. Hosted, the height is
  // measured against 938, so 1600 x 938 is exactly 1 there but 938 / 992 in a window of its own.
  const Case cases[] = {
      {800, 496, false, 0.5f},   {6400, 3968, false, 4.0f}, {400, 248, false, 0.4f},
      {1600, 938, true, 1.0f},   {1600, 938, false, 938.0f / 992.0f}, {1600, 2000, false, 1.0f},
      {12800, 7936, false, 4.0f}, {0, 0, false, 0.4f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(target_scale(c.w, c.h, c.hosted), c.scale) << c.w << " x " << c.h << (c.hosted ? " hosted" : "");
  }
  // Comparisons with NaN are false, so a size that is not a number needs this case of its own: it
  // must end at the lower bound and not reach the layout.
  EXPECT_FLOAT_EQ(target_scale(std::numeric_limits<float>::quiet_NaN(), 992, false), 0.4f);
  // Within 0.002 the scale stays where it is.
  EXPECT_FLOAT_EQ(next_scale(1.0f, 1.0015f), 1.0f);
  // Past the 0.002 the new scale is taken whole, not moved towards in steps.
  EXPECT_FLOAT_EQ(next_scale(1.0f, 1.0025f), 1.0025f);
}

TEST_F(HeadlessGui, TheWindowsSizeSetsThePointsAndTheFramebufferScale) {
  // Points are pixels divided by the scale: 800 / 0.5 = 1600 and 496 / 0.5 = 992. The layout
  // therefore keeps its size, and the framebuffer scale of 0.5 leads back to pixels.
  frame({}, 800, 496);
  EXPECT_FLOAT_EQ(gui().scale, 0.5f);
  EXPECT_FLOAT_EQ(ImGui::GetIO().DisplaySize.x, 1600.0f);
  EXPECT_FLOAT_EQ(ImGui::GetIO().DisplaySize.y, 992.0f);
  EXPECT_FLOAT_EQ(ImGui::GetIO().DisplayFramebufferScale.x, 0.5f);
  frame({}, 400, 248);
  EXPECT_FLOAT_EQ(gui().scale, 0.4f);
  // The canvas no longer fits: the window shows 1000 x 620 points of it.
  EXPECT_FLOAT_EQ(ImGui::GetIO().DisplaySize.x, 1000.0f);
}

TEST_F(HeadlessGui, TheHostsCanvasIs938PointsHigh) {
  // The sample rate makes this a hosted App. It must come before the first frame, which would
  // otherwise start the default App.
  piano_at_docs(48000);
  frame({}, 1600, 938);
  EXPECT_FLOAT_EQ(gui().scale, 1.0f);
  EXPECT_FLOAT_EQ(ImGui::GetIO().DisplaySize.y, 938.0f);
}

TEST_F(HeadlessGui, FontsAreBakedAgainAtMostEvery250msWhileTheWindowIsResized) {
  frame({}, 1600, 992);  // t = 0: baked at 1
  EXPECT_FLOAT_EQ(gui().baked_scale, 1.0f);
  // The layout follows the new size at once, while the fonts stay baked at 1.
  const auto wait = frame({}, 800, 496);  // t = 0.05: too soon
  EXPECT_FLOAT_EQ(gui().scale, 0.5f);
  EXPECT_FLOAT_EQ(gui().baked_scale, 1.0f);
  // Text keeps its size in points meanwhile, and the next frame comes when the bake is due.
  EXPECT_FLOAT_EQ(ImGui::GetFontSize(), 13.0f);
  // The bake is due 250 ms after the one at t = 0, and 50 ms have passed, so 200 remain. The 199
  // leaves room for a floating-point difference cut down to whole milliseconds.
  EXPECT_LE(wait.count(), 200);
  EXPECT_GE(wait.count(), 199);
  // The two frames have moved the clock to 0.10. Setting it puts the next frame exactly 250 ms
  // after the first bake, the earliest moment that counts.
  time_ = 0.25;
  frame({}, 800, 496);
  EXPECT_FLOAT_EQ(gui().baked_scale, 0.5f);
  EXPECT_FLOAT_EQ(ImGui::GetFontSize(), 13.0f);
  // The atlas now holds the font at 13 × 0.5 = 6.5 pixels, while its size in points is still 13.
  EXPECT_FLOAT_EQ(ImGui::GetIO().Fonts->Fonts[0]->FontSize, 6.5f);
}

TEST(WheelSteps, WholeStepsWithASmallTurnCountingOne) {
  struct Case {
    std::vector<WheelTurned> wheels;
    std::int32_t steps;
  };
  // 40 points make one step, as does one line, and sideways turns count too. A sum below one step
  // but not zero is lifted to one, so 10 points (a quarter step) give 1. Opposite turns that
  // cancel stay at 0. A sum too large for the type stops at its maximum, where a plain conversion
  // would be undefined.
  const std::vector<Case> cases = {
      {{{0, 1, WheelUnit::Lines}}, 1},
      {{{0, -1, WheelUnit::Lines}}, -1},
      {{{0, 10, WheelUnit::Points}}, 1},
      {{{0, 40, WheelUnit::Points}}, 1},
      {{{0, 80, WheelUnit::Points}}, 2},
      {{{0, -80, WheelUnit::Points}}, -2},
      {{{0, 20, WheelUnit::Points}, {0, -20, WheelUnit::Points}}, 0},
      {{{3, 0, WheelUnit::Lines}}, 3},
      {{{0, 1, WheelUnit::Pages}, {0, 1.5f, WheelUnit::Lines}}, 3},
      {{{0, 125, WheelUnit::Points}}, 3},   // 2.5: half away from zero
      {{{0, -125, WheelUnit::Points}}, -3},
      {{{0, 1e12f, WheelUnit::Lines}}, std::numeric_limits<std::int32_t>::max()},
      {{}, 0},
  };
  for (const Case& c : cases) {
    std::vector<InputEvent> events(c.wheels.begin(), c.wheels.end());
    // The sum comes back unrounded and is turned into steps once for the whole frame. Rounding
    // each event by itself would make 20 and -20 points one step each way, and many small turns in
    // a frame would count too much.
    const double sum = dispatch_input(events, 0, false, [](const Key&, std::uint8_t) {}, [](std::string_view) {});
    EXPECT_EQ(wheel_steps_of(sum), c.steps) << "sum " << sum;
  }
}

TEST_F(HeadlessGui, AFramesWheelStepsAreKeptForTheScreen) {
  frame({WheelTurned{0, 40, WheelUnit::Points}, PointerMoved{10, 10}});
  EXPECT_EQ(gui().wheel_steps, 1);
  EXPECT_TRUE(gui().pointer_active);
  // A frame without input clears both, so a turn of the wheel is not acted on twice.
  frame();
  EXPECT_EQ(gui().wheel_steps, 0);
  EXPECT_FALSE(gui().pointer_active);
}

// What reached Gui::key, as text: "q+2" is Char('q') with Ctrl.
std::vector<std::string> keys_of(const std::vector<InputEvent>& events, std::uint8_t modifiers, bool keys_flag) {
  // Both callbacks append to this one list, which makes the order between keys and pastes visible.
  std::vector<std::string> seen;
  dispatch_input(
      events, modifiers, keys_flag,
      [&](const Key& k, std::uint8_t mods) {
        std::string name;
        switch (k.kind) {
          // A character beyond ASCII is written with its number in decimal: é comes out as
          // "U+233".
          case KeyKind::Char: name = k.c < 0x80 ? std::string(1, static_cast<char>(k.c)) : "U+" + std::to_string(k.c); break;
          case KeyKind::F: name = "F" + std::to_string(k.f); break;
          case KeyKind::Enter: name = "Enter"; break;
          case KeyKind::Escape: name = "Escape"; break;
          case KeyKind::Left: name = "Left"; break;
          case KeyKind::PageDown: name = "PageDown"; break;
          case KeyKind::Delete: name = "Delete"; break;
          case KeyKind::Backspace: name = "Backspace"; break;
          default: name = "kind" + std::to_string(static_cast<int>(k.kind)); break;
        }
        seen.push_back(name + "+" + std::to_string(mods));
      },
      [&](std::string_view text) { seen.push_back("paste " + std::string(text)); });
  return seen;
}

KeyEvent letter(char c, std::uint8_t mods) { return {.name = KeyName::Letter, .letter = c, .modifiers = mods}; }
// With `down` false the event is a release.
KeyEvent named(KeyName n, std::uint8_t mods = 0, bool down = true) { return {.name = n, .down = down, .modifiers = mods}; }
KeyEvent function(std::uint8_t n) { return {.name = KeyName::Function, .function = n}; }

TEST(KeyMapping, KeysAndTypedTextBecomeKeyValuesInTheirOrder) {
  struct Case {
    const char* what;
    std::vector<InputEvent> events;
    std::uint8_t modifiers;
    bool keys_flag;
    std::vector<std::string> keys;
  };
  // A letter key counts only with Ctrl and only for Q, R and C, and arrives in lower case. Without
  // Ctrl the letter comes from the typed text alone, or one press of Q would arrive twice. Named
  // keys carry their own event's modifiers (Left gives +1 though the frame's are 0), while typed
  // text takes the frame's.
  const std::vector<Case> cases = {
      {"Ctrl+Q", {letter('Q', kCtrl)}, kCtrl, false, {"q+2"}},
      {"Ctrl+R", {letter('R', kCtrl)}, kCtrl, false, {"r+2"}},
      {"Q alone comes as text", {letter('Q', 0), TextTyped{U"q"}}, 0, false, {"q+0"}},
      {"Shift+Q", {letter('Q', kShift), TextTyped{U"Q"}}, kShift, false, {"Q+1"}},
      {"Ctrl+Shift+Q keeps both bits", {letter('Q', kCtrl | kShift)}, kCtrl | kShift, false, {"q+3"}},
      {"Ctrl+C", {letter('C', kCtrl)}, kCtrl, false, {"c+2"}},
      {"other letters with Ctrl", {letter('S', kCtrl), letter('V', kCtrl)}, kCtrl, false, {}},
      {"releases are ignored", {named(KeyName::Escape, 0, false)}, 0, false, {}},
      {"Esc, Left, Page Down, Delete, Backspace",
       {named(KeyName::Escape), named(KeyName::Left, kShift), named(KeyName::PageDown), named(KeyName::Delete),
        named(KeyName::Backspace)},
       0, false, {"Escape+0", "Left+1", "PageDown+0", "Delete+0", "Backspace+0"}},
      {"F1, F2, F5, F6 but not F3", {function(1), function(2), function(3), function(5), function(6), function(12)}, 0,
       false, {"F1+0", "F2+0", "F5+0", "F6+0"}},
      {"Insert and Space keys give nothing", {named(KeyName::Insert), named(KeyName::Space)}, 0, false, {}},
      {"Enter", {named(KeyName::Enter)}, 0, false, {"Enter+0"}},
      {"Enter while a box's button has the focus", {named(KeyName::Enter)}, 0, true, {}},
      {"Space typed", {TextTyped{U" "}}, 0, false, {" +0"}},
      {"Space typed while a box's button has the focus", {TextTyped{U" a"}}, 0, true, {"a+0"}},
      {"control characters typed are skipped", {TextTyped{U"\u0008x\u007f\u0085\u00e9"}}, 0, false, {"x+0", "U+233+0"}},
      {"pastes in order", {TextTyped{U"a"}, Pasted{"b c"}, TextTyped{U"d"}}, 0, false, {"a+0", "paste b c", "d+0"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keys_of(c.events, c.modifiers, c.keys_flag), c.keys) << c.what;
  }
}

TEST_F(HeadlessGui, TheKeysFlagHoldsOnlyForAFocusedWidgetOfABoxOtherThanTheVideoBox) {
  using tessaline::live::Dialog;
  // Three things are needed together: an open box, a focused widget in it, and a box that is not
  // the video box. Each of the first three lines lacks one of them.
  EXPECT_FALSE(keys_flag_of(std::nullopt, true));
  EXPECT_FALSE(keys_flag_of(Dialog{tessaline::live::VideoBox{}}, true));
  EXPECT_FALSE(keys_flag_of(Dialog{tessaline::live::AboutBox{}}, false));
  EXPECT_TRUE(keys_flag_of(Dialog{tessaline::live::AboutBox{}}, true));
  EXPECT_TRUE(keys_flag_of(Dialog{tessaline::live::QuestionBox{}}, true));
}

TEST(PasteText, OneTrimmedInsertionWithoutControlCharacters) {
  struct Case {
    std::string text;
    std::size_t cursor;
    std::string pasted;
    std::string after;
    std::size_t cursor_after;
  };
  // The cursor counts characters, not bytes: three pasted into "Gránd" at 2 move it to 5, though
  // they take five bytes. A cursor past the end is first brought back to it, so 99 in "ab" becomes
  // 2 and then 3. Spaces inside the paste stay, while control characters go wherever they stand. A
  // byte that is not UTF-8 becomes one replacement character.
  const Case cases[] = {
      {"Grand", 5, "  Bright hall\n", "GrandBright hall", 16},
      {"Grand", 0, "My ", "MyGrand", 2},
      {"Gránd", 2, "\u00e9t\u00e9", "Gr\u00e9t\u00e9\u00e1nd", 5},
      {"ab", 1, "x\ty\u0085z\u007f", "axyzb", 4},
      {"ab", 99, "c", "abc", 3},
      {"ab", 1, " \n\t ", "ab", 1},
      {"", 0, "\xff" "a", "\xef\xbf\xbd" "a", 2},
  };
  for (const Case& c : cases) {
    // Both are changed in place, so each case works on copies.
    std::string text = c.text;
    std::size_t cursor = c.cursor;
    insert_paste(text, cursor, c.pasted);
    EXPECT_EQ(text, c.after) << "pasting \"" << c.pasted << "\" into \"" << c.text << "\"";
    EXPECT_EQ(cursor, c.cursor_after) << "pasting \"" << c.pasted << "\" into \"" << c.text << "\"";
  }
}

TEST_F(HeadlessGui, APasteGoesIntoTheSavePresetBoxAsOneInsertion) {
  piano();
  the_app().open_dialog(ActionKind::SavePreset, 0);
  auto* box = the_app().view().box_as<tessaline::live::TextBox>();
  ASSERT_NE(box, nullptr);
  const std::string before = box->text;
  const std::size_t cursor = box->cursor;
  frame({Pasted{"   Warm room\r\n"}});
  // Looked up again, as the pointer taken before the frame holds only while the same box stays
  // open.
  box = the_app().view().box_as<tessaline::live::TextBox>();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text, before + "Warm room");
  // "Warm room" is nine characters once the spaces and the line end are trimmed.
  EXPECT_EQ(box->cursor, cursor + 9);

  // While it asks about replacing a preset, and with no box, a paste does nothing.
  box->replace = "Warm room";
  frame({Pasted{"more"}});
  EXPECT_EQ(std::get<tessaline::live::TextBox>(*the_app().view().dialog()).text, before + "Warm room");
  the_app().view().close();
  frame({Pasted{"more"}});
  EXPECT_FALSE(the_app().view().dialog().has_value());
}

TEST_F(HeadlessGui, TheCurveEditorAndTheCompareBoxLeaveTheKeyboardToTheFrameLoop) {
  piano();
  // A planted value: the frame clears it when the loop does not leave the keyboard to a box, and
  // keeps it when it does.
  gui().list_seen = 3;
  frame();
  EXPECT_FALSE(gui().keyboard_later);
  EXPECT_FALSE(gui().list_seen.has_value());
  the_app().view().open(tessaline::live::CurveBox{});
  // Planted again, since the frame before cleared it.
  gui().list_seen = 3;
  frame();
  EXPECT_TRUE(gui().keyboard_later);
  EXPECT_EQ(gui().list_seen, 3u);
  the_app().view().open(tessaline::live::CompareBox{});
  frame();
  EXPECT_TRUE(gui().keyboard_later);
  // The flag is worked out anew: after two boxes that set it, this one turns it off.
  the_app().view().open(tessaline::live::AboutBox{});
  frame();
  EXPECT_FALSE(gui().keyboard_later);
}

TEST_F(HeadlessGui, TheNextFrameComesSoonerWhileSomethingWorks) {
  piano();
  // With nothing at work the next frame is 200 ms away. A due rebuild or a sounding meter brings
  // that down to 33.
  EXPECT_EQ(frame().count(), 200);
  the_app().sound_changed(tessaline::live::Rebuild::Now);  // a rebuild is due
  EXPECT_EQ(frame().count(), 33);
  {
    // The environment is changed under the world's lock, in a block that ends before the App runs
    // again.
    std::lock_guard g(world->lock);
    world->env["TESSALINE_TEST_NO_REDRAW"] = "1";
  }
  the_app().sound_changed(tessaline::live::Rebuild::Now);
  EXPECT_EQ(frame().count(), 200);
  {
    std::lock_guard g(world->lock);
    // Only the exact value "1" keeps the slow interval. Another text leaves the quick one on.
    world->env["TESSALINE_TEST_NO_REDRAW"] = "yes";
  }
  the_app().sound_changed(tessaline::live::Rebuild::Now);
  EXPECT_EQ(frame().count(), 33);
  // Without a due rebuild, the 33 ms below can come only from the meters, for which a level of
  // 0.001 on one side is enough.
  the_app().drop_rebuild();
  the_app().meters().take({.left = 0.0f, .right = 0.001f}, the_app().services().now());
  EXPECT_EQ(frame().count(), 33);
}

}  // namespace
}  // namespace sorvane_test
