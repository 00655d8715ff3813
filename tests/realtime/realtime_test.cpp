// The real-time threads (sound thread, output thread, layer workers) allocate and free nothing
// while a real wind engine plays a dense stream of notes, through engine swaps, a panic, a take
// and layer actions. Every such thread marks itself through the sound-thread start hook, which
// only the first registration sets: this program registers the marker before any player starts.
#include <gtest/gtest.h>

#include <thread>

#include "tessaline/sound/sound_build.hpp"
#include "tessaline/player/player.hpp"
#include "tessaline/sound/sound_options.hpp"
#include "tests/support/alloc_counter.hpp"

namespace {

namespace pl = tessaline::player;
namespace midi = tessaline_core::midi;

std::unique_ptr<tessaline_core::stream::Engine> wind(const char* preset, double rate) {
  tessaline::SoundArgs args;
  args.preset = preset;
  auto layers = tessaline::chosen(args);
  EXPECT_TRUE(layers);
  auto params = tessaline::sound_params(args, *layers);
  EXPECT_TRUE(params);
  auto engine = tessaline::sound_engine(args, *layers, *params, rate, tessaline::EngineUse::Live);
  EXPECT_TRUE(engine) << engine.error();
  return std::move(*engine);
}

std::unique_ptr<std::vector<int>> g_kept;  // what the control action allocates, kept from elision

// Two wind layers on every channel: both busy in every block, so that the layer workers render.
std::unique_ptr<tessaline_core::stream::Engine> band(double rate) {
  auto mix = std::make_unique<tessaline_core::stream::layers::LayerMix>(rate);
  mix->set(0, wind("Trumpet", rate), {.channels = 0xFFFF});
  mix->set(1, wind("Tenor Sax", rate), {.channels = 0xFFFF});
  return mix;
}

void drain_takes(pl::Player& p) {
  pl::Rec m;
  while (p.takes()->ring.pop(m)) {
    if (m.kind == pl::Rec::Kind::Audio || m.kind == pl::Rec::Kind::Preroll) p.takes()->pool.give_back(m.block);
  }
}

TEST(Realtime, NoAllocationOrFreeOnTheRealTimeThreadsInSteadyState) {
  tessaline_core::stream::on_sound_thread_start(&sorvane_test::mark_realtime_thread);
  auto started = pl::Player::start(band(48000.0), 0.02, 2, 0);
  ASSERT_TRUE(started) << started.error();
  pl::Player& p = **started;
  auto spare = band(48000.0);
  // Warm up: every note once, so that first-use tables are built before the watch.
  for (std::uint8_t k = 40; k < 90; ++k) {
    const std::uint64_t t = p.clock()->position() + p.lead();
    p.events()->send({t, 0, midi::NoteOn{k, 90}});
    p.events()->send({t + 2000, 0, midi::NoteOff{k}});
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  sorvane_test::RealtimeWatch watch;
  p.record(std::nullopt, true);
  for (int step = 0; step < 150; ++step) {
    const std::uint64_t t = p.clock()->position() + p.lead();
    for (int n = 0; n < 4; ++n) {
      const auto k = static_cast<std::uint8_t>(48 + (step * 7 + n * 5) % 36);
      p.events()->send({t + static_cast<std::uint64_t>(n) * 37, 0, midi::NoteOn{k, 100}});
      p.events()->send({t + 3000 + static_cast<std::uint64_t>(n) * 37, 0, midi::NoteOff{k}});
    }
    if (step == 50) p.engine(std::move(spare));
    if (step == 90) p.panic();
    if (step == 100) p.layers([](tessaline_core::stream::layers::LayerMix&) {});
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    drain_takes(p);
  }
  p.record(std::nullopt, false);
  p.record(std::nullopt, false);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  drain_takes(p);
  EXPECT_EQ(watch.allocations(), 0u);
  EXPECT_EQ(watch.frees(), 0u);
  EXPECT_EQ(p.stats()->dropped.load(), 0u);
  EXPECT_GT(p.stats()->rendered.load(), 4800u);
  EXPECT_GE(p.collect(), 1u) << "the spent action came back here";

  // The watch does see the sound thread: an action that allocates there is counted.
  sorvane_test::RealtimeWatch control;
  p.layers([](tessaline_core::stream::layers::LayerMix&) { g_kept = std::make_unique<std::vector<int>>(100); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_GT(control.allocations(), 0u);
}

}  // namespace
