// The list chooser on a headless context against a real App: the cursor's keys past headings,
// the letter jump, the selected row scrolled into view, the wheel, a click.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/gui/dialog_fixture.hpp"

namespace sorvane_test {
namespace {

using namespace tessaline::live;
using namespace tessaline::live::gui;

// Drives the list chooser with keys, the wheel and clicks, then reads the outcome from the App's
// open box, its dialog or its status. list_of builds a list with headings at the start, middle and
// end, so real rows begin at item 1, where the cursor starts. The keyboard tests place the cursor
// through list() and send a key. The scrolling and clicking tests call settle() first, because
// they read window positions that exist only once frames have been drawn.
ListBox list_of(std::size_t rows, ListPurpose purpose) {
  ListBox box{.title = "Reverb type", .items = {}, .selected = 1, .purpose = purpose};
  box.items.push_back({"heading:first", "First"});
  for (std::size_t i = 0; i < rows; ++i) {
    if (i == rows / 2) box.items.push_back({"heading:middle", "Middle"});
    // Odd rows begin with Bright, even ones with a tick mark before Dark, so a jump to D has to
    // look past the mark.
    box.items.push_back({fmt::format("row{}", i), fmt::format("{} row {}\tits description", i % 2 ? "Bright" : "(•) Dark", i)});
  }
  box.items.push_back({"heading:last", "Last"});
  return box;
}

// Needs an open list: with another kind of box std::get throws. The reference is into the box
// itself, so writing to it moves the cursor.
ListBox& list(App& a) { return std::get<ListBox>(*a.view().box()); }

TEST_F(DialogGui, TheCursorKeysSkipHeadingsAndStopAtTheOuterRealRows) {
  piano_at_docs();
  App& a = the_app();
  a.view().open(list_of(30, ListPurpose::ReverbType));  // rows 1..15, heading 16, rows 17..31, heading 32
  const struct {
    Key key;
    std::size_t from, to;
  } cases[] = {
      {Key::of(KeyKind::Up), 1, 1},         {Key::of(KeyKind::Down), 15, 17},   {Key::of(KeyKind::Up), 17, 15},
      {Key::of(KeyKind::PageDown), 10, 20}, {Key::of(KeyKind::PageDown), 25, 25}, {Key::of(KeyKind::PageUp), 5, 5},
      {Key::of(KeyKind::PageUp), 20, 10},   {Key::of(KeyKind::Home), 20, 1},     {Key::of(KeyKind::End), 3, 31},
  };
  for (const auto& c : cases) {
    // Set afresh for each case. Paging moves ten items, headings included, so 10 goes to 20 across
    // heading 16; from 25 or 5 ten more would leave the list, and the cursor stays.
    list(a).selected = c.from;
    key(c.key);
    EXPECT_EQ(list(a).selected, c.to) << "key " << static_cast<int>(c.key.kind) << " from " << c.from;
  }
}

TEST_F(DialogGui, ALetterJumpsToTheNextRowBeginningWithItPastItsTickBoxAndWrapsRound) {
  piano_at_docs();
  App& a = the_app();
  // 1 Dark, 2 Bright, 3 Dark, heading 4, 5 Bright, 6 Dark, 7 Bright
  a.view().open(list_of(6, ListPurpose::ReverbType));
  list(a).selected = 2;
  const struct {
    char32_t c;
    std::size_t to;
  } steps[] = {{U'd', 3}, {U'D', 6}, {U'd', 1}, {U'b', 2}, {U'x', 2}};
  // Each step starts where the last one ended: 2 to 3, 6, round to 1, then 2. No row begins with
  // x, so the cursor stays at 2.
  for (const auto& s : steps) {
    key(Key::ch(s.c));
    EXPECT_EQ(list(a).selected, s.to) << static_cast<char>(s.c);
  }
}

TEST_F(DialogGui, TheSelectedRowIsCentredAndTheWheelLeavesTheCursorAlone) {
  piano_at_docs();
  App& a = the_app();
  a.view().open(list_of(120, ListPurpose::ReverbType));
  settle();
  ImGuiWindow* w = popup();
  ASSERT_NE(w, nullptr);
  ASSERT_FALSE(w->DC.ChildWindows.empty());
  // The rows scroll in a child window of the popup, so the offset is read there.
  ImGuiWindow* rows = w->DC.ChildWindows[0];
  EXPECT_EQ(rows->Scroll.y, 0.0f);
  list(a).selected = 100;
  settle();
  const float gap = ImGui::GetStyle().ItemSpacing.y;
  const float centre = 2 * (34.0f + gap) + 98 * (24.0f + gap) + 12.0f;  // item 100: two headings, 98 rows above
  // Scroll offset plus half the visible height is the point of the content at the middle of the
  // view.
  EXPECT_NEAR(rows->Scroll.y + rows->Size.y * 0.5f, centre, 1.0f);
  EXPECT_EQ(gui().list_seen, 100u);
  const float before = rows->Scroll.y;
  const ImVec2 over(rows->Pos.x + 40.0f, rows->Pos.y + 40.0f);
  frame({PointerMoved{over.x, over.y}, WheelTurned{0.0f, 3.0f, WheelUnit::Lines}});
  // Dear ImGui can hold back a wheel event queued behind a pointer move until the next frame,
  // hence a second one.
  frame();
  EXPECT_LT(rows->Scroll.y, before) << "hovered " << (GImGui->HoveredWindow ? GImGui->HoveredWindow->Name : "none") << " at " << over.x << "," << over.y;
  EXPECT_EQ(list(a).selected, 100u);
}

TEST_F(DialogGui, AClickOnARowChoosesItAndCancelCloses) {
  piano_at_docs();
  App& a = the_app();
  a.open_dialog(ActionKind::ReverbTypes, 0);
  ASSERT_GT(list(a).items.size(), 2u);
  // A copy, since the choice closes the box that holds the item.
  const std::string second = list(a).items[1].value;
  settle();
  ImGuiWindow* rows = popup()->DC.ChildWindows[0];
  const float gap = ImGui::GetStyle().ItemSpacing.y;
  // One row and its gap lead past item 0, and 12 more to the middle of item 1.
  click_at(rows->Pos.x + 60.0f, rows->Pos.y + (24.0f + gap) + 12.0f);
  EXPECT_FALSE(a.view().dialog().has_value());
  EXPECT_EQ(a.status(), fmt::format("Reverb: {}.", second));

  a.open_dialog(ActionKind::ReverbTypes, 0);
  key(Key::of(KeyKind::Escape));
  EXPECT_FALSE(a.view().dialog().has_value());
}

TEST_F(DialogGui, TheHelpClosesOnSpaceAndOpensAboutOnA) {
  piano_at_docs();
  App& a = the_app();
  a.open_dialog(ActionKind::Help, 0);
  key(Key::ch(U'a'));
  EXPECT_TRUE(a.view().box_as<AboutBox>());
  // The About box has taken the help's place, so the help is opened again.
  a.open_dialog(ActionKind::Help, 0);
  key(Key::ch(U'm'));
  EXPECT_TRUE(a.view().box_as<ListBox>());
  key(Key::ch(U' '));
  EXPECT_FALSE(a.view().dialog().has_value());
}

}  // namespace
}  // namespace sorvane_test
