// Listening for OSC in the App: starting as configured, the once-a-second retry while another
// program holds the port, the OscNow action, and the route of OSC notes to a MIDI out port on a
// real JACK server, where jack_midi_dump reads what arrives.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "platform/udp.hpp"
#include "tessaline-core/midi/to_smf.hpp"
#include "tessaline/live/file_play.hpp"
#include "tessaline/midiout/ports.hpp"
#include "tessaline/osc/server.hpp"
#include "tests/app/app_fixture.hpp"
#include "tests/support/processes.hpp"

namespace {

using sorvane_test::AppTest;
using tessaline::live::App;
using tessaline::live::AppConfig;
using platform::net::UdpSocket;

// A port that was free a moment ago (the system's choice), and a socket holding another.
std::uint16_t free_port() {
  auto s = UdpSocket::bind_loopback(0);
  return s ? s->local_port().value_or(0) : 0;
}

std::string listening(std::uint16_t port) {
  return fmt::format("OSC is listening on port {}, where Brindlewick plays.", port);
}

std::string slurp(const std::filesystem::path& p) {
  std::ifstream f(p);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

class OscAppTest : public AppTest {
 protected:
  // liblo's oscsend to 127.0.0.1:port; whether it ran.
  bool oscsend(std::uint16_t port, const std::string& address, const std::string& types,
               const std::vector<std::string>& values) const {
    std::vector<std::string> argv{"oscsend", "127.0.0.1", std::to_string(port), address, types};
    argv.insert(argv.end(), values.begin(), values.end());
    sorvane_test::Child c(argv, {}, root() / "oscsend.log");
    return c.wait() == 0;
  }
};

TEST_F(OscAppTest, StartsOnTheGivenPortAndNeverWhenOffOrHosted) {
  const std::uint16_t port = free_port();
  ASSERT_NE(port, 0);
  AppConfig args;
  args.osc_port = port;
  App& a = start(args);
  ASSERT_TRUE(a.osc_listener().server()) << a.status();
  EXPECT_EQ(a.osc_listener().server()->port(), port);
  EXPECT_FALSE(a.osc_listener().retry_at());
  EXPECT_EQ(a.status().find("OSC"), std::string::npos) << a.status();
  // What is sent there reaches this App's server.
  EXPECT_TRUE(oscsend(port, "/tl/cc", "ii", {"7", "100"}));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (a.osc_listener().server()->handled() == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(a.osc_listener().server()->handled(), 1u);

  // Port 0: off, nothing tried again, nothing said.
  a.osc_listener().set_port(0);
  a.status_line().clear();
  a.listen_osc();
  EXPECT_FALSE(a.osc_listener().server());
  EXPECT_FALSE(a.osc_listener().retry_at());
  EXPECT_EQ(a.status(), "");
  // Hosted: never, whatever the port.
  AppConfig hosted;
  hosted.output = tessaline::live::OutputKind::Host;
  hosted.host_rate = 48000;
  hosted.capabilities = tessaline::live::kInHost;
  App& h = start(std::move(hosted));
  h.status_line().clear();
  h.osc_listener().set_port(port);
  h.listen_osc();
  EXPECT_FALSE(h.osc_listener().server());
  EXPECT_FALSE(h.osc_listener().retry_at());
  world->advance(std::chrono::seconds(5));
  h.tick();
  EXPECT_FALSE(h.osc_listener().server());
  EXPECT_EQ(h.status(), "");
}

TEST_F(OscAppTest, APortTakenAtStartIsTriedOnceASecondAndOnlyItsSuccessIsTold) {
  std::optional<UdpSocket> holder;
  if (auto held = UdpSocket::bind_loopback(0)) holder.emplace(std::move(*held));
  ASSERT_TRUE(holder);
  const std::uint16_t port = holder->local_port().value_or(0);
  AppConfig args;
  args.osc_port = port;
  App& a = start(args);
  EXPECT_FALSE(a.osc_listener().server());
  EXPECT_EQ(a.status(), fmt::format("OSC is off: port {} is in use by another program. Sorvane takes the port as soon "
                                    "as it is free.",
                                    port));
  ASSERT_TRUE(a.osc_listener().retry_at());
  EXPECT_EQ(*a.osc_listener().retry_at(), now() + std::chrono::seconds(1));

  // Due, but the port still taken: nothing said, the next attempt a second on.
  a.status_line().clear();
  world->advance(std::chrono::seconds(1));
  a.tick();
  EXPECT_FALSE(a.osc_listener().server());
  EXPECT_EQ(a.status(), "");
  ASSERT_TRUE(a.osc_listener().retry_at());
  EXPECT_EQ(*a.osc_listener().retry_at(), now() + std::chrono::seconds(1));

  // Freed: not before the second is up, then at once.
  holder.reset();
  world->advance(std::chrono::milliseconds(999));
  a.tick();
  EXPECT_FALSE(a.osc_listener().server());
  world->advance(std::chrono::milliseconds(1));
  a.tick();
  ASSERT_TRUE(a.osc_listener().server());
  EXPECT_EQ(a.osc_listener().server()->port(), port);
  EXPECT_FALSE(a.osc_listener().retry_at());
  EXPECT_EQ(a.status(), listening(port));
}

TEST_F(OscAppTest, OscNowListensOnTheDefaultPortOrRepeatsThatItListens) {
  AppConfig args;
  args.osc_port = 0;
  App& a = start(args);
  EXPECT_FALSE(a.osc_listener().server());
  EXPECT_FALSE(a.osc_listener().retry_at());
  EXPECT_EQ(a.status().find("OSC"), std::string::npos) << a.status();
  a.osc_now();
  EXPECT_EQ(a.osc_listener().port(), 9327);
  ASSERT_TRUE(a.osc_listener().server()) << a.status();
  EXPECT_EQ(a.status(), listening(9327));
  // Running: only the message again, with the port it is bound to (the fixture's stand-in for
  // 9327).
  const tessaline::osc::OscIn* running = a.osc_listener().server();
  a.status_line().tell("x");
  a.osc_now();
  EXPECT_EQ(a.status(), listening(running->port()));
  EXPECT_EQ(a.osc_listener().server(), running) << "not started again";

  // Waiting on a taken port: OscNow tries at once and says it keeps trying.
  a.osc_listener().stop();
  std::optional<UdpSocket> holder;
  if (auto held = UdpSocket::bind_loopback(0)) holder.emplace(std::move(*held));
  ASSERT_TRUE(holder);
  a.osc_listener().set_port(holder->local_port().value_or(0));
  a.osc_now();
  EXPECT_FALSE(a.osc_listener().server());
  EXPECT_TRUE(a.osc_listener().retry_at());
  EXPECT_EQ(a.status(), fmt::format("OSC is off: port {} is in use by another "
                                    "program. Sorvane keeps trying, once a "
                                    "second.",
                                    a.osc_listener().port()));
  holder.reset();
  a.osc_now();
  ASSERT_TRUE(a.osc_listener().server());
  EXPECT_EQ(a.status(), listening(a.osc_listener().port()));
}

TEST_F(OscAppTest, ThePlainStartListensOn9327) {
  App& a = start();
  EXPECT_EQ(a.osc_listener().port(), 9327);
  ASSERT_TRUE(a.osc_listener().server()) << a.status();
  EXPECT_FALSE(a.osc_listener().retry_at());
}

// A JACK server with jack_midi_dump's input as the only MIDI out port.
class OscRouteTest : public OscAppTest {
 protected:
  void SetUp() override {
    OscAppTest::SetUp();
    jack = std::make_unique<sorvane_test::JackServer>(root());
    ASSERT_TRUE(jack->ready()) << jack->log();
    for (const auto& e : jack->env()) {
      const auto eq = e.find('=');
      setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    dump = std::make_unique<sorvane_test::Child>(std::vector<std::string>{"stdbuf", "-oL", "jack_midi_dump", "-a"},
                                                 jack->env(), root() / "dump.log");
    ASSERT_TRUE(appears([] { return !tessaline::midiout::ports().empty(); })) << "no MIDI port from jack_midi_dump";
  }
  void TearDown() override {
    if (HasFailure() && jack) std::fprintf(stderr, "the server's log:\n%s\n", jack->log().c_str());
    app.reset();
    jack.reset();
    dump.reset();
    for (const char* name : {"JACK_DEFAULT_SERVER", "JACK_NO_AUDIO_RESERVATION"}) unsetenv(name);
    OscAppTest::TearDown();
  }
  // Waits (60 s at most: a loaded machine lets JACK clients in slowly) for `pred`.
  static bool appears(const std::function<bool()>& pred) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  std::string dumped() const { return slurp(root() / "dump.log"); }
  std::unique_ptr<sorvane_test::JackServer> jack;
  std::unique_ptr<sorvane_test::Child> dump;
};

TEST_F(OscRouteTest, OscNotesGoToTheMidiOutPortWhileMidiOutIsOnAndBackToTheSoundOtherwise) {
  const std::uint16_t port = free_port();
  AppConfig args;
  args.osc_port = port;
  args.midi_out = "midi-monitor";
  App& a = start(args);
  ASSERT_TRUE(a.osc_listener().server()) << a.status();
  // MIDI out on when the server starts: the route is set with it.
  a.midi_ports().set_out_on(true);
  a.listen_osc();
  ASSERT_TRUE(a.osc_listener().server()) << a.status();
  ASSERT_TRUE(oscsend(port, "/tl/note_on", "iii", {"60", "100", "3"}));  // channel 3 is status 0x92
  ASSERT_TRUE(appears([&] { return dumped().find(": 92 3c 64") != std::string::npos; })) << "seen:\n" << dumped();

  // Back to the sound: the port's notes are let go there, and the next note is not sent.
  a.route_osc(false);
  const std::uint64_t before = a.osc_listener().server()->handled();
  ASSERT_TRUE(oscsend(port, "/tl/note_on", "ii", {"62", "100"}));
  ASSERT_TRUE(appears([&] { return a.osc_listener().server()->handled() > before; }));
  a.route_osc(true);
  ASSERT_TRUE(oscsend(port, "/tl/note_on", "ii", {"64", "101"}));
  ASSERT_TRUE(appears([&] { return dumped().find(": 90 40 65") != std::string::npos; })) << "seen:\n" << dumped();
  const std::string seen = dumped();
  EXPECT_EQ(seen.find(": 90 3e"), std::string::npos) << seen;
  EXPECT_NE(seen.find(": b2 7b 00"), std::string::npos) << "all notes off when the route left the port:\n" << seen;

  // A port that does not open: the route stays, and the status says why.
  a.midi_ports().set_out_port("nothing-here");
  a.status_line().tell("Before.");
  a.route_osc(true);
  EXPECT_TRUE(
      a.status().starts_with("Before. What comes in by OSC can't go there: no MIDI output port matching "
                             "'nothing-here' (there are: "))
      << a.status();
  EXPECT_TRUE(a.status().ends_with(").")) << a.status();
  ASSERT_TRUE(oscsend(port, "/tl/note_on", "ii", {"65", "102"}));
  ASSERT_TRUE(appears([&] { return dumped().find(": 90 41 66") != std::string::npos; })) << "seen:\n" << dumped();
}

// A file open: MIDI out plays it on the port while the built-in sound is silent, the sender is
// kept while the port stays the same, and off stops the sending but keeps the sender.
TEST_F(OscRouteTest, TheOpenFilePlaysOnTheMidiOutPortWithItsOwnSender) {
  namespace midi = tessaline_core::midi;
  const std::vector<midi::TakeEvent> events = {{1.0, 0, midi::NoteOn{60, 90}}, {1.5, 0, midi::NoteOff{60}},
                                               {20.0, 0, midi::NoteOn{62, 91}}, {20.5, 0, midi::NoteOff{62}}};
  const auto bytes = midi::to_smf(events);
  const auto path = root() / "two.mid";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  AppConfig args;
  args.midi_out = "midi-monitor";
  App& a = start(args);
  a.load_file(path, true);
  ASSERT_TRUE(a.file_transport().is_open()) << a.status();
  a.set_midi_out(true);
  ASSERT_TRUE(a.midi_ports().out_on()) << a.status();
  ASSERT_TRUE(a.file_transport().sender());
  EXPECT_EQ(a.status(), fmt::format("MIDI out: the file plays on {}. Sorvane is silent meanwhile; a slot, or MIDI out "
                                    "again, brings it back.",
                                    *a.file_transport().sender_port()));
  EXPECT_TRUE(a.player()->stats()->mute.load());
  ASSERT_TRUE(appears([&] { return dumped().find(": 90 3c 5a") != std::string::npos; })) << "seen:\n" << dumped();

  // The port box gives the full name, as the sender was opened with.
  a.midi_ports().set_out_port(std::string(*a.file_transport().sender_port()));
  const auto* sender = a.file_transport().sender();
  a.set_midi_out(false);
  EXPECT_EQ(a.status(), "MIDI out is off.");
  EXPECT_FALSE(a.midi_ports().file_sends());
  EXPECT_FALSE(a.player()->stats()->mute.load());
  a.set_midi_out(true);
  ASSERT_TRUE(a.file_transport().sender());
  EXPECT_EQ(a.file_transport().sender(), sender) << "the same port keeps its sender";

  // A file opened, not played: Play will play it there.
  a.load_file(path, false);
  a.set_midi_out(true);
  EXPECT_TRUE(a.status().starts_with("MIDI out: Play plays the file on ")) << a.status();
}

}  // namespace
