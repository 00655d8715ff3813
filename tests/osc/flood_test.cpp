// A flood of OSC note-ons into a player of the real piano: the sound runs again after the flood's
// end, and what the blocks could not start was dropped and counted. Its pace after the flood is
// bench/osc's.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "tessaline-core/params/params.hpp"
#include "tessaline-core/stream/synth/synth_engine.hpp"
#include "tessaline/osc/server.hpp"
#include "tessaline/player/player.hpp"
#include "tests/support/osc_wire.hpp"

namespace {

namespace osc = tessaline::osc;
namespace pl = tessaline::player;
namespace stream = tessaline_core::stream;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// Turns the engines' cost counters (and so the refused count in the player's reports) on for a
// test, and off again.
struct Measuring {
  Measuring() { stream::set_measuring(true); }
  ~Measuring() { stream::set_measuring(false); }
};

TEST(OscFlood, TheSoundRunsAgainAfterAFloodsEndAndTheDroppedNotesAreCounted) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitized final piano does not render in real time, flood or not";
#endif
  Measuring measuring;
  auto params = tessaline_core::params::preset("default");
  ASSERT_TRUE(params);
  auto engine = std::make_unique<stream::synth::SynthEngine>(*params, 48000.0,
                                                             tessaline_core::render::QualityLevel::Final, 1);
  auto player = pl::Player::start(std::move(engine), 0.02, 2, 0);
  ASSERT_TRUE(player) << player.error();
  auto server = osc::listen(**player, 0, "Sorvane");
  ASSERT_TRUE(server) << server.error();
  auto client = platform::net::UdpSocket::bind_loopback(0);
  ASSERT_TRUE(client);
  const platform::net::Address to{platform::net::kLoopback, (*server)->port()};
  const auto& clock = (*player)->clock();
  const auto& stats = (*player)->stats();

  // 50,000 note-ons a second for 5 s, across the keyboard, in bundles of a hundred.
  const double seconds = 5.0, rate = 50000.0;
  const auto start = Clock::now();
  std::uint64_t sent = 0, refused = 0;
  for (std::uint64_t k = 0;;) {
    const double t = std::chrono::duration<double>(Clock::now() - start).count();
    if (t >= seconds) break;
    while (static_cast<double>(sent) < t * rate) {
      std::vector<Bytes> notes;
      for (int i = 0; i < 100; ++i, ++k) {
        notes.push_back(osc::encode("/tl/note_on", std::vector<osc::Arg>{std::int32_t(21 + k % 88), std::int32_t{100}}));
      }
      (void)client->send_to(sorvane_test::bundle_of(1, notes), to);
      sent += notes.size();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (std::unique_lock g(stats->report_lock); g.owns_lock()) refused += std::exchange(stats->report.parts.refused, 0);
  }
  const auto end = Clock::now();
  const std::uint64_t played_at_end = clock->played.load();

  // From a second after the end, the output goes on playing the sound thread's blocks: two
  // seconds of them, within ten times that however loaded the machine.
  while (Clock::now() < end + std::chrono::seconds(1)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const std::uint64_t a = clock->played.load();
  const std::uint64_t underruns = stats->underruns.load();
  const auto give_up = Clock::now() + std::chrono::seconds(20);
  while (clock->played.load() < a + 2 * 48000 && Clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const double run = static_cast<double>(clock->played.load() - a) / 48000.0;
  // The reports of the flood's last second come once a second.
  const auto report_end = Clock::now() + std::chrono::seconds(3);
  while (Clock::now() < report_end) {
    if (std::unique_lock g(stats->report_lock); g.owns_lock()) refused += std::exchange(stats->report.parts.refused, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const std::string seen = "sent " + std::to_string(sent) + " note-ons, the server took " +
                           std::to_string((*server)->handled()) + " and ignored " + std::to_string((*server)->ignored()) +
                           "; the engine refused " + std::to_string(refused) + "; played " +
                           std::to_string(static_cast<double>(played_at_end) / 48000.0) + " s by the flood's end";
  EXPECT_GE(run, 2.0) << "in the 20 s from 1 s after the flood the output played " << run << " s, with "
                      << stats->underruns.load() - underruns << " underruns; " << seen;
  EXPECT_GT(refused, 0u) << seen;
  std::printf("%s\n", seen.c_str());
}

}  // namespace
