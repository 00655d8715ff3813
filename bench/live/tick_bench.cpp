// The application's tick: on a frame with nothing to take in (the App on the silent output, its
// start preset built, no build running; target p99 0.2 ms), and on the once-a-second frame that
// works out the preset arrows over 1000 saved presets of about 3 KB (target 5 ms); and a touch
// point dragged. Each iteration is one tick (or one set_touch); p50 and p99 are reported besides
// the mean.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench/live/bench_app.hpp"
#include "tessaline/live/app.hpp"

namespace {

using bench_live::time_ticks;

void TickWithNothingToTakeIn(benchmark::State& state) {
  bench_live::BenchApp b(0);
  if (!b.app) return state.SkipWithError(b.error.c_str());
  time_ticks(state, *b.app, [] {});
}
BENCHMARK(TickWithNothingToTakeIn)->Unit(benchmark::kMicrosecond)->Iterations(20000);

void TickOfTheArrowsWith1000Saved(benchmark::State& state) {
  bench_live::BenchApp b(1000);
  if (!b.app) return state.SkipWithError(b.error.c_str());
  // Every tick is the once-a-second one.
  time_ticks(state, *b.app, [&] { b.app->preset_shown().recheck_steps(); });
}
BENCHMARK(TickOfTheArrowsWith1000Saved)->Unit(benchmark::kMicrosecond)->Iterations(500);

// A touch point dragged: one set_touch a frame, each a changed curve and so a synced settings
// write (target 2 ms a frame).
void DragATouchPoint(benchmark::State& state) {
  bench_live::BenchApp b(0);
  if (!b.app) return state.SkipWithError(b.error.c_str());
  tessaline::touch::Touch t = b.app->sound().touch();
  std::vector<double> us;
  us.reserve(1 << 16);
  int i = 0;
  for (auto _ : state) {
    t.points[3] = 0.25 + 0.001 * (++i % 500);
    const auto t0 = std::chrono::steady_clock::now();
    b.app->set_touch(t);
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  bench_live::percentiles(state, us);
}
BENCHMARK(DragATouchPoint)->Unit(benchmark::kMicrosecond)->Iterations(1000);

}  // namespace
