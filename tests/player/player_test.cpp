// The player with its own threads: the silent output keeps time, events sound at their frame,
// late ones are counted, and a host drives the renderer itself.
#include "tessaline/player/player.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>
#include <thread>

#include "tests/support/processes.hpp"
#include "tests/support/recording_engine.hpp"
#include "tests/support/temp_home.hpp"

namespace {

namespace pl = tessaline::player;
namespace midi = tessaline_core::midi;
using sorvane_test::RecordingEngine;
using sorvane_test::RecordingLog;

bool wait_for(const std::function<bool()>& ok, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (ok()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return ok();
}

TEST(Player, LeadAndRingFollowTheLatencyAndTheKind) {
  struct Case {
    double latency;
    std::uint32_t kind;
    bool engine_pieces;
    bool pieces;
    std::uint64_t base;
  };
  for (const Case c : {Case{0.01, 2, true, true, 960}, Case{0.06, 2, true, false, 2880}, Case{0.01, 2, false, false, 2160},
                       Case{0.01, 3, true, true, 480}, Case{0.0, 3, false, true, 0}}) {
    auto log = std::make_shared<RecordingLog>();
    auto p = pl::Player::start(std::make_unique<RecordingEngine>(log, c.engine_pieces), c.latency, c.kind, 48000);
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ((*p)->pieces(), c.pieces) << c.latency;
    if (c.kind != 3) {
      EXPECT_EQ((*p)->base_lead(), c.base) << c.latency;
      EXPECT_EQ((*p)->ring_capacity(), 2 * c.base + 24576);
      EXPECT_EQ((*p)->lead(), c.base) << "480-frame silent periods never raise the lead";
      EXPECT_EQ((*p)->name(), "silent output");
    } else {
      EXPECT_EQ((*p)->lead(), c.base);
      EXPECT_EQ((*p)->name(), "the host");
    }
  }
}

TEST(Player, SilentOutputPlaysEventsAtTheirFrameAndCountsLateOnes) {
  auto log = std::make_shared<RecordingLog>();
  auto p = pl::Player::start(std::make_unique<RecordingEngine>(log), 0.02, 2, 0);
  ASSERT_TRUE(p) << p.error();
  pl::Player& player = **p;
  ASSERT_TRUE(wait_for([&] { return player.stats()->rendered.load() > 4800; }, 30));
  // A quarter of a second past the lead: in time unless this thread was held that long between
  // reading the clock and sending, which the rendered count then tells.
  const std::uint64_t t = player.clock()->position() + player.lead() + 12000;
  ASSERT_EQ(player.events()->send({t, 0, midi::NoteOn{60, 100}}), pl::Sent::Ok);
  const std::uint64_t sent_at = player.stats()->rendered.load();
  ASSERT_EQ(player.events()->send({5, 0, midi::NoteOff{60}}), pl::Sent::Ok);
  ASSERT_TRUE(wait_for([&] { return log->published.load() >= 2 && player.stats()->rendered.load() > t; }, 30));
  if (sent_at + 2048 > t) {
    std::fprintf(stderr, "the note was sent with frame %llu of %llu rendered: its frame is not checked\n",
                 static_cast<unsigned long long>(sent_at), static_cast<unsigned long long>(t));
    return;
  }
  EXPECT_EQ(player.stats()->late.load(), 1u);
  bool found = false;
  for (std::size_t i = 0; i < log->published.load(std::memory_order_acquire); ++i) {
    const auto& e = log->events[i];
    if (std::holds_alternative<midi::NoteOn>(e.kind)) {
      EXPECT_EQ(e.frame, t);
      found = true;
    }
  }
  EXPECT_TRUE(found);
  EXPECT_TRUE(player.stats()->started.load());
}

TEST(Player, AHostPullsExactFrames) {
  auto log = std::make_shared<RecordingLog>();
  auto p = pl::Player::start(std::make_unique<RecordingEngine>(log, false), 0.005, 3, 44100);
  ASSERT_TRUE(p) << p.error();
  pl::HostRender* host = (*p)->host();
  ASSERT_NE(host, nullptr);
  EXPECT_EQ((*p)->rate(), 44100.0);
  (*p)->events()->send({300, 0, midi::NoteOn{60, 127}});
  std::vector<float> l(256), r(256);
  host->render(l, r);
  host->render(l, r);
  EXPECT_EQ((*p)->clock()->position(), 512u) << "the host's clock is exact";
  ASSERT_EQ(log->events.size(), 1u);
  EXPECT_EQ(log->events[0].frame, 1024u) << "a block-only engine hears events at its next block";
}

// A device let go stops being driven at once: its thread is joined, so the clock stands while a
// player started after it plays on.
TEST(Player, ADeviceLetGoStopsAtOnceAndTheNextPlayerPlays) {
  auto first = pl::Player::start(std::make_unique<RecordingEngine>(std::make_shared<RecordingLog>()), 0.02, 2, 0);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE((*first)->holds_device());
  ASSERT_TRUE(wait_for([&] { return (*first)->stats()->callbacks.load() > 5; }, 10));
  (*first)->let_device_go();
  EXPECT_FALSE((*first)->holds_device());
  EXPECT_FALSE((*first)->output_lost()) << "let go is not lost";
  const std::uint64_t calls = (*first)->stats()->callbacks.load();
  const std::uint64_t played = (*first)->clock()->played.load();
  (*first)->let_device_go();  // twice is once

  auto next = pl::Player::start(std::make_unique<RecordingEngine>(std::make_shared<RecordingLog>()), 0.02, 2, 0);
  ASSERT_TRUE(next) << next.error();
  ASSERT_TRUE(wait_for([&] { return (*next)->stats()->callbacks.load() > 20; }, 10))
      << "the next player's callbacks: " << (*next)->stats()->callbacks.load();
  EXPECT_EQ((*first)->stats()->callbacks.load(), calls);
  EXPECT_EQ((*first)->clock()->played.load(), played);
  // The first one still takes commands and ends cleanly without its device.
  (*first)->record(std::nullopt, false);
  first->reset();
}

// A take in progress ended by two record commands has sent its end once the recorder reads off,
// with or without the device: the drop that follows would not take the commands itself.
TEST(Player, TwoRecordCommandsEndATakeBeforeTheRecorderReadsOff) {
  for (const bool let_go : {false, true}) {
    SCOPED_TRACE(let_go ? "device let go" : "device playing");
    auto p = pl::Player::start(std::make_unique<RecordingEngine>(std::make_shared<RecordingLog>()), 0.02, 2, 0);
    ASSERT_TRUE(p) << p.error();
    pl::Player& player = **p;
    player.record(std::nullopt, true);
    ASSERT_TRUE(wait_for([&] { return player.stats()->record.load() == 1; }, 10));
    const std::uint64_t t = player.clock()->position() + player.lead();
    ASSERT_EQ(player.events()->send({t, 0, midi::NoteOn{60, 100}}), pl::Sent::Ok);
    ASSERT_TRUE(wait_for([&] { return player.stats()->record.load() == 2; }, 10)) << "no take began";
    if (let_go) player.let_device_go();
    player.record(std::nullopt, false);
    player.record(std::nullopt, false);
    ASSERT_TRUE(player.wait_recorder_off(std::chrono::seconds(10))) << "recorder " << int(player.stats()->record.load());
    pl::Rec m;
    std::optional<pl::Rec::Kind> last;
    while (player.takes()->ring.pop(m)) last = m.kind;
    ASSERT_TRUE(last);
    EXPECT_EQ(*last, pl::Rec::Kind::End);
    EXPECT_EQ(m.time, 0u) << "ended at once, nothing cut";
  }
}

TEST(Player, TheHostsKindHoldsNoDevice) {
  auto p = pl::Player::start(std::make_unique<RecordingEngine>(std::make_shared<RecordingLog>(), false), 0.0, 3, 44100);
  ASSERT_TRUE(p) << p.error();
  EXPECT_FALSE((*p)->holds_device());
  (*p)->let_device_go();
  EXPECT_NE((*p)->host(), nullptr) << "the host's side is not the device";
}

class PlayerTap : public sorvane_test::TempHome {};

TEST_F(PlayerTap, ATapIsOnlyMadeForADevice) {
  const auto path = root() / "tap.wav";
  setenv("TESSALINE_TAP_WAV", path.c_str(), 1);
  {
    auto p = pl::Player::start(std::make_unique<RecordingEngine>(std::make_shared<RecordingLog>()), 0.02, 2, 0);
    ASSERT_TRUE(p);
  }
  unsetenv("TESSALINE_TAP_WAV");
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace

namespace {

// The test's JACK server for the player in this process, for the life of the test.
class PlayerOnJack : public sorvane_test::TempHome {
 protected:
  void TearDown() override {
    sorvane_test::JackServer::forget_in_this_process();
    TempHome::TearDown();
  }
};

// The player never gives its sound card up: a JACK server that dies is said to be lost, with its
// cause, and a server that comes back under that name is played to again.
TEST_F(PlayerOnJack, TheSharedOutputIsLostWithTheServerAndComesBackWithIt) {
  sorvane_test::JackServer jack(root());
  ASSERT_TRUE(jack.ready()) << jack.log();
  jack.use_in_this_process();
  auto p = pl::Player::start(std::make_unique<RecordingEngine>(std::make_shared<RecordingLog>()), 0.02, 0, 0);
  ASSERT_TRUE(p) << p.error();
  pl::Player& player = **p;
  EXPECT_EQ(player.name(), "system (JACK)");
  const auto calls = [&] { return player.stats()->callbacks.load(); };
  ASSERT_TRUE(wait_for([&] { return calls() > 20; }, 20)) << calls();
  EXPECT_FALSE(player.output_lost());

  jack.kill();
  ASSERT_TRUE(wait_for([&] { return player.output_lost().has_value(); }, 10));
  EXPECT_TRUE(player.output_lost().value_or("").starts_with("the JACK server stopped")) << *player.output_lost();
  ASSERT_TRUE(jack.revive()) << jack.log();
  // Tried again every half second; back once the new server calls.
  const std::uint64_t before = calls();
  EXPECT_TRUE(wait_for([&] { return !player.output_lost() && calls() > before + 20; }, 20))
      << player.output_lost().value_or("not lost") << ", callbacks " << calls() - before;
}

// Letting the device go closes the player's JACK client before it returns: its ports are gone
// from the server while the player itself lives on.
TEST_F(PlayerOnJack, ASharedOutputLetGoLeavesTheServer) {
  sorvane_test::JackServer jack(root());
  ASSERT_TRUE(jack.ready()) << jack.log();
  jack.use_in_this_process();
  auto p = pl::Player::start(std::make_unique<RecordingEngine>(std::make_shared<RecordingLog>()), 0.02, 0, 0);
  ASSERT_TRUE(p) << p.error();
  ASSERT_TRUE(wait_for([&] { return (*p)->stats()->callbacks.load() > 20; }, 20)) << (*p)->stats()->callbacks.load();
  const auto before = jack.client_ports();
  ASSERT_FALSE(before.empty()) << "the player's client has no ports on the server";
  (*p)->let_device_go();
  EXPECT_FALSE((*p)->holds_device());
  const auto after = jack.client_ports();
  EXPECT_TRUE(after.empty()) << "still on the server: " << after.front();
}

}  // namespace
