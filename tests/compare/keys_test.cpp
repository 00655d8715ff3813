// The compare screen's keys and mouse on its state, the heard position behind the output's
// render-ahead, marks, and switching pieces.
#include <gtest/gtest.h>

#include <fstream>

#include "tessaline/audio_out/wav_writer.hpp"
#include "tessaline/compare/app.hpp"
#include "tests/cli/cli_run.hpp"
#include "tests/support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tessaline::compare;
using platform::Key;
using platform::KeyPress;
using platform::Mouse;
using tessaline::clips::kNone;

constexpr double kRate = 48000.0;

// The output as the screen sees it: a fixed render-ahead, and the engines handed over.
struct FakeOut final : SoundOut {
  std::uint64_t lead = 0;
  // Not owned: it points to a test's own list. Left null, replace() lets the engine go when its
  // parameter ends.
  std::vector<std::unique_ptr<tessaline_core::stream::Engine>>* taken = nullptr;
  std::uint64_t backlog() const override { return lead; }
  void replace(std::unique_ptr<tessaline_core::stream::Engine> e) override {
    if (taken) taken->push_back(std::move(e));
  }
};

Set piece(const std::string& name, std::size_t versions) {
  Set s{name, {}, std::nullopt};
  for (std::size_t i = 0; i < versions; ++i)
    s.versions.push_back({std::to_string(i + 1) + " v", fs::path("r") / (name + std::to_string(i) + ".wav")});
  return s;
}

// No engine runs behind this App: the keys only write to the cells, and the tests set the position
// and take the seeks in the engine's place. The length is in frames, 60 s by default.
App app_with(std::vector<Set> sets, std::uint64_t length = 60 * 48000) {
  App a;
  a.sets = std::move(sets);
  a.control.length = length;
  a.control.gap = 24000;
  a.playback_rate = kRate;
  a.sound = std::make_unique<FakeOut>();
  return a;
}

KeyPress ch(char32_t c) { return {Key::Char, c}; }
KeyPress key(Key k) { return {k, 0}; }

TEST(CompareKeys, VersionsWrapAndDigitsSelect) {
  App a = app_with({piece("p", 3)});
  a.key(key(Key::Left));
  EXPECT_EQ(a.selected, 2u);
  EXPECT_EQ(a.control.cells->version.load(), 2u);
  a.key(key(Key::Right));
  EXPECT_EQ(a.selected, 0u);
  a.key(key(Key::BackTab));
  EXPECT_EQ(a.selected, 2u);
  a.key(key(Key::Tab));
  EXPECT_EQ(a.selected, 0u);
  a.key(ch(U'2'));
  EXPECT_EQ(a.selected, 1u);
  a.key(ch(U'7'));  // beyond the versions
  EXPECT_EQ(a.selected, 1u);
  a.key(ch(U'0'));  // no MIDI file
  EXPECT_EQ(a.selected, 1u);
  // With a MIDI file the 0 key picks the last version, index 2 of 3; the selection stood at 1, so
  // the move shows.
  a.sets[0].midi = "r/p.mid";
  a.key(ch(U'0'));
  EXPECT_EQ(a.selected, 2u);
  EXPECT_EQ(a.control.cells->version.load(), 2u);
}

TEST(CompareKeys, PiecesWrapAndOnePieceStays) {
  App one = app_with({piece("p", 2)});
  for (Key k : {Key::Up, Key::Down, Key::PageUp, Key::PageDown}) one.key(key(k));
  EXPECT_FALSE(one.pending);
  App three = app_with({piece("a", 2), piece("b", 2), piece("c", 2)});
  three.key(key(Key::Up));
  EXPECT_EQ(three.pending, 2u);
  // The step counts from the piece that is current, still 0, not from the pending 2: one down is
  // 1, where counting from 2 would wrap to 0.
  three.key(key(Key::PageDown));
  EXPECT_EQ(three.pending, 1u);
}

TEST(CompareKeys, PauseSeeksAndTheOrigin) {
  App a = app_with({piece("p", 2)});
  auto& c = *a.control.cells;
  a.key(ch(U' '));
  EXPECT_TRUE(c.paused.load());
  a.key(key(Key::Home));
  // The exchange reads the request and puts kNone back, as the engine does on taking it, so that
  // the next check cannot pass on an old seek.
  EXPECT_EQ(c.seek.exchange(kNone), 0u);
  EXPECT_TRUE(c.paused.load());  // Home leaves the pause
  a.key(key(Key::Enter));
  EXPECT_FALSE(c.paused.load());
  EXPECT_EQ(c.seek.exchange(kNone), 0u);  // no origin: from the start

  // The comma goes back 5 s and the full stop forward 5 s, both held inside the clip: 3 s gives 0,
  // 58 s gives the last frame, 2879999, and 30 s gives 35 s.
  c.position.store(3 * 48000);
  a.key(ch(U','));
  EXPECT_EQ(c.seek.exchange(kNone), 0u);
  c.position.store(58 * 48000);
  a.key(ch(U'.'));
  EXPECT_EQ(c.seek.exchange(kNone), 60u * 48000 - 1);
  c.position.store(30 * 48000);
  a.key(ch(U'.'));
  EXPECT_EQ(c.seek.exchange(kNone), 35u * 48000);

  // The origin is set where the sound is heard, and a seek to it goes out with the same key press;
  // the backlog is 0 here, so that is the stored position.
  a.key(ch(U'o'));
  EXPECT_EQ(a.control.origin(), 30u * 48000);
  EXPECT_EQ(c.seek.exchange(kNone), 30u * 48000);
  a.key(ch(U' '));
  a.key(ch(U'r'));  // from the origin again, also when paused before
  EXPECT_FALSE(c.paused.load());
  EXPECT_EQ(c.seek.exchange(kNone), 30u * 48000);
  a.key(ch(U'c'));  // Ctrl+C arrives as c: it clears the origin and ends nothing
  EXPECT_FALSE(a.control.origin());
  EXPECT_FALSE(a.quit);
  a.key(ch(U'Q'));
  EXPECT_FALSE(a.quit);
  a.key(ch(U'q'));
  EXPECT_TRUE(a.quit);
  // A second App, since quit is already set in the first and would hide an Esc key that does
  // nothing.
  App b = app_with({piece("p", 2)});
  b.key(key(Key::Esc));
  EXPECT_TRUE(b.quit);
}

TEST(CompareKeys, OriginKeyWithoutLengthClearsIt) {
  App a = app_with({piece("p", 2)}, 0);
  // An origin is put in first so that clearing it can be seen. Without a length there is no frame
  // to mark, hence no seek either.
  a.control.set_origin(5);
  a.key(ch(U'o'));
  EXPECT_FALSE(a.control.origin());
  EXPECT_EQ(a.control.cells->seek.load(), kNone);
}

TEST(CompareMouse, TimelineClicksDragsAndAreas) {
  App a = app_with({piece("a", 3), piece("b", 2)});
  a.draw(60);  // records the areas and a timeline of 56 cells at x = 2
  ASSERT_TRUE(a.timeline);
  const std::uint16_t row = a.timeline->y;
  auto& c = *a.control.cells;
  c.paused.store(true);
  a.mouse({Mouse::Kind::Press, 0, 2, row});
  EXPECT_TRUE(a.dragging);
  EXPECT_FALSE(c.paused.load());
  EXPECT_EQ(a.control.origin(), 0u);
  // Column 57 less the bar's start at 2 is cell 55, the last of 56, which stands for the last
  // frame rather than for the length.
  a.mouse({Mouse::Kind::Drag, 0, 57, static_cast<std::uint16_t>(row + 5)});  // any row while dragging
  EXPECT_EQ(a.control.origin(), 60u * 48000 - 1);
  a.mouse({Mouse::Kind::Drag, 0, 0, row});  // left of the bar
  EXPECT_EQ(a.control.origin(), 0u);
  EXPECT_EQ(c.seek.load(), 0u);
  // The release carries button 2 and ends the drag all the same: the button does not matter here
  // as it does for a press.
  a.mouse({Mouse::Kind::Release, 2, 0, 0});
  EXPECT_FALSE(a.dragging);
  a.mouse({Mouse::Kind::Drag, 0, 30, row});  // no longer dragging
  EXPECT_EQ(a.control.origin(), 0u);

  // Versions line: "  1 v    2 v    3 v  "; the third label starts at column 15.
  const Area third = a.areas[4];
  ASSERT_EQ(third.kind, Area::Kind::Version);
  a.mouse({Mouse::Kind::Press, 0, third.rect.x, third.rect.y});
  EXPECT_EQ(a.selected, 2u);
  a.mouse({Mouse::Kind::Press, 2, a.areas[3].rect.x, a.areas[3].rect.y});  // not the left button
  EXPECT_EQ(a.selected, 2u);
  a.mouse({Mouse::Kind::Press, 0, a.areas[1].rect.x, a.areas[1].rect.y});  // piece b
  EXPECT_EQ(a.pending, 1u);
  // Cleared by hand, or the last check would find the request left by the click on piece b.
  a.pending.reset();
  a.mouse({Mouse::Kind::Press, 0, a.areas[0].rect.x, a.areas[0].rect.y});  // the current piece
  EXPECT_FALSE(a.pending);
}

TEST(HeardPosition, TakesTheRenderAheadOffAndWrapsIntoTheLoop) {
  // The output renders 0.1 s ahead of what is heard (the player's lead).
  const std::uint64_t lead = 4800, length = 48000, gap = 24000;
  EXPECT_EQ(heard_position(20000, lead, length, gap), 15200u);
  // 100 - 4800 falls before frame 0, so it wraps by length plus gap: 72000 - 4700 = 67300. That is
  // past the clip's 48000 frames, so heard_position answers the length, while wrapped_position
  // keeps the place in the gap.
  EXPECT_EQ(heard_position(100, lead, length, gap), length);   // still in the gap before the loop
  EXPECT_EQ(wrapped_position(100, lead, length, gap), 67300u);
  EXPECT_EQ(heard_position(100, 0, 0, 0), 0u);

  App a = app_with({piece("p", 2)}, length);
  static_cast<FakeOut&>(*a.sound).lead = lead;
  a.control.cells->position.store(20000);
  EXPECT_EQ(a.position(), 15200u);
  a.key(ch(U'o'));
  EXPECT_EQ(a.control.origin(), 15200u);
}

TEST(HeardPosition, FollowerPlaysOnlyTheMidiVersionBeforeTheGap) {
  auto cells = std::make_shared<tessaline::clips::ClipCells>();
  FollowSource s{cells, 48000, 24000, [] { return std::uint64_t{4800}; }, 48000.0, 2};
  cells->position.store(28800);
  EXPECT_FALSE(follow_position(s));  // another version
  cells->version.store(2);
  ASSERT_TRUE(follow_position(s));
  EXPECT_DOUBLE_EQ(*follow_position(s), 0.5);  // heard, not read: 0.1 s behind
  cells->paused.store(true);
  EXPECT_FALSE(follow_position(s));
  cells->paused.store(false);
  // The read is 2000 frames into the gap, yet the follower goes by what is heard, 50000 - 4800,
  // and must not stop early.
  cells->position.store(50000);  // heard 45200: still playing
  EXPECT_TRUE(follow_position(s));
  cells->position.store(60000);  // heard 55200: the gap
  EXPECT_FALSE(follow_position(s));
}

class CompareMarks : public sorvane_test::TempHome {};

TEST_F(CompareMarks, OriginOrHeardSpotAppendedBesideThePiece) {
  Set p = piece("waltz", 2);
  // The marks file goes into the folder of the piece's first version, whichever is selected; the
  // version heard here is the second, whose path stays under r.
  p.versions[0].path = root() / "waltz_1_dry.wav";
  App a = app_with({p});
  a.select(1);
  a.control.cells->position.store(48000 * 44 + 9600);
  a.mark();
  EXPECT_EQ(a.message, "marked: waltz  at 0:44.2  (heard: 2 v)");
  // A set origin takes the place of the heard position, which stays at 44.2 s.
  a.control.set_origin(48000 * 7);
  a.mark();
  EXPECT_EQ(cli_test::slurp(root() / "compare_marks.txt"),
            "waltz  at 0:44.2  (heard: 2 v)\nwaltz  at 0:07.0  (heard: 2 v)\n");

  a.sets[0].versions[0].path = root() / "gone" / "waltz_1_dry.wav";
  a.mark();
  EXPECT_EQ(a.message, "could not write the mark: No such file or directory");
}

class ComparePieces : public sorvane_test::TempHome {
 protected:
  fs::path wav(const std::string& name, std::size_t frames) const {
    std::vector<float> ch(frames, 0.25f);
    const std::span<const float> chs[2] = {ch, ch};
    // EXPECT rather than ASSERT, since a fatal assertion returns without a value and this function
    // has to return a path.
    EXPECT_TRUE(tessaline::audio_out::write_wav(root() / name, {}, chs));
    return root() / name;
  }
};

TEST_F(ComparePieces, SwitchingKeepsTheVersionNumberOrTakesTheLast) {
  Set a{"a", {{"1 x", wav("a1.wav", 4800)}, {"2 y", wav("a2.wav", 4800)}, {"3 z", wav("a3.wav", 4800)}}, {}};
  Set b{"b", {{"1 x", wav("b1.wav", 9600)}, {"2 y", wav("b2.wav", 9600)}}, {}};
  Set c{"c", {{"1 x", fs::path(root() / "missing.wav")}, {"2 y", wav("c2.wav", 4800)}}, {}};
  std::vector<std::unique_ptr<tessaline_core::stream::Engine>> taken;
  App app = app_with({a, b, c});
  static_cast<FakeOut&>(*app.sound).taken = &taken;
  // Taken before the load, which gives the control the new piece's cells; the check on the pause
  // needs those of piece a.
  const auto old = app.control.cells;
  app.select(2);
  app.pending = 1;
  app.load_pending();
  EXPECT_FALSE(app.pending);
  EXPECT_EQ(app.piece, 1u);
  // Version index 2 has no counterpart in b, which has two versions, so the last one, index 1, is
  // selected.
  EXPECT_EQ(app.selected, 1u);
  EXPECT_TRUE(old->paused.load());  // the old engine goes quiet before the new one plays
  EXPECT_EQ(app.control.cells->version.load(), 1u);
  EXPECT_EQ(app.control.length, 9600u);
  EXPECT_FALSE(app.control.origin());
  EXPECT_EQ(app.overviews.size(), 2u);
  EXPECT_EQ(taken.size(), 1u);

  app.pending = 2;
  // Loading c fails on its first file, so nothing is handed over: the piece and the count of
  // engines taken both stay at 1.
  app.load_pending();
  EXPECT_EQ(app.piece, 1u);  // the load failed: the current piece stays
  EXPECT_TRUE(app.message.starts_with((root() / "missing.wav").string() + ": ")) << app.message;
  EXPECT_EQ(taken.size(), 1u);
}

}  // namespace
