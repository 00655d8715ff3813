// The statistics step of the tick (target 0.2 ms when a report arrives, nothing otherwise): a
// measured report with the busiest block, made into the kept line and a row at the end of the
// log. Each iteration is one diag_tick; p50 and p99 are reported besides the mean.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

#include "bench/live/bench_app.hpp"

namespace {

void time_diag(benchmark::State& state, bool report) {
  bench_live::BenchApp b(0);
  if (!b.app) {
    state.SkipWithError(b.error.c_str());
    return;
  }
  auto& app = *b.app;
  app.diagnostics().log_to(app.session().home() / "stats.tsv");  // removed with the home
  tessaline::player::Report r;
  r.measured = true;
  r.seconds = 1.0;
  r.worst_frames = 256;
  r.parts.voices = 40;
  r.parts.oscillators = 2000;
  std::vector<double> us;
  us.reserve(1 << 16);
  auto& stats = *app.player()->stats();
  for (auto _ : state) {
    if (report) {
      std::lock_guard g(stats.report_lock);
      stats.report = r;
      stats.report_fresh = true;
    }
    const auto t0 = std::chrono::steady_clock::now();
    app.diag_tick();
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  bench_live::percentiles(state, us);
}

void DiagTickWithAReport(benchmark::State& state) { time_diag(state, true); }
void DiagTickWithoutAReport(benchmark::State& state) { time_diag(state, false); }

}  // namespace

BENCHMARK(DiagTickWithAReport)->Unit(benchmark::kMicrosecond)->Iterations(5000);
BENCHMARK(DiagTickWithoutAReport)->Unit(benchmark::kMicrosecond)->Iterations(20000);
