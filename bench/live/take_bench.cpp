// The hour-long audio take: an hour of 48 kHz stereo from the recorder (driven here faster than
// real time, on a recorder of its own that feeds the App's take channel), the App ticking every
// 1600 frames as a window at 30 Hz would, then the take written by its writer. Reported: blocks
// the recorder could not send (target 0), the tick's p50 and p99 while collecting, the seconds
// the writer took, and the peak memory over the samples' own 8 bytes a frame (target <= 1.1).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "bench/live/bench_app.hpp"
#include "tessaline/player/recorder.hpp"

namespace {

namespace pl = tessaline::player;
namespace midi = tessaline_core::midi;

void HourLongTake(benchmark::State& state) {
  bench_live::BenchApp b(0);
  if (!b.app) return state.SkipWithError(b.error.c_str());
  tessaline::live::App& app = *b.app;
  constexpr double kRate = 48000.0;
  constexpr std::size_t kBlock = pl::TakeBlocks::kFrames;
  constexpr std::uint64_t kTickFrames = 1600;  // 30 frames a second
  for (auto _ : state) {
    auto stats = std::make_shared<pl::Stats>();
    pl::Recorder recorder(kRate, stats, app.player()->takes());
    std::array<float, kBlock> left{}, right{};
    bench_live::reset_peak();
    const double before = bench_live::status_bytes("VmRSS");
    recorder.command(pl::Record{std::nullopt, true});
    recorder.on_event(0, 0, 0, midi::NoteOn{60, 90});  // held all the hour: the take never dies away
    std::vector<double> us;
    us.reserve(120000);
    std::uint64_t frame = 0, next_tick = kTickFrames;
    double phase = 0.0;
    while (stats->record.load() == 2) {
      for (std::size_t j = 0; j < kBlock; ++j, phase += 2.0 * std::numbers::pi * 220.0 / kRate) {
        left[j] = right[j] = static_cast<float>(0.1 * std::sin(phase));
      }
      recorder.on_block(left, right, frame);
      frame += kBlock;
      if (frame >= next_tick) {
        next_tick += kTickFrames;
        const auto t0 = std::chrono::steady_clock::now();
        app.tick();
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
      }
    }
    const std::uint64_t frames = stats->take_frames.load();
    const auto w0 = std::chrono::steady_clock::now();
    while (!app.status().starts_with("Recorded ") && !app.status().starts_with("record: ")) {
      app.tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
    const double written = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    if (!app.status().starts_with("Recorded ")) state.SkipWithError(app.status().c_str());
    state.counters["dropped"] = static_cast<double>(stats->dropped.load());
    bench_live::percentiles(state, us, "tick_");
    state.counters["write_s"] = written;
    state.counters["peak_over_samples"] =
        (bench_live::status_bytes("VmHWM") - before) / (8.0 * static_cast<double>(frames));
    state.counters["take_s"] = static_cast<double>(frames) / kRate;
  }
}
BENCHMARK(HourLongTake)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
