// What a video reads of a MIDI file, and the title it starts with.
#include <gtest/gtest.h>

#include "tessaline/video_ask/song.hpp"
#include "tests/video/midi_files.hpp"

namespace {

using namespace video_test;
using tessaline::video_ask::Note;
using tessaline::video_ask::Song;

// Builds MIDI files in memory with smf(), parses them with Song::read and checks the notes, times
// and flags that come out. read() is the way in for files that must parse; it reports an error as
// a test failure and returns an empty song so that the caller can go on. Refusals calls Song::read
// itself, because it needs the error text.
Song read(const std::string& file) {
  auto s = Song::read(std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
  EXPECT_TRUE(s) << (s ? "" : s.error());
  return s ? *s : Song{};
}

TEST(SongRead, NotesInSecondsThroughATempoChange) {
  // 480 ticks a quarter at 120 bpm: 0.5 s; from tick 480 on, 60 bpm: 1 s a quarter.
  const Song s = read(smf({{{0, on(60)}, {480, tempo(1000000)}, {960, off(60)}, {1200, on(62, 0)}}}));
  ASSERT_EQ(s.notes.size(), 1u);
  EXPECT_EQ(s.notes[0], (Note{0.0, 1.5, 60, 0, 100}));
  // The velocity 0 note-on at tick 1200 makes no note but still counts as the last event: 0.5 s +
  // 720 / 480 * 1 s = 2.0 s.
  EXPECT_DOUBLE_EQ(s.duration, 2.0);
  EXPECT_EQ(s.lowest, 21);
  EXPECT_EQ(s.highest, 108);
}

TEST(SongRead, OrderAndPairing) {
  const Song s = read(smf({
      {{0, on(64)}, {0, on(64, 90)}, {480, on(64, 0)}, {480, on(65, 80, 10)}, {960, off(65, 10)}},
      {{0, on(60, 70)}, {240, off(60)}, {300, off(61)}},
  }));
  // The note-off for key 61 in the second track has no open note and adds nothing.
  ASSERT_EQ(s.notes.size(), 3u);
  // Same tick: the lower track first; a repeated note-on starts the note afresh; velocity 0 ends it.
  EXPECT_EQ(s.notes[0], (Note{0.0, 0.5, 64, 0, 90}));
  EXPECT_EQ(s.notes[1], (Note{0.0, 0.25, 60, 0, 70}));
  EXPECT_EQ(s.notes[2], (Note{0.5, 1.0, 65, 10, 80}));
  EXPECT_TRUE(s.hands);
  // Channels 0 and 10 above count as two hands; channels 0 and 1 do not.
  EXPECT_FALSE(read(smf({{{0, on(60, 1, 0)}, {10, off(60, 0)}, {10, on(62, 1, 1)}, {20, off(62, 1)}}})).hands);
}

TEST(SongRead, NotesLeftOpenAreDropped) {
  EXPECT_TRUE(read(smf({{{0, on(60)}, {480, on(61)}, {960, off(61)}}})).notes.size() == 1);
}

TEST(SongRead, Refusals) {
  // A division with its top bit set means SMPTE time: 0xE7 is -25, for 25 frames a second, and
  // 0x28 is 40 ticks a frame.
  std::string smpte = smf({{{0, on(60)}, {10, off(60)}}}, 0xE728);
  auto s = Song::read(std::span(reinterpret_cast<const std::uint8_t*>(smpte.data()), smpte.size()));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "This MIDI file counts its time in film frames (SMPTE), which Make video doesn't read.");
  const std::string junk = "RIFF....";
  s = Song::read(std::span(reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size()));
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().starts_with("This isn't a MIDI file that can be read (")) << s.error();
}

TEST(SongTitle, FromTheFileName) {
  using tessaline::video_ask::title_of;
  const std::pair<const char*, const char*> cases[] = {
      {"/x/my_song__take 2.mid", "my song take 2"},
      {"/x/.hidden", ".hidden"},
      {"/x/a.b.mid", "a.b"},
      {"/x/plain", "plain"},
      {"/x/  _lead_ .mid", "lead"},
      {"/x/..", ".."},
      {"/", ""},
      {"/x/bad\xff.mid", "bad\xEF\xBF\xBD"},
  };
  for (const auto& [path, title] : cases) EXPECT_EQ(title_of(path), title) << path;
}

}  // namespace
