// Playing a MIDI file in the App: the loudness outline, the messages for MIDI out, opening and
// its refusals (a FIFO never hangs the window), the transport's jumps and start point, closing
// the file, and the word when it has played to its end.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <thread>
#include <fstream>
#include <string>
#include <vector>

#include "tessaline-core/midi/to_smf.hpp"
#include "tests/app/app_fixture.hpp"

namespace {

using sorvane_test::AppTest;
using tessaline::live::App;
using tessaline::live::file_outline;
using tessaline::live::kOutlineBins;
using tessaline::live::Outline;
namespace midi = tessaline_core::midi;

// Tests file playback through an App whose player is silent, from the bare outline calculation up
// to the thread of a played file. The outline is checked on events written by hand; the App tests
// put files into the temporary folder, hand a path to load_file and read the result from
// file_transport(), the status line and the player's stats. The second argument of load_file
// decides whether the file plays at once or is held at its beginning. Playback runs in real time,
// so positions while playing are compared with a margin, and waits for a stop go through
// tick_until, which ticks the App meanwhile.
midi::Event ev(double t, midi::EventKind kind, std::uint8_t channel = 0) { return {kind, t, channel}; }

// The bins [from, to] hold `weight`, every other bin 0.
std::string outline_mismatch(const Outline& got, std::vector<std::pair<std::pair<std::size_t, std::size_t>, float>> runs) {
  // Runs that share a bin add up: {0, 300} at 4 and {300, 450} at 9 want 13 in bin 300, since both
  // ends of a run belong to it.
  Outline want{};
  for (const auto& [range, w] : runs) {
    for (std::size_t i = range.first; i <= range.second; ++i) want[i] += w;
  }
  // An exact comparison works because the weights here are small whole numbers, which a float
  // holds without rounding. The first differing bin is returned as text and an empty string means
  // a match, so a failed EXPECT_EQ names the bin.
  for (std::size_t i = 0; i < kOutlineBins; ++i) {
    if (got[i] != want[i]) return "bin " + std::to_string(i) + ": " + std::to_string(got[i]) + " instead of " + std::to_string(want[i]);
  }
  return "";
}

TEST(FileOutline, NotesWeighTheirBinsFromStartToEndWithThePedalHoldingThem) {
  struct Case {
    const char* what;
    std::vector<midi::Event> events;
    double length;
    std::vector<std::pair<std::pair<std::size_t, std::size_t>, float>> runs;
  };
  // A note weighs its velocity squared (10 gives 100) in the bins from its start to its end. With
  // 600 bins, a time falls in bin time / length * 600: 1.0 s of 2.0 s is bin 300 and 1.5 s is bin
  // 450, while 2.0 s would be 600 and is kept in the last bin, 599. Pedal values from 64 up count
  // as down, so Sustain{64} at 1.0 s still holds the note and Sustain{63} at 1.5 s ends it.
  const Case cases[] = {
      {"no events", {}, 0.0, {}},
      {"one note over the first half", {ev(0.0, midi::NoteOn{60, 10}), ev(1.0, midi::NoteOff{60})}, 2.0, {{{0, 300}, 100.0f}}},
      {"held by the pedal until it goes up, not until its note off",
       {ev(0.0, midi::Sustain{127}), ev(0.0, midi::NoteOn{60, 2}), ev(0.5, midi::NoteOff{60}), ev(1.0, midi::Sustain{64}),
        ev(1.5, midi::Sustain{63}), ev(2.0, midi::NoteOn{61, 1}), ev(2.0, midi::NoteOff{61})},
       2.0,
       {{{0, 450}, 4.0f}, {{599, 599}, 1.0f}}},
      {"a note off with the pedal up ends a note at once",
       {ev(0.0, midi::NoteOn{60, 3}), ev(0.2, midi::NoteOff{60}), ev(0.4, midi::Sustain{100}), ev(2.0, midi::Sustain{0})},
       2.0,
       {{{0, 60}, 9.0f}}},
      {"struck again before its note off: the first ends at the second",
       {ev(0.0, midi::NoteOn{60, 2}), ev(1.0, midi::NoteOn{60, 3}), ev(1.5, midi::NoteOff{60}), ev(2.0, midi::NoteOff{61})},
       2.0,
       {{{0, 300}, 4.0f}, {{300, 450}, 9.0f}}},
      {"never let go: it lasts to the end", {ev(0.0, midi::NoteOn{60, 1}), ev(1.0, midi::Controller{7, 90})}, 1.0,
       {{{0, 599}, 1.0f}}},
      {"a file of one instant weighs the first bin", {ev(0.0, midi::NoteOn{60, 4}), ev(0.0, midi::NoteOff{60})}, 0.0,
       {{{0, 0}, 16.0f}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outline_mismatch(file_outline(c.events, c.length), c.runs), "") << c.what;
  }
}

// The threads of this process.
std::size_t threads_now() {
  // Linux keeps one entry here for each thread of the process, so the count includes the thread
  // that asks.
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& t : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

class FileTest : public AppTest {
 protected:
  std::filesystem::path song(const std::string& name, const std::vector<midi::TakeEvent>& events) const {
    const auto bytes = midi::to_smf(events);
    const auto path = root() / name;
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // App can open the path. A song of the same name is overwritten.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // One note from 0 s to `length` s.
  std::filesystem::path long_song(double length) const {
    // The note off is the last event, so its time becomes the length of the file.
    return song("long.mid", {{0.0, 0, midi::NoteOn{60, 90}}, {length, 0, midi::NoteOff{60}}});
  }
};

TEST_F(FileTest, OpeningGivesTheOutlineTheMessagesAndAHeldTransport) {
  App& a = start();
  // Channels 2 and 3 are both used so that the expected status bytes show the channel being
  // carried over. The two bends are the ends of the range, and the three pedals have event kinds
  // of their own instead of being plain controllers.
  const auto path = song("mix.mid", {{0.0, 2, midi::NoteOn{60, 100}},
                                     {0.5, 2, midi::PitchBend{-8192}},
                                     {0.75, 2, midi::PitchBend{8191}},
                                     {0.9, 3, midi::Sustain{127}},
                                     {0.95, 3, midi::Sostenuto{70}},
                                     {0.97, 3, midi::Soft{20}},
                                     {0.98, 3, midi::Controller{11, 33}},
                                     {1.0, 2, midi::NoteOff{60}}});
  a.load_file(path, false);
  EXPECT_EQ(a.status(), "Opened mix.mid. Click Play (or press Space) to hear it.");
  ASSERT_TRUE(a.file_transport().is_open());
  EXPECT_EQ(a.file_transport().path(), path);
  EXPECT_FALSE(a.file_transport().start_point());
  EXPECT_FALSE(a.file_transport().sender());
  EXPECT_DOUBLE_EQ(a.file_transport().length(), 1.0);
  using E = tessaline::midiout::Entry;
  // The status byte is the message kind plus the channel: a note on for channel 2 is 0x90 + 2 =
  // 0x92. A bend is sent as value + 8192 in two 7-bit halves, low half first, so -8192 gives 0, 0
  // and 8191 gives 16383, which is 127, 127. The pedals become controllers 64, 66 and 67.
  const std::vector<E> want = {{0.0, 0x92, 60, 100},  {0.5, 0xE2, 0, 0},     {0.75, 0xE2, 127, 127}, {0.9, 0xB3, 64, 127},
                               {0.95, 0xB3, 66, 70},  {0.97, 0xB3, 67, 20},  {0.98, 0xB3, 11, 33},   {1.0, 0x82, 60, 0}};
  const auto got = a.file_transport().messages().entries();
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    // A MIDI file stores times as whole ticks, so a time such as 0.97 s may come back slightly
    // rounded.
    EXPECT_NEAR(got[i].time, want[i].time, 1e-3) << i;
    EXPECT_EQ(std::vector<int>({got[i].status, got[i].data1, got[i].data2}),
              std::vector<int>({want[i].status, want[i].data1, want[i].data2}))
        << i;
  }
  // The only note lasts the whole second at velocity 100, hence 100 * 100 in all the bins.
  EXPECT_EQ(outline_mismatch(a.file_transport().outline(), {{{0, 599}, 10000.0f}}), "");
  // Held: at the beginning, reading as stopped, and a jump does not move it.
  EXPECT_EQ(a.file_transport().position(), 0.0);
  EXPECT_TRUE(a.file_transport().stopped());
  a.file_transport().jump(5.0);
  EXPECT_EQ(a.file_transport().position(), 0.0);
  // Opened, not played: the tick has no end to tell.
  a.status_line().clear();
  // The status has to be empty first: the word about the end is held back while another message
  // stands, so a wrong one would go unseen.
  a.tick();
  EXPECT_EQ(a.status(), "");
}

// A length of 0 with no events at all is a valid file, not a refusal: it opens with no messages
// and a flat outline.
TEST_F(FileTest, AFileWithNoEventsOpensEmpty) {
  App& a = start();
  a.load_file(song("empty.mid", {}), false);
  ASSERT_TRUE(a.file_transport().is_open());
  EXPECT_EQ(a.file_transport().length(), 0.0);
  EXPECT_TRUE(a.file_transport().messages().entries().empty());
  EXPECT_EQ(outline_mismatch(a.file_transport().outline(), {}), "");
}

TEST_F(FileTest, AFileThatCannotBeOpenedSaysWhyAndClosesTheOneBefore) {
  App& a = start();
  const auto fifo = root() / "pipe.mid";
  // Without the FIFO the case below would get the message for a missing file, so the test ends
  // here if it can't be made.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(root() / "text.mid") << "not a MIDI file";
  std::filesystem::create_directory(root() / "folder");
  struct Case {
    std::filesystem::path path;
    std::string status;
  };
  // The message names the last part of the path, also when a slash follows it: "folder/" is still
  // told as "folder". The root has no such part, so its message begins with the space.
  const Case cases[] = {
      {root() / "gone.mid", "gone.mid can't be played: No such file or directory."},
      // Opened without blocking: a FIFO with no writer would otherwise hang the window here.
      {fifo, "pipe.mid can't be played: not a regular file."},
      {root() / "folder", "folder can't be played: not a regular file."},
      {root() / "folder" / "", "folder can't be played: not a regular file."},
      {"/", " can't be played: not a regular file."},
  };
  for (const Case& c : cases) {
    // A good file is opened before each refusal; otherwise is_open() would be false anyway and
    // would not show that the refused file closed the one before.
    a.load_file(long_song(3.0), false);
    ASSERT_TRUE(a.file_transport().is_open());
    a.load_file(c.path, false);
    EXPECT_EQ(a.status(), c.status) << c.path;
    EXPECT_FALSE(a.file_transport().is_open()) << c.path;
  }
  a.load_file(root() / "text.mid", false);
  // The reason in the middle is the MIDI reader's own wording, so just the beginning is fixed, and
  // the end must have exactly one full stop.
  EXPECT_TRUE(a.status().starts_with("text.mid can't be played: invalid MIDI file: ")) << a.status();
  EXPECT_TRUE(a.status().ends_with(".") && !a.status().ends_with("..")) << a.status();
  EXPECT_FALSE(a.file_transport().is_open());
}

TEST_F(FileTest, AFileLargerThan64MiBIsRefusedUnread) {
  App& a = start();
  const auto big = root() / "big.mid";
  // The copy starts as a playable song, so its size is the one thing left to refuse.
  std::filesystem::copy_file(long_song(1.0), big);
  // One byte above the limit: 64 * 1048576 + 1 = 67108865. The added part reads as zeros.
  std::filesystem::resize_file(big, (std::uintmax_t{64} << 20) + 1);
  a.load_file(big, false);
  EXPECT_EQ(a.status(), "big.mid can't be played: larger than 64 MiB.");
  EXPECT_FALSE(a.file_transport().is_open());
}

TEST_F(FileTest, JumpsStayWithinTheFile) {
  App& a = start();
  a.load_file(long_song(120.0), true);
  EXPECT_EQ(a.status(), "Playing long.mid.");
  ASSERT_TRUE(a.file_transport().is_open());
  EXPECT_EQ(a.player()->stats()->channels_in_use.load(), 1u);
  a.file_transport().seek(2.0);
  // 2 - 5 would be -3 s, so the jump ends at 0. The margin of 0.5 s leaves room for what plays
  // before the position is read.
  a.file_transport().jump(-5.0);
  EXPECT_LT(a.file_transport().position(), 0.5);
  a.file_transport().seek(119.0);
  // 119 + 5 would be 124 s, so the jump ends at the file's length, 120 s.
  a.file_transport().jump(5.0);
  EXPECT_GT(a.file_transport().position(), 119.5);
  EXPECT_LE(a.file_transport().position(), 120.0);
  // Going back from the end must work too: 120 - 60 is 60 s.
  a.file_transport().jump(-60.0);
  EXPECT_NEAR(a.file_transport().position(), 60.0, 0.5);
}

TEST_F(FileTest, TheStartPointIsKeptWithinTheFileAndMovedTo) {
  App& a = start();
  a.file_transport().set_start_point(true, 3.0);  // no file: nothing
  a.file_transport().to_start_point();
  EXPECT_FALSE(a.file_transport().is_open());
  a.load_file(long_song(120.0), true);
  a.file_transport().to_start_point();  // no start point: stays
  EXPECT_LT(a.file_transport().position(), 10.0);
  // A point outside the file is moved to the nearer end: 500 becomes 120 here and -4 becomes 0
  // below. Both ends are exact, so no margin is needed.
  a.file_transport().set_start_point(true, 500.0);
  ASSERT_TRUE(a.file_transport().start_point());
  EXPECT_EQ(*a.file_transport().start_point(), 120.0);
  a.file_transport().set_start_point(true, -4.0);
  EXPECT_EQ(*a.file_transport().start_point(), 0.0);
  a.file_transport().set_start_point(true, 30.0);
  // Setting the point also moves playback there; no seek or to_start_point() came in between.
  EXPECT_NEAR(a.file_transport().position(), 30.0, 0.5);
  a.file_transport().seek(90.0);
  a.file_transport().to_start_point();
  EXPECT_NEAR(a.file_transport().position(), 30.0, 0.5);
  a.file_transport().set_start_point(false, 0.0);
  EXPECT_FALSE(a.file_transport().start_point());
}

TEST_F(FileTest, ClosingStopsTheFileAndTurnsMidiOutOff) {
  App& a = start();
  a.load_file(long_song(60.0), true);
  a.midi_ports().set_out_on(true);
  a.midi_ports().set_file_sends(true);
  a.output().set_muted(true);
  // A copy of the transport, taken while the file plays, so that its position can still be read
  // after the App has let go of the file.
  tessaline::player::Transport playing = *a.file_transport().transport();
  // Opening another file closes this one first.
  a.load_file(long_song(60.0), false);
  EXPECT_FALSE(a.midi_ports().out_on());
  EXPECT_FALSE(a.midi_ports().file_sends());
  // The mute is the user's choice for the whole output, so closing a file neither lifts it here
  // nor sets it below.
  EXPECT_TRUE(a.player()->stats()->mute.load());
  // Read twice in a row: a transport still running would move on with time.
  const double at = playing.position();
  EXPECT_EQ(playing.position(), at) << "the closed file's transport is held where it was";
  a.output().set_muted(false);
  a.stop_file();
  EXPECT_FALSE(a.file_transport().is_open());
  EXPECT_FALSE(a.player()->stats()->mute.load());
}

TEST_F(FileTest, AFilePlayedToItsEndIsToldOnceTheStatusIsEmpty) {
  App& a = start();
  a.load_file(song("short.mid", {{0.0, 0, midi::NoteOn{60, 90}}, {0.2, 0, midi::NoteOff{60}}}), true);
  ASSERT_TRUE(a.file_transport().is_open());
  // The ticks in this wait already run past the end, but "Playing short.mid." still fills the
  // status, so the word about the end stays pending.
  ASSERT_TRUE(tick_until([&] { return a.file_transport().stopped(); })) << "position " << a.file_transport().position();
  a.status_line().tell("Something else.");
  a.tick();
  EXPECT_EQ(a.status(), "Something else.");
  a.status_line().clear();
  a.tick();
  EXPECT_EQ(a.status(), "The file has finished.");
}

TEST_F(FileTest, AFileStoppedBeforeItsEndIsNotSaidToHaveFinished) {
  App& a = start();
  a.load_file(long_song(120.0), true);
  ASSERT_TRUE(a.file_transport().is_open());
  a.file_transport().stop();
  a.status_line().clear();
  // The status was cleared before this wait, so a wrong word about the end from any of its ticks
  // would remain to be seen below.
  ASSERT_TRUE(tick_until([&] { return a.file_transport().stopped(); }));
  for (int i = 0; i < 3; ++i) a.tick();
  EXPECT_EQ(a.status(), "");
}

TEST_F(FileTest, TheFileOfTheCommandLineOpensHeld) {
  tessaline::live::AppConfig args;
  args.file = long_song(2.0);
  App& a = start(args);
  ASSERT_TRUE(a.file_transport().is_open());
  EXPECT_FALSE(a.file_transport().played());
  // Searched for inside the status, which may hold other start messages as well.
  EXPECT_TRUE(a.status().find("Opened long.mid. Click Play (or press Space) to hear it.") != std::string::npos)
      << a.status();
}

// A file that has played to its end still has its thread, waiting for a seek; dropping the App
// ends it instead of leaving it behind for good.
TEST_F(FileTest, DroppingTheAppEndsThePlayingFilesThread) {
  // The process-wide pools start with the first App, and stay.
  start();
  app.reset();
  // Counted with no App alive but with the pools already running, so whatever exceeds this number
  // belongs to the second App.
  const std::size_t before = threads_now();
  App& a = start();
  a.load_file(song("short.mid", {{0.0, 0, midi::NoteOn{60, 90}}, {0.1, 0, midi::NoteOff{60}}}), true);
  ASSERT_TRUE(tick_until([&] { return a.file_transport().stopped(); }));
  app.reset();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // A thread may take a moment to vanish from the list, so the count is polled, and just one that
  // stays for 10 s fails the test.
  while (threads_now() > before && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::string names;
  for (const auto& t : std::filesystem::directory_iterator("/proc/self/task")) {
    // A thread can end between the listing and this read; the name then stays empty and the test
    // goes on.
    std::ifstream comm(t.path() / "comm");
    std::string name;
    std::getline(comm, name);
    names += " " + name;
  }
  EXPECT_EQ(threads_now(), before) << "threads left behind; now:" << names;
}

}  // namespace
