// The play command as a real process: refusals before any device opens, the silent output,
// signals, and real JACK and PulseAudio servers with their tools capturing what it plays.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/udp.hpp"
#include "tests/live/jack_wedge.hpp"
#include "tests/live/live_fixture.hpp"
#include "tests/support/xrun_span.hpp"

namespace {

using live_test::Ending;
using live_test::LiveTest;
using sorvane_test::Child;
using sorvane_test::JackServer;
using sorvane_test::XrunSpan;
namespace midi = tessaline_core::midi;

// A trumpet with nothing random in its attacks, and no room: its onsets mark the notes.
const std::vector<std::string> kWind = {"-p", "Trumpet", "--set", "reverb_amount=0", "--set", "wind_breath=0",
                                        "--set", "wind_intonation=0", "--set", "wind_timing=0", "--set", "wind_vibrato=0"};

// The left channel of interleaved stereo samples.
std::vector<float> left_of(const std::vector<float>& both) {
  std::vector<float> left(both.size() / 2);
  for (std::size_t i = 0; i < left.size(); ++i) left[i] = both[2 * i];
  return left;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(LiveTest, PlayWithoutASourceSaysWhatToGive) {
  const auto r = run({"play"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "error: give a MIDI file to play, or --midi-in PORT (see --list), or --osc-in PORT\n");
}

TEST_F(LiveTest, BadNumbersAreRefusedBeforeAnyDeviceOpens) {
  const std::string f = taps("a.mid", {0.0});
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{"--delay=-0.1"}, "--delay must be a number of seconds from 0 to 2, not -0.1"},
      {{"--delay", "2.5"}, "--delay must be a number of seconds from 0 to 2, not 2.5"},
      {{"--delay", "nan"}, "--delay must be a number of seconds from 0 to 2, not NaN"},
      {{"--duration", "inf"}, "--duration must be a finite number of seconds, not inf"},
      {{"--volume", "-inf"}, "--volume must be a finite number of dB, not -inf"},
      {{"--volume", "1e300"}, "--volume must be a finite number of dB, not inf"},
  };
  for (const auto& c : cases) {
    const auto r = run(std::vector<std::string>{"play", f} + c.args + kWind);
    EXPECT_EQ(r.status, 2) << c.says;
    EXPECT_EQ(r.err, std::string("error: ") + c.says + "\n");
  }
}

TEST_F(LiveTest, OscOnAPortInUseIsRefused) {
  auto taken = platform::net::UdpSocket::bind_loopback(0);
  ASSERT_TRUE(taken);
  const std::string port = std::to_string(*taken->local_port());
  const auto r = run(std::vector<std::string>{"play", "--osc-in", port, "--silent"} + kWind);
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.err.ends_with("error: OSC: port " + port + " is in use by another program\n")) << r.err;
}

TEST_F(LiveTest, PlayListensForOscAndCountsWhatCame) {
  const pid_t pid = spawn(std::vector<std::string>{"play", "--osc-in", "0", "--silent", "--duration", "3"} + kWind);
  // The port the system chose, as the command reports it.
  std::uint16_t port = 0;
  for (int i = 0; i < 400 && port == 0; ++i) {
    const std::string err = cli_test::slurp(root() / ".stderr");
    const auto at = err.find("listening for OSC on 127.0.0.1:");
    if (at != std::string::npos && err.find('\n', at) != std::string::npos) port = static_cast<std::uint16_t>(std::stoi(err.substr(at + 31)));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(port, 0) << cli_test::slurp(root() / ".stderr");
  for (const auto& m : {std::vector<std::string>{"/tl/note_on", "ii", "60", "100"}, {"/tl/note_off", "i", "60"},
                        {"/tl/what", "i", "1"}}) {
    std::vector<std::string> argv{"oscsend", "127.0.0.1", std::to_string(port)};
    argv.insert(argv.end(), m.begin(), m.end());
    Child send(argv, {}, root() / "oscsend.log");
    EXPECT_EQ(send.wait(), 0);
  }
  const auto r = finish(pid);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("OSC messages 2 (ignored 1)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\ndone: 3.0s played"), std::string::npos) << r.err;
}

TEST_F(LiveTest, TheListNamesNoPortsWhenThereAreNone) {
  extra_env = {"JACK_DEFAULT_SERVER=" + sorvane_test::unique_name("none")};
  const auto r = run({"play", "--list", "a.mid"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "MIDI inputs:\n");
}

TEST_F(LiveTest, WithoutASoundCardPlaySaysSo) {
  // No JACK server of that name, no PulseAudio at that socket, and this machine has no card.
  extra_env = {"JACK_DEFAULT_SERVER=" + sorvane_test::unique_name("none"),
               "PULSE_SERVER=unix:" + (root() / "no-pulse").string()};
  const std::string f = taps("a.mid", {0.0});
  struct Case {
    const char* option;
    const char* says;
  };
  for (const Case c : {Case{"--duration=1", "error: no audio output device\n"},
                       Case{"--exclusive", "error: no audio output device for exclusive use (no ALSA hw: device)\n"}}) {
    const auto r = run(std::vector<std::string>{"play", f, c.option} + kWind);
    EXPECT_EQ(r.status, 2) << c.option;
    EXPECT_EQ(r.err, c.says) << c.option;
  }
}

TEST_F(LiveTest, SilentPlayEndsOnceTheFilesSoundHasDied) {
  const std::string f = taps("a.mid", {0.2, 0.6});
  const auto r = run(std::vector<std::string>{"play", f, "--silent"} + kWind);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("; output silent output at 48000 Hz; delay 0.02s\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("voices"), std::string::npos);
  EXPECT_NE(r.err.find("\ndone: "), std::string::npos);
  EXPECT_NE(r.err.find("underruns 0, late events 0\n"), std::string::npos) << r.err;
  const auto done = r.err.find("\ndone: ");
  ASSERT_NE(done, std::string::npos);
  const double played = std::stod(r.err.substr(done + 7));
  EXPECT_GT(played, 2.5) << "the last note, its release and 2 s of quiet";
  EXPECT_LT(played, 10.0) << "it ended by itself once quiet";
}

TEST_F(LiveTest, ADurationEndsPlayWhileTheFileGoesOn) {
  const std::string f = taps("long.mid", {0.0, 5.0, 10.0, 20.0});
  // Kept to its end, not to the next status line: a duration under a second is kept too. The
  // silent output's clock runs on while a loaded machine keeps the watching thread waiting, so
  // what was played is at least the duration and short of the next status line's whole second.
  struct Case {
    const char* duration;
    double at_least;  // as the done line rounds it
    double before;
  };
  for (const Case c : {Case{"1.5", 1.5, 2.0}, Case{"0.3", 0.3, 1.0}, Case{"0", 0.0, 1.0}, Case{"0.04", 0.0, 1.0}}) {
    const auto r = run(std::vector<std::string>{"play", f, "--silent", "--duration", c.duration} + kWind);
    EXPECT_EQ(r.status, 0) << r.err;
    const auto done = r.err.find("\ndone: ");
    ASSERT_NE(done, std::string::npos) << c.duration << r.err;
    const double played = std::strtod(r.err.c_str() + done + 7, nullptr);
    EXPECT_NE(r.err.find("s played", done), std::string::npos) << c.duration << r.err;
    EXPECT_GE(played, c.at_least) << c.duration << r.err;
    EXPECT_LT(played, c.before) << c.duration << r.err;
  }
}

TEST_F(LiveTest, ASignalEndsPlayWithItsDoneLine) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    const std::string f = taps("long.mid", {0.0, 30.0});
    // Once it says it plays, however long a loaded machine takes to start it: in its own
    // standard error, not in the one the last round left.
    std::filesystem::remove(root() / ".stderr");
    const pid_t pid = spawn(std::vector<std::string>{"play", f, "--silent"} + kWind);
    const auto playing = [&] { return cli_test::slurp(root() / ".stderr").find("; output silent output at ") != std::string::npos; };
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!playing() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(playing()) << sig << ": not playing after 60 s: " << cli_test::slurp(root() / ".stderr");
    ::kill(pid, sig);
    const auto r = finish(pid);
    EXPECT_EQ(r.status, 0) << sig << r.err;
    EXPECT_NE(r.err.find("\ndone: "), std::string::npos) << sig << r.err;
  }
}

TEST_F(LiveTest, AFileThroughJackSoundsAtItsFrames) {
  JackServer jack(root());
  ASSERT_TRUE(jack.ready()) << jack.log();
  extra_env = jack.env();
  extra_env.push_back("TESSALINE_NO_REALTIME=1");
  const std::string f = taps("taps.mid", {1.0, 2.0, 2.5, 3.25});
  std::vector<std::size_t> on;
  const XrunSpan span(jack);
  const auto r = captured(jack, std::vector<std::string>{"play", f, "--duration", "6"} + kWind, 5, on);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("; output system (JACK) at 48000 Hz"), std::string::npos) << r.err;
  ASSERT_EQ(on.size(), 4u) << r.err << "\nxruns " << span.count();
  // An underrun pads silence between the notes, a capture overrun or a dropped cycle loses a
  // period (all on a loaded machine); then only their count holds.
  if (r.err.find("underruns 0,") == std::string::npos || r.err.find("capture overruns") != std::string::npos) {
    std::fprintf(stderr, "underruns or capture overruns on this run: the spacing is not checked\n");
    return;
  }
  if (!span.steady("the notes' spacing")) return;
  // Wherever the capture began, the notes lie as far apart as in the file: to the frame in the
  // renderer (its own tests). Here the file is fed by the wall clock, and the dummy driver's
  // cycles bunch up when the machine is busy (10 ms was seen under a parallel test run), so this
  // asks for each note in its place within 25 ms.
  const long want[] = {48000, 24000, 36000};
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(static_cast<long>(on[i + 1] - on[i]), want[i], 1200) << i;
}

// Sixteen notes 0.3 s apart played live through JACK land where the offline render puts
// them: each onset, counted from the first, within a millisecond of the render's. The file is
// handed over ahead of its time, so no event reaches the sound thread after its block, however
// the feeder is scheduled; the capture is of whole periods, so it keeps the stream's spacing.
TEST_F(LiveTest, AFilePlayedLiveKeepsTheOfflineRendersOnsets) {
  std::vector<double> times;
  for (int i = 0; i < 16; ++i) times.push_back(0.5 + 0.3 * i);
  const std::string f = taps("beats.mid", times);
  const auto offline = run(std::vector<std::string>{"render", f, "-o", "offline.wav"} + kWind);
  ASSERT_EQ(offline.status, 0) << offline.err;
  // On the envelope (the mean magnitude over the last 256 frames, longer than the note's
  // period), so that nothing jumps by a whole cycle of the waveform; live is louder (the volume),
  // so the threshold is the same share of each envelope's own peak. The releases run into the
  // next note: the quiet before one is shorter than the fixture's.
  auto envelope_of = [](const std::vector<float>& x) {
    std::vector<float> e(x.size());
    double sum = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      sum += std::fabs(x[i]) - (i >= 256 ? std::fabs(x[i - 256]) : 0.0f);
      e[i] = static_cast<float>(sum / 256.0);
    }
    return e;
  };
  auto notes_in = [](const std::vector<float>& envelope) {
    float peak = 0.0f;
    for (float v : envelope) peak = std::max(peak, v);
    return onsets(envelope, 0.3f * peak, 2400);
  };
  const auto offline_envelope = envelope_of(left_of(sox_f32("offline.wav")));
  const auto want = notes_in(offline_envelope);
  ASSERT_EQ(want.size(), times.size());
  // Each live note is placed against the same offline note by the lag that best lines up their
  // envelopes over the first 50 ms (normalised cross-correlation): the threshold crossings alone
  // move where an attack's level differs a little.
  auto same_spacing = [&](const std::vector<float>& live_samples, const char* where) {
    const auto live = envelope_of(live_samples);
    const auto on = notes_in(live);
    ASSERT_EQ(on.size(), want.size()) << where;
    auto at = [](const std::vector<float>& v, long i) {
      return i >= 0 && i < static_cast<long>(v.size()) ? static_cast<double>(v[static_cast<std::size_t>(i)]) : 0.0;
    };
    std::vector<long> place;  // each live note's frame minus the offline note's
    for (std::size_t n = 0; n < want.size(); ++n) {
      long best_lag = 0;
      double best = -1.0;
      for (long lag = -480; lag <= 480; ++lag) {
        double cross = 0.0, energy = 0.0;
        for (long k = -240; k < 2400; ++k) {
          const double b = at(live, static_cast<long>(on[n]) + lag + k);
          cross += at(offline_envelope, static_cast<long>(want[n]) + k) * b;
          energy += b * b;
        }
        const double score = energy > 0.0 ? cross / std::sqrt(energy) : 0.0;
        if (score > best) {
          best = score;
          best_lag = lag;
        }
      }
      place.push_back(static_cast<long>(on[n]) + best_lag - static_cast<long>(want[n]));
    }
    for (std::size_t n = 1; n < want.size(); ++n) {
      EXPECT_LE(std::abs(place[n] - place[0]), 48) << where << ", note " << n << " lies " << place[n] - place[0]
                                                    << " frames from where the offline render puts it";
    }
  };

  JackServer jack(root());
  ASSERT_TRUE(jack.ready()) << jack.log();
  extra_env = jack.env();
  extra_env.push_back("TESSALINE_NO_REALTIME=1");
  extra_env.push_back("TESSALINE_TAP_WAV=" + (root() / "tap.wav").string());
  std::vector<std::size_t> on;
  const XrunSpan span(jack);
  const auto r = captured(jack, std::vector<std::string>{"play", f, "--duration", "6.5"} + kWind, 6, on);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("late events 0\n"), std::string::npos) << "every event reached its block in time\n" << r.err;
  // An underrun pads silence into the stream: then the spacing says nothing about the feeding.
  if (r.err.find("underruns 0,") == std::string::npos) {
    std::fprintf(stderr, "underruns on this run: the spacing is not checked\n");
    return;
  }
  // What the device was given, frame for frame, whatever the server did with it.
  same_spacing(left_of(sox_f32("tap.wav")), "given to JACK");
  // A capture overrun, or a cycle the server gave up on (an xrun: a client late on a loaded
  // machine, neither the server nor the tests being real-time), drops a period from the capture.
  if (r.err.find("capture overruns") != std::string::npos) {
    std::fprintf(stderr, "capture overruns on this run: the capture's spacing is not checked\n");
    return;
  }
  if (!span.steady("the capture's spacing")) return;
  same_spacing(sox_f32("out.wav"), "captured");
}

TEST_F(LiveTest, TheTapFileHoldsWhatTheDeviceWasGivenWithTrueSizes) {
  JackServer jack(root());
  ASSERT_TRUE(jack.ready()) << jack.log();
  extra_env = jack.env();
  extra_env.push_back("TESSALINE_NO_REALTIME=1");
  extra_env.push_back("TESSALINE_TAP_WAV=" + (root() / "tap.wav").string());
  const std::string f = taps("taps.mid", {0.3, 0.8});
  const auto r = run(std::vector<std::string>{"play", f, "--duration", "2"} + kWind);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string bytes = cli_test::slurp(root() / "tap.wav");
  ASSERT_GT(bytes.size(), 68u + 8 * 48000) << "two seconds and more of stereo floats";
  std::uint32_t riff = 0, data = 0;
  std::memcpy(&riff, bytes.data() + 4, 4);
  std::memcpy(&data, bytes.data() + 64, 4);
  EXPECT_EQ(data, bytes.size() - 68);
  EXPECT_EQ(data % 8, 0u);
  EXPECT_EQ(riff, data + 60);
  EXPECT_EQ(onsets(sox_f32("tap.wav")).size(), 2u) << "both notes are in it";
}

TEST_F(LiveTest, JackMidiInputSoundsOncePerLoop) {
  JackServer jack(root());
  ASSERT_TRUE(jack.ready()) << jack.log();
  extra_env = jack.env();
  extra_env.push_back("TESSALINE_NO_REALTIME=1");
  // A one-second loop with a short note at its start.
  Child seq({"jack_midiseq", "loop", "48000", "0", "64", "4800"}, jack.env(), root() / "midiseq.log");
  ASSERT_TRUE(port_appears(jack, "loop:out"));
  std::vector<std::size_t> on;
  const XrunSpan span(jack);
  const auto r = captured(jack, std::vector<std::string>{"play", "--midi-in", "LOOP", "--duration", "6"} + kWind, 4, on);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("listening on MIDI input 'loop:out'"), std::string::npos) << r.err;
  ASSERT_GE(on.size(), 3u) << r.err << "\nxruns " << span.count();
  if (r.err.find("underruns 0,") == std::string::npos || r.err.find("capture overruns") != std::string::npos) {
    std::fprintf(stderr, "underruns or capture overruns on this run: the spacing is not checked\n");
    return;
  }
  if (!span.steady("the loop notes' spacing")) return;
  for (std::size_t i = 1; i < on.size(); ++i) {
    const auto d = static_cast<long>(on[i] - on[i - 1]);
    // A live message is stamped with the play position interpolated from the last callback. On an
    // idle machine that is within a period; on a loaded one the dummy driver's cycles bunch up
    // (tens of milliseconds were seen), so this only asks for every loop's note, in its place.
    EXPECT_LE(std::abs(d - 48000), 4800) << d;
  }
}

// The status line, then the one line that says why, and nothing else.
void expect_one_line_naming(const Ending& e, const std::string& cause) {
  const auto last = e.err.rfind("\n", e.err.size() - 2);
  ASSERT_NE(last, std::string::npos) << e.err;
  const std::string line = e.err.substr(last + 1);
  EXPECT_TRUE(line.starts_with("error: the sound output was lost after ")) << e.err;
  EXPECT_NE(line.find(": " + cause), std::string::npos) << e.err;
  EXPECT_EQ(e.err.find("done:"), std::string::npos) << e.err;
  EXPECT_EQ(e.err.find("audio error"), std::string::npos) << e.err;
  EXPECT_EQ(e.err.find("RtApiJack"), std::string::npos) << e.err;
}

TEST_F(LiveTest, AJackServerThatDiesEndsPlayWithOneLineNamingIt) {
  JackServer jack(root());
  ASSERT_TRUE(jack.ready()) << jack.log();
  const std::optional<pid_t> pid = playing_long_song(jack, kWind);
  ASSERT_TRUE(pid) << "it never played: " << cli_test::slurp(root() / ".stderr");
  const auto killed = std::chrono::steady_clock::now();
  jack.kill();
  // The line names the server's end, not the silence that would follow it: the time it took is
  // only bounded against a hang.
  const Ending e = ending(*pid, killed, 30.0);
  ASSERT_TRUE(e.status) << "still playing 30 s after the server died: " << e.err;
  EXPECT_EQ(*e.status, 2) << e.err;
  expect_one_line_naming(e, "the JACK server stopped");
}

TEST_F(LiveTest, AJackServerThatStopsAnsweringDuringPlayEndsItWithOneLine) {
  JackServer jack(root());
  ASSERT_TRUE(jack.ready()) << jack.log();
  const std::optional<pid_t> pid = playing_long_song(jack, kWind);
  ASSERT_TRUE(pid) << "it never played: " << cli_test::slurp(root() / ".stderr");
  // Closing our client, and every reopening, now waits on a server that never answers.
  jack.freeze();
  // A second without a call before the output counts as lost, then the grace of 1.2 s: ten
  // times that before it counts as hung.
  const Ending e = ending(*pid, std::chrono::steady_clock::now(), 30.0);
  // Not thawed and stopped: such a server took 20 s to stop over the client left half closed.
  jack.kill();
  ASSERT_TRUE(e.status) << "still playing 30 s after the server stopped answering: " << e.err;
  EXPECT_EQ(*e.status, 2) << e.err;
  expect_one_line_naming(e, "the sound device stopped asking for sound");
}

TEST_F(LiveTest, AJackServerThatDoesNotAnswerHoldsPlayOnlyAMoment) {
  JackServer jack(root());
  ASSERT_TRUE(jack.ready()) << jack.log();
  extra_env = jack.env();
  extra_env.push_back("PULSE_SERVER=unix:" + (root() / "no-pulse").string());
  const std::string f = taps("a.mid", {0.0});
  jack.freeze();
  // The probe's deadline (8 s) and the program's start; ten times that before it counts as hung.
  const auto t0 = std::chrono::steady_clock::now();
  const Ending e = ending(spawn(std::vector<std::string>{"play", f, "--duration", "1"} + kWind), t0, 90.0);
  jack.thaw();
  ASSERT_TRUE(e.status) << "still waiting for the server after 90 s: " << e.err;
  EXPECT_EQ(*e.status, 2) << e.err;
  EXPECT_EQ(e.err, "error: no audio output device (a JACK server takes connections but does not answer)\n")
      << "after " << e.took << " s";
}

// A server that answers the probe and then stops answering, at the device listing (RtAudio's
// own client) or at our output's opening: play ends at the deadline with one line naming the
// server, instead of waiting inside the JACK library for good.
TEST_F(LiveTest, AJackServerThatStopsAnsweringAfterTheProbeEndsPlayAtTheDeadline) {
  const std::string f = taps("a.mid", {0.0});
  for (const char* step : {"RtApiJackCount", "tessaline"}) {
    JackServer jack(root());
    ASSERT_TRUE(jack.ready()) << jack.log();
    live_test::JackWedge wedge(jack, {step});
    ASSERT_TRUE(wedge.ready()) << "no relay in place of the server's socket";
    extra_env = jack.env();
    extra_env.push_back("PULSE_SERVER=unix:" + (root() / "no-pulse").string());
    extra_env.push_back("TESSALINE_NO_REALTIME=1");
    // The deadline (8 s) and the program's start; ten times that before it counts as hung.
    const auto t0 = std::chrono::steady_clock::now();
    const Ending e = ending(spawn(std::vector<std::string>{"play", f, "--duration", "1"} + kWind), t0, 90.0);
    ASSERT_TRUE(e.status) << step << ": still waiting for the server after 90 s; its clients:\n" << wedge.seen() << e.err;
    EXPECT_EQ(*e.status, 2) << step << "\n" << wedge.seen() << e.err;
    EXPECT_EQ(e.err, "error: the JACK server \"" + jack.name() +
                         "\" did not answer within 8 s (restart it, or stop it so that sound goes to PulseAudio or ALSA)\n")
        << step << ", its clients:\n" << wedge.seen();
    EXPECT_NE(wedge.seen().find(std::string(step) + " (wedged)"), std::string::npos) << step << "\n" << wedge.seen();
  }
}

// Play ends by itself while the server, still cycling, answers no request: closing the output
// waits no longer than the deadline, and the program leaves with its done line.
TEST_F(LiveTest, PlayEndingOnAJackServerThatStoppedAnsweringLeavesAtTheDeadline) {
  // Asynchronous: the client left active in it when the program goes is dropped at the next
  // cycle, where a synchronous server waits its timeout for it before it can stop.
  JackServer jack(root(), 128, JackServer::Mode::Asynchronous);
  ASSERT_TRUE(jack.ready()) << jack.log();
  live_test::JackWedge wedge(jack, {});
  ASSERT_TRUE(wedge.ready()) << "no relay in place of the server's socket";
  const std::optional<pid_t> pid = playing_long_song(jack, kWind + std::vector<std::string>{"--duration", "3"});
  ASSERT_TRUE(pid) << "it never played: " << cli_test::slurp(root() / ".stderr") << wedge.seen();
  const auto wedged = std::chrono::steady_clock::now();
  wedge.wedge("tessaline");
  // What was left to play (under 3 s) and the deadline (8 s); ten times that before it counts
  // as hung.
  const Ending e = ending(*pid, wedged, 110.0);
  ASSERT_TRUE(e.status) << "still closing its output 110 s after the server stopped answering: " << e.err;
  EXPECT_EQ(*e.status, 0) << e.err;
  EXPECT_NE(e.err.find("\ndone: 3.0s played"), std::string::npos) << "after " << e.took << " s: " << e.err;
}

TEST_F(LiveTest, TheJackServersXrunsAreCountedAsUnderruns) {
  // Asynchronous: this server gives up on a late client and says so to every client.
  JackServer jack(root(), 128, JackServer::Mode::Asynchronous);
  ASSERT_TRUE(jack.ready()) << jack.log();
  extra_env = jack.env();
  extra_env.push_back("TESSALINE_NO_REALTIME=1");
  const std::string f = taps("a.mid", {0.2});
  const pid_t pid = spawn(std::vector<std::string>{"play", f, "--duration", "4"} + kWind);
  // On this server, late on every cycle, a jack_lsp polled beside the program has hung for its
  // whole minute.
  if (!output_opened()) {
    // Ended here: a client stuck inside the JACK library holds the library's locks, which every
    // later client of this machine would wait on.
    ::kill(pid, SIGKILL);
    (void)finish(pid);
    FAIL() << "no JACK output opened within " << kPortWait << " s: " << cli_test::slurp(root() / ".stderr");
  }
  const XrunSpan span(jack);
  {
    // A client that stalls in its process callback: the server's cycle runs late.
    Child stall({"jack_zombie"}, jack.env(), root() / "zombie.log");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (span.count() == 0 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Waited for with a deadline (then ended): a play stuck in the JACK library holds it for
  // every later client of this machine.
  const Ending r = ending(pid, std::chrono::steady_clock::now());
  ASSERT_TRUE(r.status) << "still running 10 s after the stalling client went: " << r.err;
  EXPECT_EQ(*r.status, 0) << r.err;
  ASSERT_GT(span.count(), 0u) << "the stalling client made no xrun: " << jack.log();
  const auto done = r.err.find("\ndone: ");
  ASSERT_NE(done, std::string::npos) << r.err;
  const auto at = r.err.find("underruns ", done);
  ASSERT_NE(at, std::string::npos) << r.err;
  EXPECT_GE(std::stoul(r.err.substr(at + 10)), 1u) << "the server's xruns: " << jack.xruns() << "\n" << r.err;
}

TEST_F(LiveTest, AFileThroughPulseAudiosNullSink) {
  sorvane_test::PulseServer pulse(root());
  ASSERT_TRUE(pulse.ready());
  extra_env = pulse.env();
  extra_env.push_back("JACK_DEFAULT_SERVER=" + sorvane_test::unique_name("none"));  // no JACK: PulseAudio next
  extra_env.push_back("TESSALINE_NO_REALTIME=1");
  const std::string f = taps("taps.mid", {0.5, 1.0, 1.5, 2.0, 4.0});
  const auto r = run(std::vector<std::string>{"play", f, "--duration", "6"} + kWind);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("; output Null Output (PulseAudio) at 48000 Hz"), std::string::npos) << r.err;
  const auto done = r.err.find("\ndone: ");
  ASSERT_NE(done, std::string::npos) << r.err;
  EXPECT_GE(std::stod(r.err.substr(done + 7)), 6.0) << "the null sink sets the pace: 6 s of it, however long they take";
}

}  // namespace
