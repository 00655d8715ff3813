// OSC into a running player (silent output, an engine that logs the frame of every event): notes
// and pedals heard at their stamps, and a flood that allocates nothing on the sound thread.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "tessaline/osc/server.hpp"
#include "tessaline/player/player.hpp"
#include "tests/support/alloc_counter.hpp"
#include "tests/support/osc_wire.hpp"
#include "tests/support/recording_engine.hpp"

namespace {

namespace osc = tessaline::osc;
namespace pl = tessaline::player;
namespace midi = tessaline_core::midi;
using Bytes = std::vector<std::uint8_t>;

using sorvane_test::bundle_of;
Bytes msg(const char* address, std::vector<osc::Arg> args) { return osc::encode(address, args); }

struct Live {
  Live() : log(std::make_shared<sorvane_test::RecordingLog>()) {
    auto p = pl::Player::start(std::make_unique<sorvane_test::RecordingEngine>(log, true), 0.02, 2, 0);
    EXPECT_TRUE(p) << p.error();
    player = std::move(*p);
    auto in = osc::listen(*player, 0, "Sorvane");
    EXPECT_TRUE(in) << in.error();
    server = std::move(*in);
    client.emplace(std::move(*platform::net::UdpSocket::bind_loopback(0)));
  }
  // Whether the output plays the sound thread's blocks (a tenth of a second of them so far)
  // within the deadline. Until then each period plays nothing and the play position stands
  // still while time goes on, so a stamp read then and one read later map to different frames.
  bool playing(double seconds = 20.0) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (player->clock()->played.load() < 4800) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  void send(const Bytes& b) { (void)client->send_to(b, {platform::net::kLoopback, server->port()}); }
  // The logged events once `n` have been logged (or the wait, 30 s unless told, ran out).
  std::vector<sorvane_test::RecordedEvent> logged(std::size_t n, double seconds = 30.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (log->published.load(std::memory_order_acquire) < n && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::size_t k = log->published.load(std::memory_order_acquire);
    return std::vector<sorvane_test::RecordedEvent>(log->events.begin(), log->events.begin() + static_cast<long>(k));
  }
  std::shared_ptr<sorvane_test::RecordingLog> log;
  std::unique_ptr<pl::Player> player;
  std::unique_ptr<osc::OscIn> server;
  std::optional<platform::net::UdpSocket> client;
};

TEST(OscPlayer, NotesAndPedalsAreHeardAtTheirStamps) {
  Live live;
  ASSERT_TRUE(live.playing()) << "the output played " << live.player->clock()->played.load() << " frames in 20 s";
  // The stamp and the play position of one moment, however long this thread waits in between.
  const sorvane_test::Stamp stamp = sorvane_test::stamp_in(0.3);
  const std::uint64_t t = stamp.tag;
  const std::uint64_t half = std::uint64_t{1} << 31;
  const std::uint64_t before = live.player->clock()->position_at(stamp.at);
  const std::uint64_t underruns = live.player->stats()->underruns.load();
  live.send(bundle_of(t, {msg("/tl/note_on", {std::int32_t{60}, std::int32_t{100}, std::int32_t{2}}),
                          msg("/tl/cc", {std::int32_t{64}, std::int32_t{127}, std::int32_t{2}}),
                          bundle_of(t + half, {msg("/tl/note_off", {std::int32_t{60}, std::int32_t{2}}),
                                               msg("/tl/cc", {std::int32_t{64}, std::int32_t{0}, std::int32_t{2}})})}));
  const auto got = live.logged(4);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].kind, midi::EventKind(midi::NoteOn{60, 100}));
  EXPECT_EQ(got[1].kind, midi::EventKind(midi::Sustain{127}));
  EXPECT_EQ(got[2].kind, midi::EventKind(midi::NoteOff{60}));
  EXPECT_EQ(got[3].kind, midi::EventKind(midi::Sustain{0}));
  for (const auto& e : got) EXPECT_EQ(e.channel, 1);
  EXPECT_EQ(got[0].frame, got[1].frame);
  // Through the renderer the half second is exact to the frame.
  EXPECT_NEAR(static_cast<double>(got[2].frame - got[0].frame), 24000.0, 1.0);
  // The lead after the stamp, on the clock as it read when the stamp was taken. A period that
  // played nothing (the sound thread late on a loaded machine) held the play position while time
  // went on: then the stamp says nothing of the frame.
  if (const auto n = live.player->stats()->underruns.load() - underruns; n != 0) {
    std::fprintf(stderr, "%llu underruns over the span: the stamp's frame is not checked\n",
                 static_cast<unsigned long long>(n));
    return;
  }
  const double want = static_cast<double>(before + live.player->lead()) + 0.3 * 48000.0;
  EXPECT_NEAR(static_cast<double>(got[0].frame), want, 96.0);
  EXPECT_EQ(live.player->stats()->late.load(), 0u);
}

// Only the first registration of the start hook counts: this program's players all mark their
// real-time threads, whichever test runs first.
const bool g_marked = [] {
  tessaline_core::stream::on_sound_thread_start(&sorvane_test::mark_realtime_thread);
  return true;
}();

TEST(OscPlayer, AFloodAllocatesNothingOnTheSoundThreadAndLosesOnlyWhatIsCounted) {
  ASSERT_TRUE(g_marked);
  Live live;
  // Warm up, then ten thousand messages in a second, in bundles of a hundred.
  live.send(msg("/tl/note_on", {std::int32_t{60}, std::int32_t{1}}));
  (void)live.logged(1);
  sorvane_test::RealtimeWatch watch;
  std::size_t sent = 0;
  for (int d = 0; d < 100; ++d) {
    std::vector<Bytes> part;
    for (int i = 0; i < 50; ++i) {
      part.push_back(msg("/tl/note_on", {std::int32_t{40 + i}, std::int32_t{90}}));
      part.push_back(msg("/tl/note_off", {std::int32_t{40 + i}}));
    }
    live.send(bundle_of(1, part));
    sent += part.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (live.server->handled() + live.server->ignored() < sent + 1 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(live.server->handled() + live.server->ignored(), sent + 1) << "every datagram arrived and was read";
  // Every event taken reaches the engine or is dropped and counted, however late the sound thread.
  const auto accounted = [&] {
    return live.log->published.load(std::memory_order_acquire) + live.player->stats()->dropped.load();
  };
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (accounted() < live.server->handled() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const auto got = live.logged(0);
  EXPECT_EQ(got.size() + live.player->stats()->dropped.load(), live.server->handled())
      << "every event taken reached the engine or was counted";
  EXPECT_EQ(watch.allocations(), 0u);
  EXPECT_EQ(watch.frees(), 0u);
}

}  // namespace
