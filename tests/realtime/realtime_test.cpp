// The real-time threads (sound thread, output thread, layer workers) allocate and free nothing
// while a real wind engine plays a dense stream of notes, through engine swaps, a panic, a take
// and layer actions. Every such thread marks itself through the sound-thread start hook, which
// only the first registration sets: this program registers the marker before any player starts.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "tessaline-core/dsp/reverb_ir.hpp"
#include "tessaline-core/stream/room/room.hpp"
#include "tessaline/player/player.hpp"
#include "tessaline/sound/sound_build.hpp"
#include "tessaline/sound/sound_options.hpp"
#include "tests/support/alloc_counter.hpp"
#include "tests/support/engine_stub.hpp"
#include "tests/support/signals.hpp"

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

// Whether `pred` came to hold within 30 s.
bool until(const std::function<bool()>& pred) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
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
  // Warm up: every note once, so that first-use tables are built before the watch, and rendered
  // past their release however late a loaded machine lets the sound thread get there.
  std::uint64_t warmed = 0;
  for (std::uint8_t k = 40; k < 90; ++k) {
    const std::uint64_t t = p.clock()->position() + p.lead();
    p.events()->send({t, 0, midi::NoteOn{k, 90}});
    p.events()->send({t + 2000, 0, midi::NoteOff{k}});
    warmed = t + 2000 + 4800;
  }
  ASSERT_TRUE(until([&] { return p.stats()->rendered.load() >= warmed; }))
      << "the warm-up rendered to frame " << p.stats()->rendered.load() << " of " << warmed << " within 30 s";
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
  // The spent action back here, however late the sound thread ran it.
  std::size_t spent = 0;
  EXPECT_TRUE(until([&] {
    drain_takes(p);
    return (spent += p.collect()) >= 1;
  })) << "the spent action did not come back within 30 s";
  drain_takes(p);
  EXPECT_EQ(watch.allocations(), 0u);
  EXPECT_EQ(watch.frees(), 0u);
  EXPECT_EQ(p.stats()->dropped.load(), 0u);
  EXPECT_GT(p.stats()->rendered.load(), 4800u);

  // The watch does see the sound thread: an action that allocates there is counted.
  sorvane_test::RealtimeWatch control;
  p.layers([](tessaline_core::stream::layers::LayerMix&) { g_kept = std::make_unique<std::vector<int>>(100); });
  EXPECT_TRUE(until([&] { return control.allocations() > 0; })) << "no allocation counted within 30 s";
}

// A cheap layer engine: a sine per held note and, when asked, a room of its own that it hands to
// the mix.
class RoomTone final : public sorvane_test::EngineStub {
 public:
  // Room seed 0: no room.
  RoomTone(std::uint64_t room_seed, double rate) : rate_(rate) {
    if (room_seed != 0) {
      const auto noise = [&](std::uint64_t s) { return sorvane_test::decaying_noise(s, 0.2, 200.0, rate); };
      room_.emplace(tessaline_core::dsp::IrPair{noise(room_seed), noise(room_seed + 1)}, 0.5, rate);
      key_ = "room " + std::to_string(room_seed);
    }
  }
  void event(std::size_t, const midi::EventKind& kind) override {
    if (const auto* on = std::get_if<midi::NoteOn>(&kind)) amp_[on->key & 127] = on->velocity / 512.0f;
    if (const auto* off = std::get_if<midi::NoteOff>(&kind)) amp_[off->key & 127] = 0.0f;
  }
  void process(std::span<float> left, std::span<float> right) override { render(left, right, 1024); }
  bool pieces() const override { return true; }
  void process_piece(std::span<float> left, std::span<float> right) override {
    render(left, right, std::min<std::size_t>(left.size(), 1024));
  }
  bool idle() const override { return active_voices() == 0; }
  std::size_t active_voices() const override {
    return static_cast<std::size_t>(std::ranges::count_if(amp_, [](float a) { return a != 0.0f; }));
  }
  void prefetch(std::uint8_t, std::uint8_t) override {}
  void forget_announced() override {}
  std::size_t notes_ahead() const override { return 0; }
  Parts take_parts() override { return {}; }
  Parts last_piece() const override { return {}; }
  std::optional<tessaline_core::stream::RoomHandover> take_room() override {
    if (!room_) return std::nullopt;
    tessaline_core::stream::RoomHandover h{key_, std::move(room_), 0.8f};
    room_.reset();
    return h;
  }

 private:
  void render(std::span<float> left, std::span<float> right, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      float v = 0.0f;
      for (std::size_t k = 0; k < 128; ++k) {
        if (amp_[k] == 0.0f) continue;
        phase_[k] += 440.0 * std::exp2((static_cast<double>(k) - 69.0) / 12.0) / rate_;
        phase_[k] -= std::floor(phase_[k]);
        v += amp_[k] * static_cast<float>(std::sin(6.283185307179586 * phase_[k]));
      }
      left[i] = v;
      right[i] = v;
    }
  }
  double rate_;
  std::optional<tessaline_core::stream::room::Room> room_;
  std::string key_;
  std::array<float, 128> amp_{};
  std::array<double, 128> phase_{};
};

// Waits until the sound thread has run `count` actions, collecting what it handed back.
bool ran(pl::Player& p, const std::atomic<int>& done, int count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (done.load() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    (void)p.collect();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(Realtime, InstallsAndLayerActionsAllocateAndFreeNothingOnTheSoundThread) {
  namespace layers = tessaline_core::stream::layers;
  tessaline_core::stream::on_sound_thread_start(&sorvane_test::mark_realtime_thread);
  constexpr double kRate = 48000.0;
  auto first = std::make_unique<layers::LayerMix>(kRate);
  first->set(0, std::make_unique<RoomTone>(1, kRate), {.channels = 0xFFFF});
  auto started = pl::Player::start(std::move(first), 0.02, 2, 0);
  ASSERT_TRUE(started) << started.error();
  pl::Player& p = **started;
  // Made here, as the application makes them on the thread that takes the built engines in.
  std::vector<layers::LayerMix::Prepared> engines;
  for (std::uint64_t i = 0; i < 101; ++i) {
    const std::uint64_t seed = i % 4 == 3 ? 0 : 10 + i % 3;
    engines.push_back(layers::LayerMix::prepare(std::make_unique<RoomTone>(seed, kRate)));
  }
  std::atomic<int> done{0};
  int sent = 0;
  // One install and one other action; the first round warms up before the watch.
  auto round = [&](std::size_t i) {
    const std::size_t slot = i % 4;
    const layers::LayerSettings s{.level = -3.0f, .delay = i % 2 ? 15.0f : 0.0f, .channels = 0xFFFF, .octave = 0};
    p.layers([e = std::move(engines[i]), slot, s, &done](layers::LayerMix& m) mutable {
      m.set(slot, std::move(e), s);
      done.fetch_add(1);
    });
    const std::uint64_t t = p.clock()->position() + p.lead();
    const auto key = static_cast<std::uint8_t>(48 + i % 30);
    p.events()->send({t, 0, midi::NoteOn{key, 100}});
    p.events()->send({t + 3000, 0, midi::NoteOff{key}});
    p.layers([i, slot, &done](layers::LayerMix& m) {
      switch (i % 5) {
        case 0: m.mix(slot, {.level = -6.0f, .delay = 5.0f, .channels = 0x0003, .octave = 1}); break;
        case 1: m.move_layer(slot, 4, {.channels = 0xFFFF}); break;
        case 2: m.retire(slot, i % 3 == 0); break;
        case 3: m.silence(slot, i % 2 == 1); break;
        default: m.share_rooms(0x0F, slot); break;
      }
      done.fetch_add(1);
    });
    sent += 2;
    return ran(p, done, sent);
  };
  ASSERT_TRUE(round(0));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  (void)p.collect();
  sorvane_test::RealtimeWatch watch;
  const std::uint64_t rendered = p.stats()->rendered.load();
  std::size_t collected = 0;
  for (std::size_t i = 1; i < engines.size(); ++i) {
    ASSERT_TRUE(round(i)) << "the sound thread ran " << done.load() << " of " << sent << " actions";
    collected += p.collect();
  }
  // Long enough for the replaced layers and their rooms to ring out and be handed back.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (p.stats()->rendered.load() < rendered + 5 * 48000 && std::chrono::steady_clock::now() < deadline) {
    collected += p.collect();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  collected += p.collect();
  EXPECT_EQ(watch.allocations(), 0u);
  EXPECT_EQ(watch.frees(), 0u);
  EXPECT_EQ(p.stats()->dropped.load(), 0u);
  EXPECT_GE(p.stats()->rendered.load(), rendered + 5 * 48000) << "the sound thread kept rendering";
  EXPECT_GE(collected, 200u) << "the spent actions, layers and rooms came back here";
}

}  // namespace
