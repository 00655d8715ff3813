// The companion program's requests on the window's thread, with 1000 saved presets of about
// 3 KB: one tick that answers one request of a kind (target 1 ms; a list for one channel reads
// every file for its layers, target 150 ms), and a burst of 64 of one kind sent over loopback
// OSC, answered one a frame (target: all within 64 frames).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/live/bench_app.hpp"
#include "platform/udp.hpp"
#include "tessaline/live/app.hpp"
#include "tessaline/osc/message.hpp"
#include "tessaline/osc/server.hpp"
#include "tessaline/presets/builtin.hpp"

namespace {

namespace osc = tessaline::osc;
using platform::net::UdpSocket;

// The App listening on a port of the system's choice and a socket of the bench's own that the
// answers go to (drained between the timed ticks).
struct Listening {
  bench_live::BenchApp b{1000};
  std::optional<UdpSocket> peer;
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(65536);

  bool start() {
    if (!b.app) return false;
    b.app->osc_listener().set_port(0);
    if (auto s = osc::listen(*b.app->player(), 0, "Sorvane")) b.app->osc_listener().take(std::move(*s));
    if (auto s = UdpSocket::bind_loopback(0)) peer.emplace(std::move(*s));
    return b.app->osc_listener().server() && peer;
  }
  osc::ReturnAddress to() const {
    return platform::net::Address{platform::net::kLoopback, peer->local_port().value_or(0)};
  }
  std::size_t drain() {
    std::size_t n = 0;
    platform::net::Address from;
    while (peer->receive_within(buffer, from, 0)) ++n;
    return n;
  }
};

template <class Push>
void one_request_a_tick(benchmark::State& state, Push push) {
  Listening l;
  if (!l.start()) return state.SkipWithError("no App or no OSC");
  bench_live::time_ticks(state, *l.b.app, [&] {
    l.drain();
    push(l);
  });
}

void AnswerTheWholePresetList(benchmark::State& state) {
  one_request_a_tick(state, [](Listening& l) {
    (void)l.b.app->osc_listener().server()->requests().presets.push(osc::PresetAsk{std::nullopt, 0, false, l.to()});
  });
}
BENCHMARK(AnswerTheWholePresetList)->Unit(benchmark::kMicrosecond)->Iterations(500);

void AnswerOneChannelsPresetList(benchmark::State& state) {
  one_request_a_tick(state, [](Listening& l) {
    (void)l.b.app->osc_listener().server()->requests().presets.push(osc::PresetAsk{std::nullopt, 1, false, l.to()});
  });
}
BENCHMARK(AnswerOneChannelsPresetList)->Unit(benchmark::kMillisecond)->Iterations(20);

void ChooseAPresetForTheWholeProgram(benchmark::State& state) {
  int i = 0;
  one_request_a_tick(state, [&](Listening& l) {
    const std::string id = "set:" + tessaline::built_ins()[static_cast<std::size_t>(++i % 2)].name;
    (void)l.b.app->osc_listener().server()->requests().presets.push(osc::PresetAsk{id, 0, true, l.to()});
  });
}
BENCHMARK(ChooseAPresetForTheWholeProgram)->Unit(benchmark::kMicrosecond)->Iterations(200);

void SetTheChannels(benchmark::State& state) {
  int i = 0;
  one_request_a_tick(state, [&](Listening& l) {
    // One layer and two in turn: a slot added, then turned off again.
    std::vector<std::int64_t> asked{1};
    if (++i % 2 == 0) asked.push_back(2);
    (void)l.b.app->osc_listener().server()->requests().channels.push(osc::ChannelsAsk{std::move(asked), l.to()});
  });
}
BENCHMARK(SetTheChannels)->Unit(benchmark::kMicrosecond)->Iterations(200);

void SetTheBandsRoom(benchmark::State& state) {
  int i = 0;
  one_request_a_tick(state, [&](Listening& l) {
    (void)l.b.app->osc_listener().server()->requests().spaces.push(
        osc::SpaceAsk{++i % 2 == 0 ? "Concert Hall" : "Jazz Club", l.to()});
  });
}
BENCHMARK(SetTheBandsRoom)->Unit(benchmark::kMicrosecond)->Iterations(200);

// 64 room requests (the queue's room) sent over loopback; the frames until all are answered.
void ABurstOfSixtyFourRooms(benchmark::State& state) {
  Listening l;
  if (!l.start()) return state.SkipWithError("no App or no OSC");
  const auto ask = osc::encode("/tl/space", std::vector<osc::Arg>{std::string("Dry")});
  double frames = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::uint64_t before = l.b.app->osc_listener().server()->handled();
    for (std::size_t i = 0; i < osc::kRequestCapacity; ++i)
      (void)l.peer->send_to(ask, {platform::net::kLoopback, l.b.app->osc_listener().server()->port()});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (l.b.app->osc_listener().server()->handled() + l.b.app->osc_listener().server()->ignored() <
               before + osc::kRequestCapacity &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    state.ResumeTiming();
    std::size_t answered = 0;
    std::size_t ticks = 0;
    while (answered < osc::kRequestCapacity && ticks < 4 * osc::kRequestCapacity) {
      l.b.app->tick();
      ++ticks;
      answered += l.drain();
    }
    frames = static_cast<double>(ticks);
    if (answered < osc::kRequestCapacity) state.SkipWithError("a request was not answered");
  }
  state.counters["frames"] = frames;
}
BENCHMARK(ABurstOfSixtyFourRooms)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
