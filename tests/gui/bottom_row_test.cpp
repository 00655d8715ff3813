// The bottom row and the button row against a real App: the panels' columns for the piano and
// the winds, "Not heard", the Record button's looks and fixed width, Host mode's eleven buttons
// keeping their ids, the Files text.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include "tessaline-core/loudness/file_level.hpp"
#include "tessaline/live/gui/body.hpp"
#include "tessaline/live/gui/body_input.hpp"
#include "tessaline/live/gui/bottom_texts.hpp"
#include "tessaline/live/gui/screen_parts.hpp"
#include "tests/gui/body_frame.hpp"

namespace sorvane_test {
namespace {

using namespace tessaline::live::gui;
using tessaline_core::loudness::FileLevel;

// Checks the texts and the column arithmetic by plain calls, then clicks and hovers the drawn rows
// at points worked out with the same arithmetic. A click is judged by the App's eq_2k parameter, a
// hover by the ImGui id under the pointer. The fixtures make the App in SetUp, and a frame must
// have baked the faces before a text width is measured.
TEST(BottomTexts, RecordFilesAndColumns) {
  EXPECT_EQ(record_text(0, 0, 48000), "● Record");
  EXPECT_EQ(record_text(1, 0, 48000), "● ARMED: play");
  EXPECT_EQ(record_text(2, 65.3 * 48000, 48000), "● REC 1:05.3 (stop)");
  EXPECT_EQ(record_text(2, 3600 * 48000, 48000), "● REC 60:00.0 (stop)");
  // A rate of 0 gives a time of zero instead of a division by it.
  EXPECT_EQ(record_text(2, 100, 0), "● REC 0:00.0 (stop)");
  // 59.96 rounds to 60.0 before the split into minutes, so the text carries to 1:00.0 and never
  // reads 0:60.0.
  EXPECT_EQ(take_time(59.96), "1:00.0");
  EXPECT_EQ(take_time(720), "12:00.0");
  EXPECT_EQ(files_text(FileLevel::lufs(-20), false), "Files: custom, fade out…");
  EXPECT_EQ(files_text(FileLevel::lufs(-16), true), "Files: -16 LUFS, ring out…");
  EXPECT_EQ(files_text(FileLevel::peak(), false), "Files: peak -1 dB, fade out…");

  // Five columns with four gaps of 8: (1584 - 32) / 5 = 310.4, so one column starts 318.4 after
  // the last.
  const Rect row{8, 500, 1592, 700};  // columns 310.4 wide
  EXPECT_FLOAT_EQ(column_rect(row, 0, 1).left, 8);
  EXPECT_FLOAT_EQ(column_rect(row, 3, 1).left, 8 + 3 * 318.4f);
  EXPECT_FLOAT_EQ(column_rect(row, 2, 2).width(), 2 * 310.4f + 8);
  EXPECT_FLOAT_EQ(column_rect(row, 4, 1).right, 1592);
}

TEST(BottomTexts, NotHeardOnlyWhenTheLayersPlayInAnotherSlotsRoom) {
  EXPECT_FALSE(not_heard(1, 2, 0).has_value());
  EXPECT_FALSE(not_heard(2, 1, 1).has_value());
  EXPECT_EQ(not_heard(2, 2, 0).value_or(""), "Not heard: the layers play in slot C's room");
}

constexpr Rect kRow{8, 500, 1592, 700};

class BottomRow : public BodyTest {
 protected:
  void SetUp() override {
    BodyTest::SetUp();
    piano();
  }
  // Press and release take a frame each, because body() sets the mouse button once per frame.
  void click(float x, float y) {
    body(at(x, y, true), [](Gui& g) { bottom_row(g, kRow, true); });
    body(at(x, y, false), [](Gui& g) { bottom_row(g, kRow, true); });
  }
  // The Flat button of an EQ panel at `place`.
  void click_flat(const Rect& place) { click(place.right - 36, place.bottom - 16); }
};

TEST_F(BottomRow, TheEqualiserStandsInColumnThreeForThePianoAndOverTwoAndThreeForTheWinds) {
  the_app().set_knob_to("eq_2k", 3, false);
  // Column 2 ends at 955.2, so this click lands at x 919.2, y 684.
  click_flat(column_rect(kRow, 2, 1));
  EXPECT_EQ(the_app().sound().params().get("eq_2k"), 3.0) << "column 2 holds the velocity curve";
  click_flat(column_rect(kRow, 3, 1));
  EXPECT_EQ(the_app().sound().params().get("eq_2k"), 0.0);

  ASSERT_TRUE(the_app().sound().set_param("engine", 1.0));
  the_app().set_knob_to("eq_2k", 3, false);
  click_flat(column_rect(kRow, 2, 1));
  EXPECT_EQ(the_app().sound().params().get("eq_2k"), 3.0) << "winds: column 2's end is the EQ's middle";
  // Columns 2 and 3 together end at 1273.6, as column 3 alone does, so this is the very point that
  // hit Flat for the piano.
  click_flat(column_rect(kRow, 2, 2));
  EXPECT_EQ(the_app().sound().params().get("eq_2k"), 0.0);
}

class ButtonRow : public BodyTest {
 protected:
  void SetUp() override {
    BodyTest::SetUp();
    piano();
    body({}, [](Gui&) {});  // the faces baked, for the widths below
  }
  static constexpr Rect kButtons{8, 142, 1592, 168};
  // The id of the button under x after a frame with the pointer there.
  ImGuiID hovered_at(float x) {
    body(at(x, 155), [](Gui& g) { buttons_row(g, kButtons); });
    body(at(x, 155), [](Gui& g) { buttons_row(g, kButtons); });
    // ImGui clears HoveredId in NewFrame, so it is read here, before another frame begins.
    return GImGui->HoveredId;
  }
  ImGuiID row_id(std::size_t entry) {
    ImGuiID id = 0;
    // The id is taken inside the body's window, where buttons_row makes its own, since ImGui ids
    // depend on the window they are made in.
    body({}, [&](Gui&) { id = id_of("row", entry); });
    return id;
  }
  // The step from one button's left edge to the next one's, so that sums of it give positions in
  // the row.
  static float text_button(const char* text) { return text_width(text, proportional(13.0f)) + 26 + 6; }
};

// The plug-in's editor: the App made hosted.
class HostedButtonRow : public ButtonRow {
 protected:
  // Calls BodyTest::SetUp and not ButtonRow's, which would make the App with piano() first.
  void SetUp() override {
    BodyTest::SetUp();
    piano_at_docs(48000);
    body({}, [](Gui&) {});
  }
};

TEST_F(HostedButtonRow, HostModeLeavesFourOutAndKeepsTheOthersIds) {
  const float fourth = kButtons.left + text_button("Save preset…") + text_button("Delete preset") +
                       text_button("Compare…");
  // The id follows the entry's number and not its place: the fourth button drawn has entry 6, not
  // 3.
  EXPECT_EQ(hovered_at(fourth + 5), row_id(6)) << "All notes off comes fourth";
  EXPECT_EQ(hovered_at(kButtons.left + 5), row_id(0));
}

TEST_F(ButtonRow, TheRecordButtonKeepsItsWidthInEachLook) {
  const float record = kButtons.left + text_button("Save preset…") + text_button("Delete preset") +
                       text_button("Compare…") + text_button("Open MIDI…");
  // The step past Record is measured from its widest text, so Files must be found at the same x
  // whichever text is showing.
  const float files = record + text_width(kRecordWidest, proportional(13.0f)) + 22 + 6;
  for (std::uint8_t state : {0, 1, 2}) {
    the_app().player()->stats()->record.store(state);
    // 65 s of frames at 48000, so that state 2 has a running time to show.
    the_app().player()->stats()->take_frames.store(48000 * 65);
    EXPECT_EQ(hovered_at(record + 3), row_id(4)) << int{state};
    EXPECT_EQ(hovered_at(files + 3), row_id(5)) << int{state};
  }
  the_app().player()->stats()->record.store(0);
}

}  // namespace
}  // namespace sorvane_test
