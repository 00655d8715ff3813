// MIDI in, MIDI out and MIDI through: when the ports are looked at and how names are matched,
// the MIDI out port lost and tried again, the port box, the through port let go; then on a real
// JACK server a keyboard matched, waited for, unplugged and plugged in again, and played through
// MIDI in, through and out.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tessaline-core/midi/event.hpp"
#include "tessaline/live/app.hpp"
#include "tessaline/live/settings.hpp"
#include "tessaline/osc/server.hpp"
#include "tests/app/app_fixture.hpp"
#include "tests/support/processes.hpp"

namespace {

using namespace tessaline::live;
using sorvane_test::AppTest;
using sorvane_test::Child;
using sorvane_test::JackServer;
namespace midi = tessaline_core::midi;

constexpr std::string_view kOscNote = "MIDI out: what comes in by OSC plays on {}. Sorvane is silent meanwhile; a slot, or MIDI out again, brings it back.";

// The input names the App is given, and how often each side was listed.
struct Lists {
  std::mutex lock;
  std::vector<std::string> inputs;
  std::size_t inputs_read = 0;
  std::size_t outputs_read = 0;
  std::thread::id window = std::this_thread::get_id();
  std::size_t on_window_after_start = 0;  // listings on the window's thread once construction is over
  bool started = false;
  void count(std::size_t& n) {
    std::lock_guard g(lock);
    ++n;
    if (started && std::this_thread::get_id() == window) ++on_window_after_start;
  }
};

// A through port that keeps what it was sent and whether the through lock was free meanwhile.
struct Sent {
  std::vector<std::array<std::uint8_t, 3>> messages;
  bool sent_under_lock = false;
  bool closed = false;
};
class KeptPort final : public tessaline::player::Port {
 public:
  KeptPort(std::shared_ptr<Sent> sent, std::shared_ptr<tessaline::player::ThruPort> thru)
      : sent_(std::move(sent)), thru_(std::move(thru)) {}
  ~KeptPort() override { sent_->closed = true; }
  bool send_raw(std::span<const std::uint8_t> bytes) override {
    if (thru_->lock.try_lock()) {
      thru_->lock.unlock();
    } else {
      sent_->sent_under_lock = true;
    }
    std::array<std::uint8_t, 3> m{};
    std::copy_n(bytes.begin(), std::min<std::size_t>(3, bytes.size()), m.begin());
    sent_->messages.push_back(m);
    return true;
  }

 private:
  std::shared_ptr<Sent> sent_;
  std::shared_ptr<tessaline::player::ThruPort> thru_;
};

class AppMidi : public AppTest {
 protected:
  // An App whose port listings are counted; the inputs are `lists->inputs` unless `real_inputs`.
  App& start_counted(AppConfig args = {}, bool real_inputs = false, bool real_clock = false) {
    Services s = sorvane_test::fake_services(world);
    const auto real_in = live_services().midi_in_ports;
    s.midi_in_ports = [l = lists, real_inputs, real_in] {
      l->count(l->inputs_read);
      if (!real_inputs) {
        std::lock_guard g(l->lock);
        return l->inputs;
      }
      return real_in();
    };
    s.midi_out_ports = [l = lists, out = s.midi_out_ports] {
      l->count(l->outputs_read);
      return out();
    };
    if (real_clock) {
      s.now = [] { return std::chrono::steady_clock::now(); };
      s.midi_out_ports = [l = lists, out = live_services().midi_out_ports] {
        l->count(l->outputs_read);
        return out();
      };
    }
    auto made = App::create(std::move(args), std::move(s));
    if (!made) ADD_FAILURE() << "construction failed: " << made.error();
    app = made ? std::move(*made) : nullptr;
    std::lock_guard g(lists->lock);
    lists->window = std::this_thread::get_id();
    lists->started = true;
    return *app;
  }
  // The tick's looks at the ports never list on the window's thread.
  void TearDown() override {
    {
      std::lock_guard g(lists->lock);
      EXPECT_EQ(lists->on_window_after_start, 0u) << "port listings on the window's thread";
    }
    AppTest::TearDown();
  }
  std::pair<std::size_t, std::size_t> reads() {
    std::lock_guard g(lists->lock);
    return {lists->inputs_read, lists->outputs_read};
  }
  void set_inputs(std::vector<std::string> names) {
    std::lock_guard g(lists->lock);
    lists->inputs = std::move(names);
  }
  void set_outputs(std::vector<std::string> names) {
    std::lock_guard g(world->lock);
    world->midi_out = std::move(names);
  }
  // One tick, and then ticks until the look at the ports it started has been taken in.
  bool look_at_ports() {
    app->tick();
    return tick_until([&] { return !app->midi_ports().listing_under_way(); });
  }

  std::shared_ptr<Lists> lists = std::make_shared<Lists>();
};

TEST_F(AppMidi, PortsAreListedOnlyWhileAnInputIsOpenOrWantedOrMidiOutIsOnAndAtMostOnceASecond) {
  App& a = start_counted();
  for (int i = 0; i < 5; ++i) {
    world->advance(std::chrono::seconds(2));
    a.tick();
  }
  EXPECT_FALSE(a.midi_ports().listing_under_way());
  EXPECT_EQ(reads(), std::make_pair(std::size_t{0}, std::size_t{0}));

  a.midi_ports().wait_for("Stage Keys:out");
  ASSERT_TRUE(look_at_ports());
  EXPECT_EQ(reads(), std::make_pair(std::size_t{1}, std::size_t{0})) << "the inputs only";
  for (int i = 0; i < 20; ++i) a.tick();
  world->advance(std::chrono::milliseconds(999));
  ASSERT_TRUE(look_at_ports());
  EXPECT_EQ(reads().first, 1u) << "not again within the second";
  world->advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(look_at_ports());
  EXPECT_EQ(reads().first, 2u);

  // MIDI out alone lists the outputs only (its through port stays down: thru_on follows).
  a.midi_ports().stop_waiting();
  a.midi_ports().set_out_on(true);
  a.midi_ports().set_thru(true, nullptr, true);
  a.midi_ports().set_out_port("synth");
  set_outputs({"Synth:in"});
  world->advance(std::chrono::seconds(1));
  ASSERT_TRUE(look_at_ports());
  EXPECT_EQ(reads(), std::make_pair(std::size_t{2}, std::size_t{1}));
  EXPECT_FALSE(a.midi_ports().out_lost()) << a.status();
}

TEST_F(AppMidi, AKeptInputThatIsNotListedIsWaitedForAndABlankOneIsNotLookedFor) {
  struct Case {
    std::string kept;
    std::optional<std::string> wanted;
  };
  for (const Case& c : {Case{"Stage Keys:out", "Stage Keys:out"}, Case{" \t ", std::nullopt}}) {
    std::filesystem::remove(settings_path());
    keep_setting(settings_path(), "midi_in", c.kept);
    lists = std::make_shared<Lists>();
    set_inputs({"Stage Keys:out2", "stage keys"});
    App& a = start_counted();
    EXPECT_EQ(a.midi_ports().input_wanted(), c.wanted) << c.kept;
    EXPECT_EQ(reads().first, c.wanted ? 1u : 0u) << c.kept;
    const std::string note =
        "The MIDI port “Stage Keys:out” isn't connected. Sorvane listens to it as soon as it's there, or choose another.";
    EXPECT_EQ(a.status().find(note) != std::string::npos, c.wanted.has_value()) << a.status();
    app.reset();
  }
}

TEST_F(AppMidi, WhatTheInputSaysAtStartIsAddedToTheStatusLine) {
  struct Case {
    std::optional<std::string> asked;
    std::optional<std::string> kept;
    std::string status;
  };
  const Case cases[] = {
      {"organ", "Stage Keys:out", "The preset said so. no MIDI input matching 'organ'"},
      {std::nullopt, "Stage Keys:out",
       "The preset said so. The MIDI port “Stage Keys:out” isn't connected. Sorvane listens to it as soon as it's "
       "there, or choose another."},
      {std::nullopt, " ", "The preset said so."},
      {std::nullopt, std::nullopt, "The preset said so."},
  };
  App& a = start_counted();
  {
    // Construction's step, which lists the inputs where it runs.
    std::lock_guard g(lists->lock);
    lists->started = false;
  }
  for (const Case& c : cases) {
    a.midi_ports().stop_waiting();
    a.status_line().tell("The preset said so.");
    a.midi_in_at_start(c.asked, c.kept);
    EXPECT_EQ(a.status(), c.status) << c.asked.value_or("-") << " " << c.kept.value_or("-");
  }
}

TEST_F(AppMidi, AWantedInputIsOpenedOnlyWhenAListedNameEqualsItIgnoringAsciiCase) {
  struct Case {
    std::vector<std::string> listed;
    bool tried;
  };
  const Case cases[] = {
      {{"keys:outs", "a keys:out"}, false},
      {{"keys: out"}, false},
      {{"KEYS:ÖUT"}, false},
      {{"organ", "Keys:Out"}, true},
  };
  App& a = start_counted();
  for (const Case& c : cases) {
    set_inputs(c.listed);
    a.midi_ports().wait_for("keys:out");
    a.status_line().tell("before");
    world->advance(std::chrono::seconds(1));
    ASSERT_TRUE(look_at_ports());
    // No such port on this machine: connect_midi's own answer shows it was tried.
    EXPECT_EQ(a.status(), c.tried ? "no MIDI input matching 'keys:out'" : "before") << c.listed[0];
    EXPECT_EQ(a.midi_ports().input_wanted(), "keys:out") << "a failed opening keeps waiting";
    EXPECT_EQ(a.midi_ports().input(), nullptr);
  }
}

TEST_F(AppMidi, AMidiOutPortNotListedIsLostThenTriedAgainEachSecondOnceItIs) {
  App& a = start_counted();
  a.midi_ports().set_out_on(true);
  a.midi_ports().set_thru(true, nullptr, true);
  a.midi_ports().set_out_port("synth");
  set_outputs({"Midi Through:Port-0"});
  ASSERT_TRUE(look_at_ports());
  EXPECT_TRUE(a.midi_ports().out_lost());
  EXPECT_EQ(a.status(), "The MIDI out port “synth” is disconnected. Sorvane sends to it again as soon as it's back.");
  // Listed again (by a fake list: opening it fails here, as a port in use would).
  set_outputs({"Midi Through:Port-0", "Big SYNTH:in"});
  for (int attempt = 0; attempt < 2; ++attempt) {
    a.status_line().clear();
    world->advance(std::chrono::seconds(1));
    ASSERT_TRUE(look_at_ports());
    EXPECT_EQ(a.status(), "MIDI out can't open “synth”: it may be in use by another program.") << attempt;
    EXPECT_TRUE(a.midi_ports().out_lost()) << attempt;
  }
  const std::size_t before = reads().second;
  a.midi_ports().set_out_on(false);
  a.midi_ports().set_thru(false, nullptr, true);
  world->advance(std::chrono::seconds(1));
  a.tick();
  EXPECT_FALSE(a.midi_ports().out_lost());
  EXPECT_FALSE(a.midi_ports().listing_under_way());
  EXPECT_EQ(reads().second, before);
}

TEST_F(AppMidi, ThePortBoxPreselectsTheEqualNameThenAContainingOneThenTheFirst) {
  App& a = start_counted();
  const std::vector<std::string> ports = {"Midi Through:Port-0", "Big Synth:in", "big synth:in 2"};
  set_outputs(ports);
  {
    // The box is an action's: it lists on the window's thread, as the musician asked.
    std::lock_guard g(lists->lock);
    lists->started = false;
  }
  struct Case {
    std::string port;
    std::size_t selected;
  };
  for (const Case& c : {Case{"BIG SYNTH:IN 2", 2}, Case{"synth", 1}, Case{"", 0}, Case{"organ", 0}}) {
    a.view().close();
    a.midi_ports().set_out_port(c.port);
    a.choose_midi_out();
    ASSERT_TRUE(a.view().box_as<ListBox>()) << c.port;
    const auto& box = std::get<ListBox>(*a.view().dialog());
    EXPECT_EQ(box.title, "MIDI out\nChoose the port that plays the notes while Sorvane is silent.");
    EXPECT_EQ(box.purpose, ListPurpose::MidiOutPort);
    ASSERT_EQ(box.items.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(box.items[i].value, ports[i]);
      EXPECT_EQ(box.items[i].label, ports[i]);
    }
    EXPECT_EQ(box.selected, c.selected) << c.port;
    // Connected: some name contains the chosen one.
    EXPECT_EQ(a.midi_out_connected(), c.port == "synth" || c.port == "BIG SYNTH:IN 2") << c.port;
  }
  set_outputs({});
  a.view().close();
  a.choose_midi_out();
  EXPECT_FALSE(a.view().dialog().has_value());
  EXPECT_EQ(a.status(),
            "No MIDI port to send to on this computer. Connect an instrument or install a virtual MIDI port, then try "
            "again.");
}

TEST_F(AppMidi, MidiOutWithNeitherAFileNorOscSaysWhatItNeedsAndStaysOff) {
  AppConfig no_osc;
  no_osc.osc_port = 0;
  App& a = start_counted(no_osc);
  a.set_midi_out(true);
  EXPECT_FALSE(a.midi_ports().out_on());
  EXPECT_EQ(a.status(),
            "MIDI out sends a file's notes, or what comes in by OSC, to the MIDI port. Open a MIDI file first, or let "
            "Sorvane listen for OSC.");
  a.status_line().tell("before");
  a.set_midi_out(false);
  EXPECT_EQ(a.status(), "before");
}

TEST_F(AppMidi, AMidiOutPortThatWillNotOpenLeavesMidiOutOffAndSaysWhyOnStandardError) {
  App& a = start_counted();
  auto osc = tessaline::osc::listen(*a.player(), 0, "Sorvane");
  ASSERT_TRUE(osc) << osc.error();
  a.osc_listener().take(std::move(*osc));
  a.midi_ports().set_out_port("nowhere");
  testing::internal::CaptureStderr();
  a.set_midi_out(true);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(a.midi_ports().out_on());
  EXPECT_FALSE(a.player()->stats()->mute.load());
  EXPECT_EQ(a.status(), "MIDI out can't open “nowhere”: it may be in use by another program.");
  EXPECT_TRUE(err.starts_with("MIDI out nowhere: no MIDI output port matching 'nowhere' (")) << err;
  EXPECT_TRUE(err.ends_with(")\n")) << err;
  a.tick();
  EXPECT_FALSE(a.midi_ports().thru_on()) << "no through port for MIDI out that is off";
}

TEST_F(AppMidi, TheThroughPortLetGoIsSilencedOnEveryChannelOutsideTheLockThenClosed) {
  AppConfig no_osc;
  no_osc.osc_port = 0;
  App& a = start_counted(no_osc);
  auto sent = std::make_shared<Sent>();
  a.midi_ports().set_thru(true, std::make_unique<KeptPort>(sent, a.midi_ports().thru()), true);
  const std::array<std::uint8_t, 3> key{0x91, 60, 100};
  a.midi_ports().thru()->forward = false;
  EXPECT_TRUE(MidiPorts::thru_send(*a.midi_ports().thru(), key)) << "the screen keyboard plays whatever forward says";
  ASSERT_EQ(sent->messages.size(), 1u);
  EXPECT_EQ(sent->messages[0], key);
  sent->messages.clear();
  sent->sent_under_lock = false;

  // The tick takes it down as MIDI out is off.
  a.tick();
  EXPECT_FALSE(a.midi_ports().thru_on());
  EXPECT_TRUE(sent->closed);
  EXPECT_FALSE(sent->sent_under_lock);
  ASSERT_EQ(sent->messages.size(), 32u);
  for (std::uint8_t c = 0; c < 16; ++c) {
    EXPECT_EQ(sent->messages[2 * c], (std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(0xB0 + c), 64, 0})) << +c;
    EXPECT_EQ(sent->messages[2 * c + 1], (std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(0xB0 + c), 123, 0})) << +c;
  }
  EXPECT_EQ(a.midi_ports().thru()->port, nullptr);
  EXPECT_FALSE(a.midi_ports().thru()->active.load());
  EXPECT_FALSE(MidiPorts::thru_send(*a.midi_ports().thru(), key));

  // Up again with a port that is not there: the old one still goes, and the status says why.
  sent = std::make_shared<Sent>();
  a.midi_ports().set_thru(true, std::make_unique<KeptPort>(sent, a.midi_ports().thru()), true);
  a.midi_ports().set_out_port("nowhere");
  a.status_line().tell("MIDI out: the file plays on x.");
  a.set_thru(true);
  EXPECT_TRUE(a.midi_ports().thru_on());
  EXPECT_TRUE(sent->closed);
  EXPECT_EQ(sent->messages.size(), 32u);
  EXPECT_EQ(a.midi_ports().thru()->port, nullptr);
  EXPECT_TRUE(
      a.status().starts_with("MIDI out: the file plays on x. Your keyboard can't play there too: no MIDI output "
                             "port matching 'nowhere' ("))
      << a.status();
  EXPECT_TRUE(a.status().ends_with(").")) << a.status();
}

// On a real JACK server (dummy driver): keyboards are jack_midiseq clients, the MIDI out port is
// jack_midi_dump's.
class MidiOnJack : public AppMidi {
 protected:
  void SetUp() override {
    AppMidi::SetUp();
    jack = std::make_unique<JackServer>(root());
    ASSERT_TRUE(jack->ready()) << jack->log();
    for (const auto& e : jack->env()) {
      const auto eq = e.find('=');
      ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
  }
  void TearDown() override {
    if (world) world->open_gate();
    app.reset();
    keyboards.clear();
    if (dump) unplug_dump();
    if (HasFailure() && jack) std::fprintf(stderr, "the server's log:\n%s\n", jack->log().c_str());
    jack.reset();
    for (const char* name : {"JACK_DEFAULT_SERVER", "JACK_NO_AUDIO_RESERVATION"}) ::unsetenv(name);
    AppMidi::TearDown();
  }
  std::string lsp() const {
    Child c(sorvane_test::with_deadline({"jack_lsp"}), jack->env(), root() / "lsp.txt");
    c.wait();
    return slurp(root() / "lsp.txt");
  }
  static std::string slurp(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  // Waits (60 s at most: a loaded machine has taken over 10 s to let a client in) until jack_lsp
  // lists `port`, or no longer does.
  bool port_listed(const std::string& port, bool there = true) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
      if ((lsp().find(port) != std::string::npos) == there) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // A keyboard: a loop of `samples` frames with key 64 at its start.
  void plug_keyboard(const std::string& name, const std::string& samples = "12000") {
    keyboards[name] = std::make_unique<Child>(std::vector<std::string>{"jack_midiseq", name, samples, "0", "64", "2400"},
                                             jack->env(), root() / (name + ".log"));
    ASSERT_TRUE(port_listed(name + ":out")) << name;
  }
  // jack_midi_dump leaves the server at once on SIGINT; killed with SIGTERM, the synchronous
  // dummy server was seen to list its port for 100 s more.
  void unplug_dump() {
    dump->stop_with(SIGINT);
    dump.reset();
  }
  void start_dump() {
    dump = std::make_unique<Child>(std::vector<std::string>{"stdbuf", "-oL", "jack_midi_dump", "-a"}, jack->env(),
                                   root() / ("dump" + std::to_string(++dumps) + ".log"));
    ASSERT_TRUE(port_listed("midi-monitor:input"));
  }
  // The current dump's log holds `bytes` (as "90 40"), within 30 s.
  bool dumped(const std::string& bytes) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const auto log = root() / ("dump" + std::to_string(dumps) + ".log");
    while (std::chrono::steady_clock::now() < end) {
      if (slurp(log).find(": " + bytes) != std::string::npos) return true;
      app->tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::fprintf(stderr, "the dump's log:\n%s\n", slurp(log).c_str());
    return false;
  }
  // The keyboard's key 64 reaches the player: recorded by the key take within 30 s.
  bool plays(App& a) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto& take = *a.player()->key_take();
    while (std::chrono::steady_clock::now() < end) {
      take.start();
      for (int i = 0; i < 20; ++i) {
        a.tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      for (const auto& e : take.stop()) {
        if (const auto* on = std::get_if<midi::NoteOn>(&e.kind); on && on->key == 64) return true;
      }
    }
    return false;
  }
  // Ticks until the status reads `text`; the looks at the ports started meanwhile. The time it
  // took is printed, not judged: a loaded machine stretches it, the count of looks it does not.
  std::optional<std::size_t> status_within(App& a, const std::string& text) {
    const auto t0 = std::chrono::steady_clock::now();
    const auto [in0, out0] = reads();
    const auto end = t0 + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      a.tick();
      if (a.status() == text) {
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const auto [in1, out1] = reads();
        std::fprintf(stderr, "%.3f s: %s\n", took, text.c_str());
        return (in1 - in0) + (out1 - out0);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "never \"" << text << "\"; the status: " << a.status();
    return std::nullopt;
  }
  // Within a second of the port changing: the ports are looked at once a second (timed on the
  // test clock elsewhere), and the change shows on the first look that starts after it; a look
  // of each kind may have been under way, blind to it, when it came.
  static constexpr std::size_t kLooks = 4;

  std::unique_ptr<JackServer> jack;
  std::map<std::string, std::unique_ptr<Child>> keyboards;
  std::unique_ptr<Child> dump;
  int dumps = 0;
};

TEST_F(MidiOnJack, AnInputIsMatchedByPartOfItsNameInAnyCaseTheFirstListedWinning) {
  plug_keyboard("keys-one");
  plug_keyboard("keys-two");
  App& a = start_counted({}, true);
  struct Case {
    std::string asked;
    std::string status;
    std::optional<std::string> opened;
  };
  const Case cases[] = {
      {"KEYS", "Listening to keys-one:out.", "keys-one:out"},
      {"Two:OUT", "Listening to keys-two:out.", "keys-two:out"},
      {"organ", "no MIDI input matching 'organ'", std::nullopt},
  };
  for (const Case& c : cases) {
    a.midi_ports().wait_for("something");
    a.connect_midi(c.asked);
    EXPECT_EQ(a.status(), c.status) << c.asked;
    ASSERT_EQ(a.midi_ports().input() != nullptr, c.opened.has_value()) << c.asked;
    if (!c.opened) continue;
    EXPECT_EQ(a.midi_ports().input()->name(), *c.opened);
    EXPECT_EQ(a.sound().touch_port(), *c.opened) << "the keyboard's own touch curve";
    EXPECT_FALSE(a.midi_ports().input_wanted().has_value());
  }
  EXPECT_EQ(a.midi_ports().input_wanted(), "something") << "a failed opening waits for nothing new";

  // MIDI out to the keyboard's own port: what comes in is not sent back out.
  a.connect_midi("keys-two");
  struct Loop {
    std::string out;
    bool loops;
  };
  for (const Loop& l : {Loop{" Keys-Two:OUT\t", true}, Loop{"keys-two", false}, Loop{"", false}, Loop{"midi-monitor", false}}) {
    a.midi_ports().set_out_port(l.out);
    EXPECT_EQ(a.midi_ports().keyboard_loops(), l.loops) << l.out;
    a.connect_midi("keys-two");
    std::lock_guard g(a.midi_ports().thru()->lock);
    EXPECT_EQ(a.midi_ports().thru()->forward, !l.loops) << l.out;
  }
  a.midi_ports().set_out_port("keys-two:out");
  a.midi_ports().close_input();
  EXPECT_FALSE(a.midi_ports().keyboard_loops()) << "no input open";
}

TEST_F(MidiOnJack, AKeyboardIsWaitedForUnpluggedAndPluggedInAgainWithinASecondAndPlaysEachTime) {
  keep_setting(settings_path(), "midi_in", "stage:out");
  App& a = start_counted({}, true, true);
  EXPECT_EQ(a.midi_ports().input_wanted(), "stage:out");
  EXPECT_NE(
      a.status().find("The MIDI port “stage:out” isn't connected. Sorvane listens to it as soon as it's there, or "
                      "choose another."),
      std::string::npos)
      << a.status();

  plug_keyboard("stage");
  auto took = status_within(a, "Listening to stage:out again.");
  ASSERT_TRUE(took);
  EXPECT_LE(*took, kLooks);
  ASSERT_NE(a.midi_ports().input(), nullptr);
  EXPECT_TRUE(plays(a)) << "opened without any action, it plays";

  for (int round = 0; round < 2; ++round) {
    keyboards.erase("stage");
    ASSERT_TRUE(port_listed("stage:out", false));
    took = status_within(a, "The MIDI port “stage:out” is disconnected. Sorvane listens to it again as soon as it's back.");
    ASSERT_TRUE(took) << round;
    EXPECT_LE(*took, kLooks) << round;
    EXPECT_EQ(a.midi_ports().input(), nullptr);
    EXPECT_EQ(a.midi_ports().input_wanted(), "stage:out");

    plug_keyboard("stage");
    took = status_within(a, "Listening to stage:out again.");
    ASSERT_TRUE(took) << round;
    EXPECT_LE(*took, kLooks) << round;
    EXPECT_TRUE(plays(a)) << round;
  }
}

TEST_F(MidiOnJack, AKeyboardPlaysThroughMidiInThroughAndOutAndMidiOutComesBackAfterUnplugging) {
  plug_keyboard("keys", "4800");
  start_dump();
  AppConfig args;
  args.midi_in = "keys";
  App& a = start_counted(args, true, true);
  ASSERT_NE(a.midi_ports().input(), nullptr) << a.status();
  a.midi_ports().set_out_port("midi-monitor");
  auto osc = tessaline::osc::listen(*a.player(), 0, "Sorvane");
  ASSERT_TRUE(osc) << osc.error();
  a.osc_listener().take(std::move(*osc));

  a.set_midi_out(true);
  // The senders below need MIDI out and through on.
  ASSERT_TRUE(a.midi_ports().out_on()) << a.status();
  EXPECT_EQ(a.status(), fmt::format(fmt::runtime(kOscNote), "midi-monitor:input"));
  EXPECT_TRUE(a.player()->stats()->mute.load()) << "the built-in sound is silent";
  a.tick();
  ASSERT_TRUE(a.midi_ports().thru_on()) << a.status();
  EXPECT_TRUE(dumped("90 40")) << "the keyboard through MIDI through";
  const std::array<std::uint8_t, 3> key{0x91, 60, 100};
  EXPECT_TRUE(MidiPorts::thru_send(*a.midi_ports().thru(), key));
  EXPECT_TRUE(dumped("91 3c 64")) << "the screen keyboard";
  Child send(
      {"oscsend", "127.0.0.1", std::to_string(a.osc_listener().server()->port()), "/tl/note_on", "ii", "62", "90"}, {},
      root() / "oscsend.log");
  EXPECT_EQ(send.wait(), 0);
  EXPECT_TRUE(dumped("90 3e 5a")) << "OSC notes to MIDI out";

  // Three looks at the ports of each kind with MIDI in open and MIDI out on change nothing: the
  // input stays open, MIDI out and through stay on, the status stays, the keyboard still sounds
  // through MIDI through.
  const std::string said = a.status();
  const auto [in0, out0] = reads();
  const auto looked_end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto looks = reads();
  while ((looks.first < in0 + 3 || looks.second < out0 + 3) && std::chrono::steady_clock::now() < looked_end) {
    a.tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(33));
    looks = reads();
  }
  ASSERT_GE(looks.first, in0 + 3) << "input looks in 60 s: " << looks.first - in0;
  ASSERT_GE(looks.second, out0 + 3) << "output looks in 60 s: " << looks.second - out0;
  for (int i = 0; i < 3; ++i) a.tick();  // the last looks' names taken in
  EXPECT_NE(a.midi_ports().input(), nullptr);
  EXPECT_TRUE(a.midi_ports().out_on());
  EXPECT_TRUE(a.midi_ports().thru_on());
  EXPECT_EQ(a.status(), said);
  EXPECT_TRUE(MidiPorts::thru_send(*a.midi_ports().thru(), std::array<std::uint8_t, 3>{0x91, 64, 90}));
  EXPECT_TRUE(dumped("91 40 5a")) << "the screen keyboard after the looks";

  // Unplugged while on: nothing is closed; back, every sender moves to the new connection.
  unplug_dump();
  ASSERT_TRUE(port_listed("midi-monitor:input", false));
  auto took = status_within(a, "The MIDI out port “midi-monitor” is disconnected. Sorvane sends to it again as soon as it's back.");
  ASSERT_TRUE(took);
  EXPECT_LE(*took, kLooks);
  EXPECT_TRUE(a.midi_ports().out_lost());
  start_dump();
  took = status_within(a, "MIDI out: sending to midi-monitor:input again.");
  ASSERT_TRUE(took);
  EXPECT_LE(*took, kLooks);
  EXPECT_FALSE(a.midi_ports().out_lost());
  EXPECT_TRUE(MidiPorts::thru_send(*a.midi_ports().thru(), key));
  EXPECT_TRUE(dumped("91 3c 64")) << "the through port anew";
  EXPECT_TRUE(dumped("90 40")) << "the keyboard anew";
  Child again(
      {"oscsend", "127.0.0.1", std::to_string(a.osc_listener().server()->port()), "/tl/note_on", "ii", "63", "91"}, {},
      root() / "oscsend2.log");
  EXPECT_EQ(again.wait(), 0);
  EXPECT_TRUE(dumped("90 3f 5b")) << "the OSC route anew";

  a.set_midi_out(false);
  EXPECT_EQ(a.status(), "MIDI out is off.");
  EXPECT_FALSE(a.player()->stats()->mute.load());
  a.tick();
  EXPECT_FALSE(a.midi_ports().thru_on());
  EXPECT_FALSE(MidiPorts::thru_send(*a.midi_ports().thru(), key));
  EXPECT_TRUE(plays(a)) << "the keyboard plays the built-in sound again";
}

}  // namespace
