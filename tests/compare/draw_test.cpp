// The compare screen's drawing: its lines at three widths, the version labels, the timeline's
// cells and colours, the status lines, and the areas the mouse rules look up.
#include <gtest/gtest.h>

#include <cmath>

#include "tessaline/compare/draw.hpp"
#include "tessaline/compare/time_text.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tessaline::compare;
using platform::Colour;
using platform::Named;

// A screen's state with every field a test may change.
struct State {
  std::string description = "silent output";
  bool matched = true;
  std::vector<Set> sets = {Set{"waltz", {{"1 dry", "r/waltz_1_dry.wav"}, {"2 soft", "r/waltz_2_soft.wav"}}, {}}};
  std::size_t piece = 0, selected = 0;
  std::optional<std::size_t> pending;
  std::string message;
  std::optional<std::string> follower;
  std::vector<Overview> overviews = {Overview(600, 0.5f), Overview(600, 0.5f)};
  // One offset in dB for each version, found by the selected index: -1.26 shows as -1.3 and 3.0 as
  // +3.0.
  std::vector<double> offsets = {-1.26, 3.0};
  bool paused = false;
  std::optional<std::uint64_t> origin;
  // Both count frames at the 48000 Hz passed in draw(), so this length is 75 s and reads 1:15.0.
  std::uint64_t heard = 0, length = 48000 * 75;

  Drawing draw(std::uint16_t width) const {
    return tessaline::compare::draw(ScreenView{description, matched, sets, piece, selected, pending, message, follower,
                                               overviews, offsets, 48000.0, paused, origin, heard, length},
                                    width);
  }
};

std::string text(const Line& line) {
  std::string s;
  for (const auto& span : line) s += span.text;
  return s;
}

std::vector<std::string> texts(const Drawing& d) {
  std::vector<std::string> out;
  for (const auto& l : d.lines) out.push_back(text(l));
  return out;
}

// The timeline's line: two spaces, then one span per cell.
const Line& timeline(const Drawing& d) { return d.lines[d.timeline->y]; }

TEST(CompareDrawing, WholeScreenOfOnePiece) {
  State s;
  s.heard = 48000 * 64 + 9600;
  const auto lines = texts(s.draw(60));
  ASSERT_EQ(lines.size(), 12u);  // no MIDI line, no loading line, no message
  EXPECT_EQ(lines[0], " sorvane-cli compare   silent output   loudness matched");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "  1 dry    2 soft   ");  // a single piece draws no pieces list
  EXPECT_EQ(lines[3], " r/waltz_1_dry.wav   (-1.3 dB to match)");
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(lines[6], "  1:04.2 / 1:15.0   no origin: switching keeps the position");
  EXPECT_TRUE(lines[8].starts_with(" 1-9 or ← →   switch version")) << lines[8];
}

TEST(CompareDrawing, TimelineWidthsAndTheAreasAtThem) {
  // The bar takes the width less 4 columns, held between 20 and 240 cells: 60 gives 56, 300 would
  // give 296 and gets 240, 10 and 3 both get 20. At width 3 the subtraction goes below zero, which
  // must not wrap round to a huge bar.
  for (const auto& [width, cells] : {std::pair<std::uint16_t, std::size_t>{60, 56}, {10, 20}, {300, 240}, {3, 20}}) {
    const Drawing d = State{}.draw(width);
    ASSERT_TRUE(d.timeline);
    EXPECT_EQ(d.timeline->width, cells) << width;
    EXPECT_EQ(d.timeline->x, 2);
    EXPECT_EQ(d.timeline->y, 5);
    // One span more than there are cells, for the two spaces in front; cell n, counted from 0, is
    // therefore span n + 1, here and in the tests below.
    EXPECT_EQ(timeline(d).size(), cells + 1) << width;
    // Laid on the screen, lines are cut at its edge.
    const auto rows = lay_out(d, width, 30);
    ASSERT_EQ(rows.size(), 30u);
    for (const auto& row : rows) EXPECT_EQ(row.size(), width);
    // Column 2 is the first cell and still on the screen at width 3, as its last column. It is a
    // full block because the overview is level: each point equals the peak, though that is only
    // 0.5.
    EXPECT_EQ(rows[5][2].ch, U'█');
  }
  // Rows below the screen are left out.
  const auto short_rows = lay_out(State{}.draw(60), 60, 3);
  EXPECT_EQ(short_rows.size(), 3u);
  EXPECT_EQ(short_rows[2][1].ch, U' ');  // the first label, " 1 dry "
  EXPECT_EQ(short_rows[2][2].ch, U'1');
}

TEST(CompareDrawing, VersionLabelsAndTheirAreas) {
  State s;
  // A label that begins with the digit of its own place stays as it is; the others get the place
  // number in front. So the first and third are unchanged, "take" becomes "2 take", and "2 soft"
  // in fourth place becomes "4 2 soft".
  s.sets[0].versions = {{"1 dry", "a.wav"}, {"take", "b.wav"}, {"3 dry", "c.wav"}, {"2 soft", "d.wav"}};
  s.selected = 1;
  const Drawing d = s.draw(120);
  EXPECT_EQ(text(d.lines[2]), "  1 dry    2 take    3 dry    4 2 soft   ");
  const Line& labels = d.lines[2];
  EXPECT_EQ(labels[3].style.bg, Colour::of(Named::Green));  // the selected one
  EXPECT_TRUE(labels[3].style.bold);
  EXPECT_EQ(labels[1].style.bg, Colour::rgb(50, 54, 66));
  ASSERT_EQ(d.areas.size(), 4u);
  // Each x is the previous x plus its width plus a gap of 2: 1 + 7 + 2 = 10, 10 + 8 + 2 = 20, 20 +
  // 7 + 2 = 29. The blank on either side of a label belongs to its area.
  const std::vector<std::pair<std::uint16_t, std::uint16_t>> want = {{1, 7}, {10, 8}, {20, 7}, {29, 10}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(d.areas[i].kind, Area::Kind::Version);
    EXPECT_EQ(d.areas[i].index, i);
    EXPECT_EQ(std::pair(d.areas[i].rect.x, d.areas[i].rect.width), want[i]) << i;
    EXPECT_EQ(d.areas[i].rect.y, 2);
  }
  // In first place, a label that starts with another digit gets its number: " 1 3 dry ".
  s.sets[0].versions = {{"3 dry", "c.wav"}, {"2 soft", "d.wav"}};
  EXPECT_EQ(text(s.draw(80).lines[2]), "  1 3 dry    2 soft   ");
}

TEST(CompareDrawing, PiecesListWithItsAreas) {
  State s;
  s.sets.push_back(Set{"tango", {{"1 a", "t1.wav"}, {"2 b", "t2.wav"}}, {}});
  s.piece = 1;
  const Drawing d = s.draw(80);
  EXPECT_EQ(text(d.lines[2]), "    waltz ");
  EXPECT_EQ(text(d.lines[3]), "  ▶ tango ");
  EXPECT_EQ(d.lines[3][1].style, (platform::Style{{}, {}, true}));
  EXPECT_EQ(d.lines[2][1].style.fg, Colour::of(Named::DarkGrey));
  EXPECT_EQ(text(d.lines[4]), "");
  // Piece areas come before the version areas, so index 1 is tango. The width counts screen
  // columns, not bytes: the arrow is one column though three bytes in UTF-8, which makes 9 with
  // five letters and three blanks.
  EXPECT_EQ(d.areas[1], (Area{Rect{1, 3, 9, 1}, Area::Kind::Piece, 1}));
  // Two piece lines and the blank one after them move the timeline from row 5 to row 8.
  EXPECT_EQ(d.timeline->y, 8);
}

TEST(CompareDrawing, InformationLine) {
  State s;
  s.matched = false;
  EXPECT_EQ(text(s.draw(80).lines[3]), " r/waltz_1_dry.wav");
  s.matched = true;
  s.selected = 1;
  EXPECT_EQ(text(s.draw(80).lines[3]), " r/waltz_2_soft.wav   (+3.0 dB to match)");
  // With no offset for the selected version the line shows zero instead of reading past the end of
  // the list.
  s.offsets.clear();
  EXPECT_EQ(text(s.draw(80).lines[3]), " r/waltz_2_soft.wav   (+0.0 dB to match)");
  s.sets[0].midi = "r/waltz.mid";
  s.sets[0].versions.push_back({"3 MIDI out", "r/waltz.mid"});
  s.selected = 2;
  EXPECT_EQ(text(s.draw(80).lines[3]),
            " r/waltz.mid sent to (not connected): the instrument listening there plays (its level is its own)");
  s.follower = "Midi Through Port-0";
  const auto lines = texts(s.draw(80));
  EXPECT_EQ(lines[3],
            " r/waltz.mid sent to Midi Through Port-0: the instrument listening there plays (its level is its own)");
  EXPECT_TRUE(lines.back().starts_with(" 0            MIDI out: the piece's MIDI goes to the MIDI port"));
}

TEST(CompareDrawing, TimelineCellsFollowTheOverviewInSixDbSteps) {
  State s;
  // 600 points over the 20 cells of the narrowest bar are 30 points a cell. A cell's height is 8
  // eighths less one for each 6 dB under the peak, rounded: 0.5 is 6.02 dB down, 8 - 1.003 =
  // 6.997, so 7 eighths.
  Overview o(600, 0.0f);
  for (std::size_t i = 0; i < 30; ++i) o[i] = 1.0f;        // cell 0 of 20: the peak
  for (std::size_t i = 30; i < 60; ++i) o[i] = 0.5f;       // cell 1: half the peak, 6.997 of 8
  for (std::size_t i = 60; i < 90; ++i) o[i] = 0.25f;      // cell 2: -12 dB, 6 of 8
  for (std::size_t i = 90; i < 120; ++i) o[i] = 0.0039f;   // cell 3: -48 dB, nothing
  for (std::size_t i = 120; i < 150; ++i) o[i] = std::nanf("");  // not a number: passed over
  s.overviews = {o, Overview(600, 0.0f)};
  // Kept in a variable because timeline() returns a reference into the drawing; taken from a
  // temporary, line would dangle.
  const Drawing drawn = s.draw(10);
  const Line& line = timeline(drawn);
  EXPECT_EQ(line[1].text, "█");
  EXPECT_EQ(line[2].text, "▇");
  EXPECT_EQ(line[3].text, "▆");
  EXPECT_EQ(line[4].text, " ");
  EXPECT_EQ(line[5].text, " ");
  // A silent overview draws spaces only, whichever the peak.
  s.overviews = {Overview(600, 0.0f)};
  for (std::size_t m = 1; m < 21; ++m) EXPECT_EQ(timeline(s.draw(10))[m].text, " ");
}

TEST(CompareDrawing, HeardAndOriginCells) {
  State s;
  const Drawing first = s.draw(24);  // 20 cells
  const Line& start = timeline(first);
  EXPECT_EQ(start[1].style.bg, Colour::of(Named::Blue));
  EXPECT_EQ(start[1].style.fg, Colour::of(Named::White));
  EXPECT_EQ(start[2].style.bg, Colour::rgb(30, 34, 44));
  EXPECT_EQ(start[2].style.fg, Colour::of(Named::Cyan));
  // Halves go up: 10.5 of 19 steps is cell 11 (10.5 / 19 of the length).
  s.heard = s.length * 21 / 38 + 1;
  s.origin = s.length;  // the last cell
  const Drawing d = s.draw(24);
  // heard is 1989474 of 3600000 frames, a hair over 10.5 of the 19 steps between the first and
  // last cell, so it rounds to cell 11, which is span 12. The + 1 makes up for the integer
  // division, which would leave it just under the half.
  EXPECT_EQ(timeline(d)[12].style.bg, Colour::of(Named::Blue));
  EXPECT_EQ(timeline(d)[20].style.bg, Colour::of(Named::Yellow));
  EXPECT_EQ(text(d.lines[6]), "  0:41.4 / 1:15.0   origin at 1:15.0: switching jumps back there");
  // In one cell, the origin's colours show.
  s.origin = s.heard;
  EXPECT_EQ(timeline(s.draw(24))[12].style.bg, Colour::of(Named::Yellow));
}

TEST(CompareDrawing, StatusLines) {
  State s;
  s.paused = true;
  s.pending = 0;
  s.message = "marked: waltz  at 0:01.0  (heard: 1 dry)";
  Drawing d = s.draw(80);
  EXPECT_EQ(d.lines[6][1].text, "   paused");
  EXPECT_EQ(d.lines[6][1].style.fg, Colour::of(Named::Yellow));
  const auto lines = texts(d);
  const std::size_t n = lines.size();
  EXPECT_EQ(lines[n - 4], "");
  EXPECT_EQ(lines[n - 3], " loading waltz ...");
  EXPECT_EQ(lines[n - 1], " marked: waltz  at 0:01.0  (heard: 1 dry)");
  EXPECT_EQ(d.lines[n - 1][0].style.fg, Colour::of(Named::Green));
  // The colour follows the text: a message that merely begins with "mark" is not enough for green,
  // which the "marked: " line above gets.
  for (const char* red : {"no MIDI out: there is no MIDI output port matching 'x' ()", "mark", "could not write"}) {
    s.message = red;
    EXPECT_EQ(s.draw(80).lines.back()[0].style.fg, Colour::of(Named::Red)) << red;
  }
}

TEST(CompareTimes, TenthsAreRoundedBeforeMinutesAreSplit) {
  // 59.96 s is 599.6 tenths, rounded to 600 and only then split, which gives 1:00.0; split first,
  // it would read 0:60.0. Minutes do not roll over into hours, so 3600 s is 60:00.0.
  const std::vector<std::pair<double, std::string>> cases = {
      {0.0, "0:00.0"}, {4.5, "0:04.5"}, {7.0, "0:07.0"}, {64.2, "1:04.2"}, {75.3, "1:15.3"},
      {59.96, "1:00.0"}, {59.94, "0:59.9"}, {3600.0, "60:00.0"}};
  for (const auto& [seconds, want] : cases)
    EXPECT_EQ(time_text(static_cast<std::uint64_t>(std::llround(seconds * 48000.0)), 48000.0), want) << seconds;
}

}  // namespace
