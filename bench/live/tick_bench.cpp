// The application's tick on a frame with nothing to take in: the App on the silent output, its
// start preset built, no build running. Each iteration is one tick; p50 and p99 of the ticks are
// reported besides the mean. Target: p99 within 0.2 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "tessaline/live/app.hpp"

namespace {

namespace fs = std::filesystem;

void TickWithNothingToTakeIn(benchmark::State& state) {
  std::string templ = (fs::temp_directory_path() / "sorvane-bench-XXXXXX").string();
  if (!::mkdtemp(templ.data())) std::abort();
  const fs::path home = templ;
  {
    tessaline::live::LiveArgs args;
    args.silent = true;
    args.osc_in = 0;
    args.home = home;
    args.settings = home / "settings.json";  // never the user's own
    auto made = tessaline::live::App::create(args);
    if (!made) {
      state.SkipWithError(made.error().c_str());
      return;
    }
    tessaline::live::App& app = **made;
    for (int i = 0; i < 100; ++i) app.tick();  // past the first frames' look-ups
    std::vector<double> us;
    us.reserve(1 << 20);
    for (auto _ : state) {
      const auto t0 = std::chrono::steady_clock::now();
      app.tick();
      us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    std::ranges::sort(us);
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  }
  std::error_code ec;
  fs::remove_all(home, ec);
}
BENCHMARK(TickWithNothingToTakeIn)->Unit(benchmark::kMicrosecond)->Iterations(20000);

}  // namespace
BENCHMARK_MAIN();
