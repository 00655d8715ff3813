// Takes outside the App: the keyboard take put together from what was played, the length text,
// and audio takes saved: their names (side by side too), the cut, the events their MIDI files
// keep, and files that a FLAC decoder and the MIDI reader accept.
#include <gtest/gtest.h>

#include <FLAC/metadata.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <fstream>
#include <iterator>
#include <numbers>
#include <set>
#include <thread>

#include "tessaline-core/midi/smf_reader.hpp"
#include "tessaline/live/takes.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
namespace midi = tessaline_core::midi;
namespace pl = tessaline::player;
using namespace tessaline::live;

// Checks takes in memory first, then on disk. Keyboard takes are put together from timed events at
// this rate and compared as short strings made by listed() and said(). Saved takes are made by
// tone() at 48 kHz, written by save() with a fixed time so that stamp() can foretell their names,
// and read back through the FLAC library, the flac program and the MIDI reader. names() then shows
// exactly which files a save left in the folder.
constexpr double kRate = 1000.0;  // frames read as milliseconds

// Kinds not named here read as "other", so an unexpected event shows up as a mismatch. A note-on
// of velocity 0 stays "on", as in "on 60/0".
std::string said(const midi::EventKind& e) {
  return std::visit(
      [](const auto& k) -> std::string {
        using K = std::decay_t<decltype(k)>;
        // The chain has to be `if constexpr`: each kind has different members, and a plain `if`
        // would have to compile every branch for every kind.
        if constexpr (std::is_same_v<K, midi::NoteOn>) return "on " + std::to_string(k.key) + "/" + std::to_string(k.velocity);
        else if constexpr (std::is_same_v<K, midi::NoteOff>) return "off " + std::to_string(k.key);
        else if constexpr (std::is_same_v<K, midi::Sustain>) return "sus " + std::to_string(k.value);
        else if constexpr (std::is_same_v<K, midi::Sostenuto>) return "sos " + std::to_string(k.value);
        else if constexpr (std::is_same_v<K, midi::Soft>) return "soft " + std::to_string(k.value);
        else return "other";
      },
      e);
}

std::vector<std::string> listed(const pl::KeyTakeSong& t) {
  std::vector<std::string> out;
  // Rounds instead of cutting off, since a time such as 0.05 s may come out just under its whole
  // millisecond once multiplied.
  for (const auto& [s, e] : t.events) out.push_back(std::to_string(static_cast<int>(std::lround(s * 1000.0))) + " " + said(e));
  return out;
}

// Times in `played` and `stop` run on the player's clock, while those in `take` run from the
// take's first sounding note. `length` is in seconds.
struct Assembly {
  const char* name;
  std::vector<pl::KeyEvent> played;  // frames are milliseconds
  std::uint64_t stop;
  std::vector<std::string> take;  // "ms event"; empty: nothing was played
  double length;
};

TEST(KeyboardTake, IsPutTogetherFromTheFirstSoundingNoteToStop) {
  // In the held sustain case the note at 100 becomes 0 and Stop at 600 gives 0.5 s; the pedal
  // pressed at 50 moves to 0, ahead of the note, and is let go at 500. Keys 64 and 60 still held
  // at Stop end in key order, 60 first. A Stop at or before the first note gives the shortest
  // take, 0.05 s. In the last case the note-on of velocity 0 already lets key 60 go, so no further
  // note-off is added at the end.
  const std::vector<Assembly> cases = {
      {"only pedals", {{100, midi::Sustain{127}}, {200, midi::Sustain{0}}}, 500, {}, 0.0},
      {"a silent note-on is no note", {{100, midi::NoteOn{60, 0}}}, 500, {}, 0.0},
      {"a sustain held from before the first note and never let go",
       {{50, midi::Sustain{127}}, {100, midi::NoteOn{60, 90}}, {300, midi::NoteOff{60}}},
       600,
       {"0 sus 127", "0 on 60/90", "200 off 60", "500 sus 0"},
       0.5},
      {"pedals let go before the first note start nothing, other kinds before it are gone",
       {{10, midi::Soft{40}}, {20, midi::Soft{0}}, {30, midi::Sostenuto{90}}, {40, midi::NoteOff{61}},
        {100, midi::NoteOn{60, 90}}, {200, midi::NoteOff{60}}},
       300,
       {"0 sos 90", "0 on 60/90", "100 off 60", "200 sos 0"},
       0.2},
      {"keys held at Stop are let go at the end, in key order",
       {{100, midi::NoteOn{64, 70}}, {110, midi::NoteOn{60, 80}}},
       400,
       {"0 on 64/70", "10 on 60/80", "300 off 60", "300 off 64"},
       0.3},
      {"an event past the end is put at the end",
       {{100, midi::NoteOn{60, 70}}, {900, midi::NoteOff{60}}},
       400,
       {"0 on 60/70", "300 off 60"},
       0.3},
      {"Stop at the first note's instant: 0.05 s", {{100, midi::NoteOn{60, 70}}}, 100, {"0 on 60/70", "50 off 60"}, 0.05},
      {"a clock read before the first note: 0.05 s", {{100, midi::NoteOn{60, 70}}}, 40, {"0 on 60/70", "50 off 60"}, 0.05},
      {"a pedal moved and put back after the first note",
       {{100, midi::NoteOn{60, 70}}, {150, midi::Sustain{100}}, {180, midi::Sustain{0}}, {200, midi::NoteOn{60, 0}}},
       250,
       {"0 on 60/70", "50 sus 100", "80 sus 0", "100 on 60/0"},
       0.15},
  };
  for (const Assembly& c : cases) {
    SCOPED_TRACE(c.name);
    auto take = keyboard_take(c.played, c.stop, kRate);
    if (c.take.empty()) {
      // The message is built only when the check fails, that is when there is a take, so `*take`
      // is not read from an empty one.
      EXPECT_FALSE(take) << "a take of " << testing::PrintToString(listed(*take));
      continue;
    }
    ASSERT_TRUE(take);
    EXPECT_EQ(listed(*take), c.take);
    EXPECT_DOUBLE_EQ(take->length, c.length);
  }
}

TEST(KeyboardTake, SummaryCountsTheNotesThatSound) {
  // The second note-on has velocity 0 and does not count, which leaves one note and the singular
  // word; 0.26 s rounds to 0.3.
  pl::KeyTakeSong one{{{0.0, midi::NoteOn{60, 80}}, {0.2, midi::NoteOn{60, 0}}}, 0.26};
  EXPECT_EQ(take_summary(one), "1 note, 0.3 s");
  // The sustain event is not counted as a note.
  pl::KeyTakeSong two{{{0.0, midi::NoteOn{60, 80}}, {0.1, midi::NoteOn{62, 80}}, {0.3, midi::Sustain{1}}}, 12.0};
  EXPECT_EQ(take_summary(two), "2 notes, 12.0 s");
}

TEST(TakeLength, IsMinutesAndSecondsWithOneDecimal) {
  // 59.96 reads 1:00.0, so the rounding has to come before the split into minutes, or it would
  // read 0:60.0. Minutes run on past an hour. 61.25 is an exact tie and goes to the even digit,
  // 1:01.2. Negative lengths and NaN read as zero.
  const std::vector<std::pair<double, std::string>> cases = {
      {125.0, "2:05.0"}, {7.0, "0:07.0"},   {0.0, "0:00.0"},   {-3.0, "0:00.0"},
      {59.96, "1:00.0"}, {3600.0, "60:00.0"}, {61.25, "1:01.2"}, {std::nan(""), "0:00.0"},
  };
  for (const auto& [s, text] : cases) EXPECT_EQ(mmss(s), text) << s;
}

// -------------------------------------------------------------------------------------------

class SaveTake : public sorvane_test::TempHome {
 protected:
  fs::path folder() const { return root() / "home" / "recordings"; }
  // A quiet tone of `frames` frames at 48 kHz, with a note per `notes` and the events given.
  static Take tone(std::size_t frames, std::size_t notes, std::vector<pl::TimedEvent> extra = {}) {
    Take t;
    for (std::size_t i = 0; i < frames; ++i) {
      // A 440 Hz sine with a peak of 0.1; the right side is its negative, so the two channels
      // differ.
      const float v = 0.1f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / 48000.0));
      t.left.push_back(v);
      t.right.push_back(-v);
    }
    // Note n starts at frame 100n and ends 50 frames later on key 60 + n: the second note is key
    // 61 from frame 100 to 150.
    for (std::size_t n = 0; n < notes; ++n) {
      t.events.push_back({n * 100, 0, midi::NoteOn{static_cast<std::uint8_t>(60 + n), 90}});
      t.events.push_back({n * 100 + 50, 0, midi::NoteOff{static_cast<std::uint8_t>(60 + n)}});
    }
    // Added after the notes without sorting, so the list stays in time order only if the extra
    // frames come later than the last note-off.
    t.events.insert(t.events.end(), extra.begin(), extra.end());
    return t;
  }
  // Holds the rate and the file level fixed, so tests vary only the take, the cut, the folder and
  // the time. A cut of 0 keeps the whole take.
  static std::expected<std::string, std::string> save(Take t, std::uint64_t cut, const fs::path& where,
                                                      std::time_t when) {
    return save_take(std::move(t), cut, 48000.0, where, tessaline_core::loudness::FileLevel::engine(), when);
  }
  // The local stamp of `when`, as take names begin.
  static std::string stamp(std::time_t when) {
    // Local time, not UTC, because the names are compared with what save_take writes on the same
    // machine.
    std::tm tm{};
    ::localtime_r(&when, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d_%H%M%S", &tm);
    return buf;
  }
  // Sorted because a directory is listed in no set order. Folders and stray files are included, so
  // a leftover from a save would break the comparison.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // Reads only the frame count in the file's header and decodes no audio. A file that cannot be
  // read gives UINT64_MAX, which no expected length equals.
  static std::uint64_t flac_frames(const fs::path& p) {
    FLAC__StreamMetadata info;
    if (!FLAC__metadata_get_streaminfo(p.c_str(), &info)) return UINT64_MAX;
    return info.data.stream_info.total_samples;
  }
  static bool flac_tests_whole(const fs::path& p) {
    // -t decodes the whole file without writing anything and -s keeps it quiet; an exit status of
    // 0 means the decoder accepted it. The test machine needs the program at this path.
    return sorvane_test::run_program("/usr/bin/flac", {"-t", "-s", p.string()}, environ, true) == 0;
  }
  static midi::SmfFile read_midi(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto smf = midi::read_smf(bytes);
    EXPECT_TRUE(smf) << p << ": " << (smf ? "" : smf.error());
    // After a failed read the test goes on with an empty file, so the comparisons that follow fail
    // too instead of reading a missing value.
    return smf ? *smf : midi::SmfFile{};
  }
  // The channel messages of a MIDI file: "tick status key value".
  static std::vector<std::string> messages(const fs::path& p) {
    std::vector<std::string> out;
    for (const auto& e : read_midi(p).events) {
      // Skips whatever is not a channel message, so the expected lists hold only what was played.
      if (e.type != midi::SmfEvent::Type::Channel) continue;
      // The status carries the channel in its low four bits: 144 is a note-on on the first
      // channel, and 179 is a control change (176) on channel index 3.
      out.push_back(std::to_string(e.tick) + " " + std::to_string(e.status) + " " + std::to_string(e.data1) + " " +
                    std::to_string(e.data2));
    }
    return out;
  }
};

TEST_F(SaveTake, WritesAWholeFlacAndItsMidiFileAndSaysSo) {
  const std::time_t when = 1700000000;
  auto saved = save(tone(48000, 2), 0, folder(), when);
  ASSERT_TRUE(saved) << saved.error();
  const std::string base = stamp(when) + "_2_notes";
  // 48000 frames at 48 kHz are 0:01.0. Only the beginning and the end of the sentence are checked,
  // which leaves the text between them free.
  EXPECT_TRUE(saved->starts_with("Recorded " + base + ".flac and its MIDI file in the recordings folder (0:01.0, 2 notes, faded out). "))
      << *saved;
  EXPECT_TRUE(saved->ends_with(", at its own level.")) << *saved;
  // Just these two entries, so the save leaves no working file behind.
  EXPECT_EQ(names(), (std::vector<std::string>{base + ".flac", base + ".mid"}));
  EXPECT_TRUE(flac_tests_whole(folder() / (base + ".flac")));
  EXPECT_EQ(flac_frames(folder() / (base + ".flac")), 48000u);
  // 960 ticks a second: frame 100 is tick 2.
  EXPECT_EQ(messages(folder() / (base + ".mid")),
            (std::vector<std::string>{"0 144 60 90", "1 128 60 0", "2 144 61 90", "3 128 61 0"}));
}

TEST_F(SaveTake, TheCutEndsTheFileAndItsMidiFile) {
  const std::time_t when = 1700000100;
  // Events on both sides of the kept 24000 frames; a channel byte with the player's marks keeps
  // its channel.
  std::vector<pl::TimedEvent> extra = {{23999, 0x80 | 3, midi::Sustain{127}},
                                       {24000, 0, midi::NoteOn{70, 90}},
                                       {47000, 0, midi::NoteOff{70}}};
  // The cut is the first frame left out: the sustain at 23999 stays, at tick 479.98 rounded to
  // 480, while the note at 24000 goes. Channel byte 0x83 gives channel index 3, hence status 179
  // in the MIDI file.
  auto saved = save(tone(48000, 1, extra), 24000, folder(), when);
  ASSERT_TRUE(saved) << saved.error();
  // The note at the cut is left out of the MIDI file; the name counts every note of the take.
  const fs::path flac = folder() / (stamp(when) + "_2_notes.flac");
  EXPECT_EQ(flac_frames(flac), 24000u) << testing::PrintToString(names());
  EXPECT_NE(saved->find("(0:00.5, 2 notes"), std::string::npos) << *saved;
  EXPECT_EQ(messages(fs::path(flac).replace_extension(".mid")),
            (std::vector<std::string>{"0 144 60 90", "1 128 60 0", "480 179 64 127"}));

  // A cut longer than the take leaves an empty take, still written whole.
  auto empty = save(tone(100, 0), 500, folder(), when);
  ASSERT_TRUE(empty) << empty.error();
  // The bracket closes right after the notes, so an empty take is not said to be faded out.
  EXPECT_NE(empty->find("(0:00.0, 0 notes). "), std::string::npos) << *empty;
  EXPECT_TRUE(flac_tests_whole(folder() / (stamp(when) + "_0_notes.flac")));
}

TEST_F(SaveTake, TakenNamesAreNeverReplaced) {
  // Two takes of the same second and note count: the second one is "_2".
  const std::time_t same = 1700000150;
  auto one = save(tone(480, 3), 0, folder(), same);
  auto two = save(tone(480, 3), 0, folder(), same);
  ASSERT_TRUE(one && two);
  EXPECT_NE(one->find("Recorded " + stamp(same) + "_3_notes.flac "), std::string::npos) << *one;
  EXPECT_NE(two->find("Recorded " + stamp(same) + "_3_notes_2.flac "), std::string::npos) << *two;
  // Empties the folder so that the full listing at the end holds only the entries of the second
  // part.
  for (const auto& p : fs::directory_iterator(folder())) fs::remove(p.path());

  const std::time_t when = 1700000200;
  const std::string base = stamp(when) + "_1_notes";
  fs::create_directories(folder());
  // A lone MIDI file of the first name, and a folder in the way of the second's FLAC.
  std::ofstream(folder() / (base + ".mid")) << "kept";
  // Each of the first two names is blocked by one half only, the plain one by a .mid and "_2" by a
  // .flac. The two files of a take share one base name, so either half being taken has to rule out
  // both.
  fs::create_directory(folder() / (base + "_2.flac"));
  auto first = save(tone(4800, 1), 0, folder(), when);
  auto second = save(tone(4800, 1), 0, folder(), when);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->find(base + "_3.flac"), std::string::npos) << *first;
  EXPECT_NE(second->find(base + "_4.flac"), std::string::npos) << *second;
  // The lone MIDI file must still hold its own text, which shows that it was not written over.
  std::ifstream kept(folder() / (base + ".mid"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
  // Neither a plain .flac nor a "_2.mid" may be here: a name given up halfway leaves nothing
  // behind.
  EXPECT_EQ(names(), (std::vector<std::string>{base + ".mid", base + "_2.flac", base + "_3.flac", base + "_3.mid",
                                               base + "_4.flac", base + "_4.mid"}));
}

// The takes share one second and one note count, so all the writers compete for the same base name
// at once.
TEST_F(SaveTake, WritersSideBySideEachGetANameOfTheirOwn) {
  const std::time_t when = 1700000300;
  const std::string base = stamp(when) + "_1_notes";
  // Takes of different lengths, so that each file can be told by its own.
  constexpr std::size_t kWriters = 6;
  // Filled with errors beforehand, because a default value would be a success with an empty text
  // and a writer that did not run would look like one that worked.
  std::vector<std::expected<std::string, std::string>> said(kWriters, std::unexpected(std::string("not run")));
  {
    // The jthreads join when this block ends, so the results are read only after every writer is
    // done.
    std::vector<std::jthread> writers;
    for (std::size_t i = 0; i < kWriters; ++i) {
      // `i` is copied because the loop goes on changing it. Each thread writes only its own
      // element, and the vector is not resized meanwhile, so no lock is needed.
      writers.emplace_back([&, i] { said[i] = save(tone(48000 + 4800 * i, 1), 0, folder(), when); });
    }
  }
  std::set<std::uint64_t> lengths;
  for (std::size_t i = 0; i < kWriters; ++i) {
    ASSERT_TRUE(said[i]) << said[i].error();
    const auto at = said[i]->find(base);
    ASSERT_NE(at, std::string::npos) << *said[i];
    // Cuts the file name out of the message, from the base name through ".flac" (5 characters), so
    // a suffix such as "_2" is included.
    const std::string file = said[i]->substr(at, said[i]->find(".flac") + 5 - at);
    EXPECT_TRUE(flac_tests_whole(folder() / file)) << file;
    // The length ties the file to the writer that named it: writer 2 has to find 57600 frames, or
    // its message points at another writer's take.
    EXPECT_EQ(flac_frames(folder() / file), 48000 + 4800 * i) << file;
    EXPECT_TRUE(fs::exists(fs::path(folder() / file).replace_extension(".mid"))) << file;
    lengths.insert(flac_frames(folder() / file));
  }
  // Two writers that reported the same file would leave fewer than six different lengths.
  EXPECT_EQ(lengths.size(), kWriters);
  // Six takes of two files each make twelve entries, with nothing left over from names tried and
  // given up.
  EXPECT_EQ(names().size(), 2 * kWriters) << testing::PrintToString(names());
}

TEST_F(SaveTake, FailuresSayWhatCouldNotBeWritten) {
  // The recordings folder's place is taken by a file.
  fs::create_directories(folder().parent_path());
  // A plain file at the folder's own path keeps the folder from being made; its parent has to
  // exist first, or this file could not be written.
  std::ofstream(folder()) << "not a folder";
  auto no_folder = save(tone(480, 1), 0, folder(), 1700000400);
  ASSERT_FALSE(no_folder);
  // Only the beginning is compared, because the rest gives the cause and may differ between
  // systems.
  EXPECT_TRUE(no_folder.error().starts_with("the recordings folder could not be made: ")) << no_folder.error();
}

}  // namespace
