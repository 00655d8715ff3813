// Renders in the App: the open MIDI file to FLAC in the recordings folder (names, progress, stop,
// the layers left out, failures), and parts for the companion program asked over real loopback
// OSC and written as WAV files at the path it names (band levels, busy, hostile requests).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "platform/udp.hpp"
#include "tessaline-core/midi/to_smf.hpp"
#include "tessaline/osc/message.hpp"
#include "tessaline/osc/server.hpp"
#include "tests/app/app_fixture.hpp"
#include "tests/support/processes.hpp"

namespace {

namespace fs = std::filesystem;
namespace midi = tessaline_core::midi;
using platform::net::UdpSocket;
using sorvane_test::AppTest;
using tessaline::live::App;

// The whole file as bytes. A file that can't be opened gives an empty string, so comparing the
// result with known content also shows that the file is still there.
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// A file of one note on channel 1 from `from` to `to` seconds, and a last event at `last`.
void write_song(const fs::path& p, double from = 0.1, double to = 0.6, double last = 0.0) {
  // Events carry times in seconds and a zero-based channel. With the defaults, `last` is 0.0,
  // which is not after `to`, so the note's end stays the last event. With 7000.0, a controller
  // event stretches the song to nearly two hours while the file stays tiny.
  std::vector<midi::TakeEvent> ev{{from, 0, midi::NoteOn{60, 100}}, {to, 0, midi::NoteOff{60}}};
  if (last > to) ev.push_back({last, 0, midi::Controller{1, 10}});
  const auto bytes = midi::to_smf(ev);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before a test loads it or asks for it.
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

// Sorted names, since directory order isn't defined and the tests compare whole lists. A folder
// that doesn't exist gives an empty list instead of an exception, so a check that nothing was
// written holds whether or not the folder was ever made.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
  std::ranges::sort(out);
  return out;
}

// What a program prints, standard error included.
std::string run(const fs::path& log, std::vector<std::string> argv) {
  // The log is read only after the program has ended, so its output is complete and several runs
  // may share one log name. The exit code comes first in the result, which lets a test check for
  // success by the prefix "rc=0".
  sorvane_test::Child c(std::move(argv), {}, log);
  const int rc = c.wait();
  return fmt::format("rc={}\n{}", rc, slurp(log));
}

class RenderAppTest : public AppTest {
 protected:
  // Starts the App with its OSC server on a port the system picked as free, and opens a second
  // loopback socket that plays the companion program. Tests call it before any other helper here,
  // since those use the running App and `client`.
  App& start_with_osc() {
    auto s = UdpSocket::bind_loopback(0);
    const std::uint16_t port = s ? s->local_port().value_or(0) : 0;
    tessaline::live::AppConfig args;
    // Assigning an error destroys the probe socket and so releases its port. The App has to bind
    // that same port in start() below, which an open probe would block.
    s = std::unexpected(platform::net::BindError{});
    args.osc_port = port;
    args.home = root();
    App& a = start(args);
    a.drop_rebuild();
    // The preset's name becomes part of each recording's file name, so the tests can expect
    // "Grand_Piano" in it.
    a.sound().set_preset_name("Grand Piano");
    auto c = UdpSocket::bind_loopback(0);
    if (c) client.emplace(std::move(*c));
    return a;
  }
  // A ten-minute file open and its render started, its engine's build held at the gate until
  // the test opens it (deadline 30 s); whether it got there.
  bool render_held_at_build() {
    // Ten minutes of song, so that a render let go later still has plenty to do when it should
    // notice a stop.
    const fs::path song = root() / "long.mid";
    write_song(song, 0.0, 600.0);
    app->load_file(song, false);
    if (!app->file_transport().is_open()) return false;
    std::size_t before = 0;
    {
      // The gate is shut and the count of builds read under one lock, before the render is asked
      // for. Earlier builds are in the count too, so only a value above `before` shows that this
      // render's own build has begun.
      std::lock_guard g(world->lock);
      world->open = false;
      before = world->started;
    }
    app->render_file();
    return app->background_jobs().rendering() && world->wait([&] { return world->started > before; });
  }
  // Ticks until the render's result is taken (deadline 30 s).
  bool render_landed() { return tick_until([&] { return !app->background_jobs().rendering(); }); }

  // "/tl/render" from the client's socket, as the companion program sends it.
  void ask_render(const std::string& midi_path, const std::string& out, std::int32_t id,
                  std::optional<float> rate = std::nullopt, std::optional<float> band = std::nullopt) {
    // The arguments are told apart by position: MIDI path, output path, id, then rate and band
    // level if given. A band level without a rate therefore sends a rate of 0 to keep its place.
    std::vector<tessaline::osc::Arg> args{midi_path, out, id};
    if (rate || band) args.emplace_back(rate.value_or(0.0f));
    if (band) args.emplace_back(*band);
    const auto bytes = tessaline::osc::encode("/tl/render", args);
    // A failed assertion here returns from this helper only. The test goes on and then sees the
    // missing answer as an id of -1.
    ASSERT_TRUE(client->send_to(bytes, {platform::net::kLoopback, app->osc_listener().server()->port()}));
  }
  struct Answer {
    std::int32_t id = -1;
    std::string status, output, text;
  };
  // Ticks until "/tl/rendered" arrives (deadline 30 s); an id of -1 when none did.
  Answer answer() {
    Answer got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Larger than any UDP datagram can be, so no answer is cut short.
    std::vector<std::uint8_t> buf(65536);
    while (std::chrono::steady_clock::now() < deadline) {
      // Each turn ticks the App once and then waits up to 5 ms for a datagram. The tick belongs
      // inside the loop: the App handles requests and results as it is ticked, and waiting on the
      // socket alone would stall both.
      app->tick();
      platform::net::Address from;
      const auto n = client->receive_within(buf, from, 5);
      if (!n) continue;
      std::vector<tessaline::osc::Message> msgs;
      tessaline::osc::element(std::span(buf).first(*n), tessaline::osc::Now{}, msgs);
      for (const auto& m : msgs) {
        // Other messages are passed over. An argument of an unexpected type makes std::get throw,
        // which fails the test instead of giving a half-filled answer.
        if (m.address != "/tl/rendered" || m.args.size() != 4) continue;
        got.id = std::get<std::int32_t>(m.args[0]);
        got.status = std::get<std::string>(m.args[1]);
        got.output = std::get<std::string>(m.args[2]);
        got.text = std::get<std::string>(m.args[3]);
        return got;
      }
    }
    return got;
  }
  // The largest sample magnitude of a WAV, as sox measures it.
  double sox_peak(const fs::path& wav) {
    // With -n sox writes no audio, and its stat effect prints to standard error, which the log
    // includes.
    const std::string out = run(root() / "sox.log", {"sox", wav.string(), "-n", "stat"});
    const auto at = out.find("Maximum amplitude:");
    if (at == std::string::npos) {
      ADD_FAILURE() << out;
      return -1.0;
    }
    // 18 is the length of "Maximum amplitude:". stod skips the blanks after it and stops at the
    // end of the number. The -1.0 returned above for a missing line lies below any real peak.
    return std::stod(out.substr(at + 18));
  }

  // Empty until start_with_osc() binds it. The App's answers come back to this socket's port, so
  // one socket serves for both sending and receiving.
  std::optional<UdpSocket> client;
};

// The file render

TEST_F(RenderAppTest, FileRenderNamesItsFilesInTurnAndTheFlacIsValid) {
  App& a = start_with_osc();
  a.render_file();
  EXPECT_EQ(a.status(), "Open a MIDI file first. Render to audio then writes it as audio with the sound as it is.");
  EXPECT_FALSE(a.background_jobs().rendering());

  const fs::path song = root() / "My Song.mid";
  write_song(song);
  a.load_file(song, false);
  ASSERT_TRUE(a.file_transport().is_open()) << a.status();
  a.render_file();
  ASSERT_TRUE(a.background_jobs().rendering());
  EXPECT_EQ(a.status(), "Rendering the file to audio. Press Render again to stop it.");
  // A shared copy of the counter, taken while the render runs: rendering() is empty once the
  // result has landed, and the final value could not be read through it.
  const auto progress = a.background_jobs().rendering()->progress;
  ASSERT_TRUE(render_landed()) << a.status();
  EXPECT_EQ(progress->load(), 1000u);
  const fs::path first = a.session().recordings_folder() / "My_Song_Grand_Piano_001.flac";
  EXPECT_TRUE(a.status().starts_with("Rendered My_Song_Grand_Piano_001.flac in the recordings folder (0:0"))
      << a.status();
  EXPECT_TRUE(a.status().ends_with(" s.")) << a.status();
  EXPECT_NE(a.status().find("It took "), std::string::npos) << a.status();
  ASSERT_TRUE(a.view().box_as<tessaline::live::NoticeBox>());
  EXPECT_EQ(std::get<tessaline::live::NoticeBox>(*a.view().dialog()).text, a.status());
  EXPECT_EQ(std::get<tessaline::live::NoticeBox>(*a.view().dialog()).path, first);  // the box's Play and Show in folder
  // flac -t decodes the whole file and checks it without writing anything.
  const std::string flac = run(root() / "flac.log", {"flac", "-t", first.string()});
  EXPECT_TRUE(flac.starts_with("rc=0")) << flac;

  // The next number; with a Notice box open, only the status line says it.
  const std::string said = a.status();
  a.render_file();
  ASSERT_TRUE(render_landed());
  EXPECT_TRUE(a.status().starts_with("Rendered My_Song_Grand_Piano_002.flac")) << a.status();
  ASSERT_TRUE(a.view().box_as<tessaline::live::NoticeBox>());
  EXPECT_EQ(std::get<tessaline::live::NoticeBox>(*a.view().dialog()).text, said);
  // _007 there and _001 gone: _008 follows.
  fs::remove(first);
  // Numbers go on from the largest one there, not into gaps: with 002 and 007 present and 001
  // removed, the next is 7 + 1 = 008. A one-byte file is enough to take a number, and it must keep
  // its content.
  std::ofstream(a.session().recordings_folder() / "My_Song_Grand_Piano_007.flac") << "x";
  a.view().close();
  a.render_file();
  ASSERT_TRUE(render_landed());
  EXPECT_TRUE(a.status().starts_with("Rendered My_Song_Grand_Piano_008.flac")) << a.status();
  EXPECT_EQ(slurp(a.session().recordings_folder() / "My_Song_Grand_Piano_007.flac"), "x");
  // The whole folder is compared, so a temporary file left behind would fail the test as well.
  EXPECT_EQ(names_in(a.session().recordings_folder()),
            (std::vector<std::string>{"My_Song_Grand_Piano_002.flac", "My_Song_Grand_Piano_007.flac",
                                      "My_Song_Grand_Piano_008.flac"}));
}

TEST_F(RenderAppTest, AFifoAtTheRendersNameIsRefusedAtOnceAndTheLargestNumberTakenLeadsToTheFirstFree) {
  App& a = start_with_osc();
  const fs::path song = root() / "My Song.mid";
  write_song(song);
  a.load_file(song, false);
  ASSERT_TRUE(a.file_transport().is_open()) << a.status();
  fs::create_directories(a.session().recordings_folder());
  const fs::path fifo = a.session().recordings_folder() / "My_Song_Grand_Piano.flac";
  // Opening a FIFO for writing blocks until somebody reads from it, so a render that simply opened
  // this name would never end. The name has no number, unlike the finished files, and the render
  // must refuse it all the same.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  a.render_file();
  const bool landed = render_landed();
  // A writer left waiting for a reader is let go, so that the App can end.
  const int reader = landed ? -1 : ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  EXPECT_TRUE(landed) << "the render thread waited on the FIFO; the status line says: " << a.status();
  // Opening the reading end without blocking succeeds even with no writer, and it releases a
  // writer stuck in its open. The render can then finish, and the second wait collects its result.
  if (!landed) {
    ASSERT_TRUE(render_landed());
  }
  if (reader >= 0) ::close(reader);
  EXPECT_EQ(a.status(), "The render failed: My_Song_Grand_Piano.flac in the recordings folder is not a file.");
  // symlink_status looks at the name itself, so this shows that the FIFO was neither replaced nor
  // removed.
  EXPECT_EQ(fs::symlink_status(fifo).type(), fs::file_type::fifo);
  fs::remove(fifo);

  // Nothing comes after the largest number: the first free one is taken.
  std::ofstream(a.session().recordings_folder() / "My_Song_Grand_Piano_4294967295.flac") << "x";
  std::ofstream(a.session().recordings_folder() / "My_Song_Grand_Piano_001.flac") << "y";
  // 4294967295 is the largest 32-bit unsigned value, and one more would wrap round to 0. With 001
  // taken as well, the first free number is 002, and once that is written, 003.
  for (const char* next : {"My_Song_Grand_Piano_002.flac", "My_Song_Grand_Piano_003.flac"}) {
    a.view().close();
    a.render_file();
    ASSERT_TRUE(render_landed());
    EXPECT_TRUE(a.status().starts_with(fmt::format("Rendered {} in the recordings folder", next))) << a.status();
  }
  EXPECT_EQ(slurp(a.session().recordings_folder() / "My_Song_Grand_Piano_4294967295.flac"), "x");
  EXPECT_EQ(slurp(a.session().recordings_folder() / "My_Song_Grand_Piano_001.flac"), "y");
}

TEST_F(RenderAppTest, RenderPressedAgainStopsItAndWritesNothing) {
  App& a = start_with_osc();
  ASSERT_TRUE(render_held_at_build());
  // The same call starts a render or, while one runs, asks it to stop. It only sets the flag: the
  // render still counts as running until its thread has answered, and that thread is held at the
  // gate.
  a.render_file();
  EXPECT_EQ(a.status(), "Stopping the render.");
  ASSERT_TRUE(a.background_jobs().rendering());
  EXPECT_TRUE(a.background_jobs().rendering()->stop->load());
  world->open_gate();
  ASSERT_TRUE(render_landed());
  EXPECT_EQ(a.status(), "The render was stopped. Nothing was written.");
  // A stop the user asked for is told in the status line alone, with no box to close.
  EXPECT_FALSE(a.view().dialog());
  EXPECT_EQ(names_in(a.session().recordings_folder()), std::vector<std::string>{});
}

TEST_F(RenderAppTest, TheAppEndingStopsItsRender) {
  App& a = start_with_osc();
  const fs::path folder = a.session().recordings_folder();
  ASSERT_TRUE(render_held_at_build());
  // Sharing ownership of the flag keeps it readable after the App is gone, and its use count then
  // tells when the render thread has let go of its own copy.
  const auto stop = a.background_jobs().rendering()->stop;
  // The gate is still shut here, so the App's end must not wait for the file render's thread: it
  // would wait for a gate that opens only afterwards. A part for the companion program is
  // different, and the end does wait for that one.
  app.reset();
  EXPECT_TRUE(stop->load());
  world->open_gate();
  // The thread, let go, stops at its first block: its copy of the flag is the last one left.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (stop.use_count() > 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(stop.use_count(), 1) << "the render thread did not end";
  EXPECT_EQ(names_in(folder), std::vector<std::string>{});
}

TEST_F(RenderAppTest, TheMessageNamesTheLayersHeardAndThoseLeftOut) {
  // The slots are A to D in order, and {} means false for all four. The number of layers is named
  // only when more than one is heard: with A to D used and B and D muted, the text is "2 layers,
  // without B and D", but with only B left of A and B it is just "without A".
  struct Case {
    std::array<bool, 4> used, mute, solo;
    std::string layers;  // what follows the length in the message, before ", faded out" or the end
  };
  const std::vector<Case> cases = {
      {{true, false, false, false}, {}, {}, ""},
      {{true, true, false, false}, {true, false, false, false}, {}, ", without A (muted or not soloed)"},
      {{true, true, false, false}, {}, {true, false, false, false}, ", without B (muted or not soloed)"},
      {{true, true, true, false}, {}, {}, ", 3 layers"},
      {{true, true, true, true}, {false, true, false, true}, {}, ", 2 layers, without B and D (muted or not soloed)"},
  };
  App& a = start_with_osc();
  const fs::path song = root() / "s.mid";
  write_song(song);
  a.load_file(song, false);
  ASSERT_TRUE(a.file_transport().is_open()) << a.status();
  for (const Case& c : cases) {
    sorvane_test::use_slots(a.layers(), c.used);
    sorvane_test::mute_slots(a.layers(), c.mute);
    sorvane_test::solo_slots(a.layers(), c.solo);
    a.layers().choose_room(0);
    a.render_file();
    ASSERT_TRUE(render_landed());
    const std::string& s = a.status();
    const std::string length = " in the recordings folder (0:00.6";
    const auto at = s.find(length);
    ASSERT_NE(at, std::string::npos) << s;
    const auto from = at + length.size();
    // The faded form is looked for first. Searching for "). " alone would also match a faded
    // message and take ", faded out" into the layers' text.
    const auto faded = s.find(", faded out).", from);
    const auto end = faded != std::string::npos ? faded : s.find("). ", from);
    ASSERT_NE(end, std::string::npos) << s;
    EXPECT_EQ(s.substr(from, end - from), c.layers) << s;
  }
  // Every layer muted: nothing starts.
  sorvane_test::mute_slots(a.layers(), {true, true, true, true});
  sorvane_test::solo_slots(a.layers(), {});
  a.render_file();
  EXPECT_EQ(a.status(), "Nothing is heard: every layer is muted, so there's nothing to render.");
  EXPECT_FALSE(a.background_jobs().rendering());
}

TEST_F(RenderAppTest, FailedFileRendersSayWhyAndWriteNothing) {
  App& a = start_with_osc();
  const fs::path song = root() / "s.mid";
  write_song(song);
  a.load_file(song, false);
  ASSERT_TRUE(a.file_transport().is_open()) << a.status();
  {
    std::lock_guard g(world->lock);
    world->build_error = "no engine today.";
  }
  a.render_file();
  ASSERT_TRUE(render_landed());
  EXPECT_EQ(a.status(), "The render failed: no engine today.");

  // Two hours from one short file, on a machine of 1 GB: refused before any engine is built.
  {
    std::lock_guard g(world->lock);
    world->build_error.reset();
  }
  // The song is rewritten after it was loaded and is not loaded again. The render reads the file
  // at its path anew, so it sees the new length, and further down it sees that the file is gone.
  write_song(song, 0.1, 0.6, 7000.0);
  sorvane_test::stand_in(a, [&](tessaline::live::Services& services) {
    services.physical_memory = [] { return std::optional<std::uint64_t>(1'000'000'000); };
  });
  const std::size_t builds = world->started;
  a.render_file();
  ASSERT_TRUE(render_landed());
  EXPECT_TRUE(
      a.status().starts_with("The render failed: this render would need about 2.7 GB of memory, more than "
                             "half of this machine's 1.0 GB"))
      << a.status();
  // An unchanged count shows that the length was weighed against the memory before any engine was
  // made.
  EXPECT_EQ(world->started, builds);

  // The file gone since it was opened.
  fs::remove(song);
  a.render_file();
  ASSERT_TRUE(render_landed());
  EXPECT_TRUE(a.status().starts_with("The render failed: ")) << a.status();
  EXPECT_EQ(names_in(a.session().recordings_folder()), std::vector<std::string>{});
}

TEST_F(RenderAppTest, AHeldEndingFadesAfterEightSecondsOrRingsOnForTwoMinutes) {
  App& a = start_with_osc();
  const fs::path song = root() / "held.mid";
  // A note that is never let go: the stand-in engine sounds to the end of the tail.
  const std::vector<midi::TakeEvent> ev{{0.1, 0, midi::NoteOn{60, 100}}};
  const auto bytes = midi::to_smf(ev);
  std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  a.load_file(song, false);
  ASSERT_TRUE(a.file_transport().is_open()) << a.status();
  // The tail is counted from the last event at 0.1 s: 0.1 + 8 gives 0:08.1, and 0.1 + 120 gives
  // 2:00.1. The note still sounds at either limit, so both endings are faded out.
  for (const auto& [ending, length] : {std::pair{0, "(0:08.1, faded out)"}, std::pair{1, "(2:00.1, faded out)"}}) {
    a.output().set_file_ending(static_cast<std::uint8_t>(ending));
    a.render_file();
    ASSERT_TRUE(render_landed());
    EXPECT_NE(a.status().find(length), std::string::npos) << a.status();
  }
}

TEST_F(RenderAppTest, ARenderThreadGoneWithoutAnAnswerFailed) {
  App& a = start_with_osc();
  {
    // The sender is destroyed at the end of this block without having sent anything, just as when
    // a render thread dies. The tick below must take the closed channel for a failure and not wait
    // on.
    auto [sender, receiver] = tessaline_core::util::channel<
        std::expected<std::pair<std::string, fs::path>, std::string>>();
    a.background_jobs().begin_render(std::move(receiver));
  }
  a.tick();
  EXPECT_EQ(a.status(), "The render failed.");
  EXPECT_FALSE(a.background_jobs().rendering());
  EXPECT_FALSE(a.view().dialog());
}

// Parts for the companion program

TEST_F(RenderAppTest, APartIsWrittenAsFloatWavAtTheRateAskedAndAnswered) {
  App& a = start_with_osc();
  ASSERT_TRUE(a.osc_listener().server());
  const fs::path folder = root() / "parts";
  fs::create_directories(folder);
  const fs::path song = folder / "bass.mid";
  write_song(song);
  // The ending is in capitals on purpose: the check for .wav has to ignore case, and the answer
  // has to give the path back exactly as it was sent.
  const fs::path out = folder / "bass.WAV";

  ask_render(song.string(), out.string(), 7);
  const Answer got = answer();
  EXPECT_EQ(got.id, 7);
  EXPECT_EQ(got.status, "done") << got.text;
  EXPECT_EQ(got.output, out.string());
  EXPECT_TRUE(got.text.ends_with(" s, 1 layer")) << got.text;
  EXPECT_EQ(a.status(), "Rendering bass.mid for Brindlewick.");
  EXPECT_FALSE(a.background_jobs().part_rendering());
  const std::string info = run(root() / "sox.log", {"sox", "--i", out.string()});
  EXPECT_NE(info.find("Channels       : 2"), std::string::npos) << info;
  EXPECT_NE(info.find("Sample Rate    : 48000"), std::string::npos) << info;
  EXPECT_NE(info.find("32-bit Floating Point PCM"), std::string::npos) << info;
  // Without a band level the samples are as rendered.
  EXPECT_NEAR(sox_peak(out), 0.25, 1e-6);

  // The rate asked, over the file written before (a WAV: it may be replaced).
  ask_render(song.string(), out.string(), 8, 44100.0f);
  const Answer again = answer();
  EXPECT_EQ(again.status, "done") << again.text;
  const std::string info2 = run(root() / "sox.log", {"sox", "--i", out.string()});
  EXPECT_NE(info2.find("Sample Rate    : 44100"), std::string::npos) << info2;
  // Capitals sort before small letters, so bass.WAV comes first. The list also shows that
  // replacing the file left no temporary one beside it.
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"bass.WAV", "bass.mid"}));
}

TEST_F(RenderAppTest, BandLevelsScaleAQuietPartOrLimitItsPeaks) {
  // The bounds sit closely round the expected peak where no limiting is needed. At +12 dB, 0.25 x
  // 10^(12/20) would be about 0.995, far above the ceiling of 0.4466, so the limiter has to work.
  // Its lower bound of 0.40 is loose, but still shows that the part was raised.
  struct Case {
    float band;
    double peak_at_most, peak_at_least;
    bool limited;
  };
  // The stand-in engine plays 0.25 while a note is held.
  const std::vector<Case> cases = {
      {-20.0f, 0.0251, 0.0249, false},  // 0.25 x 10^(-20/20)
      {0.0f, 0.2501, 0.2499, false},
      {12.0f, 0.4466, 0.40, true},  // held at 0.891 x 0.5011872
  };
  start_with_osc();
  const fs::path song = root() / "quiet.mid";
  write_song(song, 0.1, 1.5);
  for (const Case& c : cases) {
    const fs::path out = root() / fmt::format("band{}.wav", c.band);
    ask_render(song.string(), out.string(), 1, 48000.0f, c.band);
    const Answer got = answer();
    ASSERT_EQ(got.status, "done") << got.text;
    EXPECT_NE(got.text.find(fmt::format(", band level {:+.1f} dB, limited ", c.band)), std::string::npos) << got.text;
    // Compares two truths: a part that needed no limiting must report 0.0 dB, and a limited one
    // must report something else.
    EXPECT_EQ(got.text.ends_with("limited 0.0 dB at most"), !c.limited) << got.text;
    const double peak = sox_peak(out);
    EXPECT_LE(peak, c.peak_at_most) << c.band;
    EXPECT_GE(peak, c.peak_at_least) << c.band;
  }
}

TEST_F(RenderAppTest, ASecondRequestWhileOneRendersIsAnsweredBusy) {
  App& a = start_with_osc();
  const fs::path song = root() / "s.mid";
  write_song(song);
  {
    std::lock_guard g(world->lock);
    world->open = false;
  }
  ask_render(song.string(), (root() / "one.wav").string(), 1);
  // The first request must have been taken up before the second is sent, or the second would not
  // meet a render under way.
  ASSERT_TRUE(tick_until([&] { return a.background_jobs().part_rendering(); }));
  ask_render(song.string(), (root() / "two.wav").string(), 2);
  // The gate is still shut, so the first request can't have been answered yet and the only answer
  // due is the refusal of the second.
  const Answer busy = answer();
  EXPECT_EQ(busy.id, 2);
  EXPECT_EQ(busy.status, "busy");
  EXPECT_EQ(busy.text, "Sorvane is rendering another part.");
  world->open_gate();
  const Answer done = answer();
  EXPECT_EQ(done.id, 1);
  EXPECT_EQ(done.status, "done") << done.text;
  EXPECT_TRUE(fs::exists(root() / "one.wav"));
  EXPECT_FALSE(fs::exists(root() / "two.wav"));

  // A and B on, A muted and the room's slot: B is rendered in A's room, and A is counted.
  sorvane_test::use_slots(a.layers(), {true, true, false, false});
  a.layers().choose_room(0);
  sorvane_test::mute_slots(a.layers(), {true, false, false, false});
  ask_render(song.string(), (root() / "room.wav").string(), 4);
  const Answer room = answer();
  EXPECT_EQ(room.status, "done") << room.text;
  EXPECT_TRUE(room.text.ends_with(" s, 2 layers")) << room.text;

  // Every layer muted: refused, nothing started.
  sorvane_test::mute_slots(a.layers(), {true, true, true, true});
  ask_render(song.string(), (root() / "three.wav").string(), 3);
  const Answer muted = answer();
  EXPECT_EQ(muted.status, "error");
  EXPECT_EQ(muted.text, "Nothing is heard in Sorvane: every layer is muted.");
  EXPECT_FALSE(a.background_jobs().part_rendering());
}

TEST_F(RenderAppTest, AnOutputSwappedForAFifoAfterItsCheckIsAnsweredAndTheNextRequestIsNotBusy) {
  start_with_osc();
  const fs::path dir = root() / "swap";
  fs::create_directories(dir);
  const fs::path song = dir / "s.mid";
  write_song(song);
  const fs::path out = dir / "part.wav";
  ask_render(song.string(), out.string(), 1);
  ASSERT_EQ(answer().status, "done");
  const fs::path wav = dir / "kept.wav";
  // This copy is the WAV that the swapper links in again and again, apart from the output itself,
  // which renders replace.
  fs::copy_file(out, wav);
  // One FIFO throughout, so that a writer left waiting on it can be let go through this name.
  const fs::path fifo = dir / "kept.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  // The output turns from a WAV into the FIFO and back many times a millisecond, mostly a WAV so
  // that most requests pass their checks, so that the render's last look and its open fall on
  // different things many times over.
  std::atomic<bool> stop = false;
  std::thread swapper([&] {
    const fs::path a_wav = dir / "swap.wav", a_fifo = dir / "swap.fifo";
    // A busy wait, as a sleep of a few microseconds would last far longer than asked. Holding the
    // WAV for 20 and the FIFO for 5 leaves the name a WAV for about four fifths of the time.
    const auto hold = [](std::chrono::microseconds span) {
      const auto until = std::chrono::steady_clock::now() + span;
      while (std::chrono::steady_clock::now() < until) {
      }
    };
    while (!stop.load()) {
      // A hard link under a spare name is renamed over the output. The rename is atomic, so the
      // output is at each moment either a WAV or the FIFO and never missing. The link is also the
      // same FIFO as kept.fifo, which is why a writer stuck on one name can be freed through the
      // other.
      if (::link(wav.c_str(), a_wav.c_str()) == 0) ::rename(a_wav.c_str(), out.c_str());
      hold(std::chrono::microseconds(20));
      if (::link(fifo.c_str(), a_fifo.c_str()) == 0) ::rename(a_fifo.c_str(), out.c_str());
      hold(std::chrono::microseconds(5));
    }
  });
  std::vector<std::string> unanswered;
  std::size_t refused = 0;
  for (std::int32_t id = 2; id < 400 && unanswered.empty(); ++id) {
    ask_render(song.string(), out.string(), id);
    const Answer got = answer();
    // An id of -1 means that no answer came within the deadline, and another id means an answer to
    // a different request. Either one ends the loop, since later requests would tell nothing new.
    if (got.id != id) {
      unanswered.push_back(got.id < 0 ? fmt::format("request {} got no answer", id)
                                      : fmt::format("request {} got the answer to {}", id, got.id));
      break;
    }
    if (got.status == "error") {
      // Both outcomes are right, depending on what the name stood for when the render looked. What
      // matters is that each request gets its own answer and that a refusal gives this reason.
      ++refused;
      EXPECT_NE(got.text.find("part.wav could not be written: it is not a WAV file"), std::string::npos) << got.text;
    } else {
      EXPECT_EQ(got.status, "done") << got.text;
    }
  }
  stop = true;
  swapper.join();
  // A writer left waiting for a reader is let go, so that the App can end.
  const int reader = unanswered.empty() ? -1 : ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  EXPECT_EQ(unanswered, std::vector<std::string>{}) << "the render thread waited on the FIFO";
  if (reader >= 0) {
    // Ticks the App so that the released render can finish and its late answer is taken off the
    // socket before the request at the end.
    answer();
    ::close(reader);
  }
  // Goes into the test report only. How many requests meet the FIFO depends on timing, so nothing
  // is asserted about the number.
  RecordProperty("refused", static_cast<int>(refused));
  // And the next request is rendered, not "busy".
  fs::remove(out);
  ask_render(song.string(), out.string(), 99);
  const Answer last = answer();
  EXPECT_EQ(last.status, "done") << last.text;
  EXPECT_EQ(fs::symlink_status(fifo).type(), fs::file_type::fifo);
}

TEST_F(RenderAppTest, APartRenderingWhenTheAppEndsIsAnsweredCancelledAndLeavesNoFile) {
  App& a = start_with_osc();
  const fs::path song = root() / "long.mid";
  write_song(song, 0.0, 600.0);
  std::size_t before = 0;
  {
    std::lock_guard g(world->lock);
    world->open = false;
    before = world->started;
  }
  const fs::path out = root() / "part.wav";
  ask_render(song.string(), out.string(), 7);
  ASSERT_TRUE(tick_until([&] { return a.background_jobs().part_rendering(); }));
  // The App having taken the request doesn't mean that its thread has reached the build. Ending
  // the App before that would test a render that had hardly started.
  ASSERT_TRUE(world->wait([&] { return world->started > before; })) << "the render's build never began";
  // The build goes on once the end has asked the render to stop, so the end waits for a render
  // under way.
  std::thread gate([stop = a.background_jobs().part_render_stop(), world = world] {
    // app.reset() below blocks until the render has ended, so the gate has to be opened from
    // another thread. The flag and the world are captured as copies because the App goes away
    // meanwhile. After the deadline the gate opens anyway, so that a flag never set fails the test
    // instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!stop->load() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    world->open_gate();
  });
  app.reset();
  gate.join();
  std::vector<std::uint8_t> buf(65536);
  platform::net::Address from;
  // The App is gone, so nothing is ticked here: the answer was sent while it was ending and waits
  // in the client's socket.
  const auto n = client->receive_within(buf, from, 30000);
  ASSERT_TRUE(n) << "no answer within 30 s";
  std::vector<tessaline::osc::Message> msgs;
  tessaline::osc::element(std::span(buf).first(*n), tessaline::osc::Now{}, msgs);
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].args, (std::vector<tessaline::osc::Arg>{std::int32_t{7}, std::string("cancelled"), out.string(),
                                                           std::string("Sorvane was closed before the part was written.")}));
  // No name ending in .part may remain, so a render cut off halfway has to clean up what it had
  // begun.
  for (const std::string& name : names_in(root())) EXPECT_FALSE(name.ends_with(".part")) << name;
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(RenderAppTest, HostileRenderRequestsChangeNothingWriteNothingAndAreAnsweredError) {
  App& a = start_with_osc();
  const fs::path dir = root() / "place";
  fs::create_directories(dir / "folder.wav");
  const fs::path song = dir / "s.mid";
  write_song(song);
  std::ofstream(dir / "notes.wav") << "my notes, not audio";
  ASSERT_EQ(::mkfifo((dir / "pipe.mid").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir / "pipe.wav").c_str(), 0600), 0);
  // The link points into a folder that doesn't exist. Following it would write outside the folder
  // that was named, and the last check of this test shows that nothing appeared there.
  fs::create_symlink(root() / "elsewhere" / "x.wav", dir / "dangling.wav");
  const fs::path long_song = dir / "long.mid";
  write_song(long_song, 0.1, 0.6, 7000.0);
  const std::vector<std::string> before = names_in(dir);

  struct Case {
    std::string midi, output, says;
  };
  const std::string s = song.string();
  // The order matters: the last case alone passes the checks made before a render starts, and the
  // loop below treats it differently. A new case that is refused at once has to go before it.
  const std::vector<Case> cases = {
      {s, "out.wav", "out.wav could not be written: only an absolute path whose name ends in .wav is written"},
      {s, (dir / "out.txt").string(), "could not be written: only an absolute path whose name ends in .wav"},
      {s, (dir / "notes.wav").string(), "notes.wav could not be written: it is not a WAV file"},
      {s, (dir / "pipe.wav").string(), "pipe.wav could not be written: it is not a WAV file"},
      {s, (dir / "folder.wav").string(), "folder.wav could not be written: it is not a WAV file"},
      {s, (dir / "dangling.wav").string(), "dangling.wav could not be written: it is not a WAV file"},
      {(dir / "pipe.mid").string(), (dir / "out.wav").string(), "the MIDI file could not be read: not a regular file"},
      {(dir / "none.mid").string(), (dir / "out.wav").string(), "the MIDI file could not be read: "},
      {s, (dir / "no" / "such" / "out.wav").string(), "out.wav could not be written: "},
  };
  // A known text in the status line, so that any refused request that changed it would show.
  a.status_line().tell("as it was");
  const std::size_t built = world->started;
  for (const Case& c : cases) {
    ask_render(c.midi, c.output, 5);
    const Answer got = answer();
    EXPECT_EQ(got.status, "error") << c.output;
    EXPECT_NE(got.text.find(c.says), std::string::npos) << got.text << " / wanted " << c.says;
    EXPECT_FALSE(a.background_jobs().part_rendering());
    // `c` is a reference into the vector, so comparing addresses finds the last case. That request
    // does start a render, which changes the status line and builds an engine, and fails only when
    // the file is to be written.
    if (&c != &cases.back()) {
      EXPECT_EQ(a.status(), "as it was") << c.output;
    }
  }
  EXPECT_EQ(a.status(), "Rendering s.mid for Brindlewick.") << "only the missing folder got past the checks";
  EXPECT_EQ(world->started, built + 1) << "only the missing folder got as far as building";

  // Two hours of one short file, the memory figure lowered: refused before any engine is built.
  const std::size_t builds = world->started;
  sorvane_test::stand_in(a, [&](tessaline::live::Services& services) {
    services.physical_memory = [] { return std::optional<std::uint64_t>(1'000'000'000); };
  });
  ask_render(long_song.string(), (dir / "long.wav").string(), 6);
  const Answer big = answer();
  EXPECT_EQ(big.status, "error");
  EXPECT_TRUE(big.text.starts_with("this render would need about 2.7 GB of memory")) << big.text;
  EXPECT_EQ(world->started, builds);

  // The same names as before all the requests: no output, no temporary file and nothing removed,
  // the oversized song's long.wav included.
  EXPECT_EQ(names_in(dir), before);
  EXPECT_EQ(slurp(dir / "notes.wav"), "my notes, not audio");
  EXPECT_EQ(names_in(dir / "folder.wav"), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(root() / "elsewhere"));
}

}  // namespace
