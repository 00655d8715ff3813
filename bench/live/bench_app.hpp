#pragma once
// The App the application state's benchmarks drive: on the silent output, with its home and
// settings in a fresh folder that goes with it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessaline/live/app.hpp"
#include "tessaline/presets/builtin.hpp"

namespace bench_live {

namespace fs = std::filesystem;

// The median and the 99th percentile of `us` (sorted here) as the counters `{prefix}p50_us` and
// `{prefix}p99_us`.
inline void percentiles(benchmark::State& state, std::vector<double>& us, std::string_view prefix = "") {
  if (us.empty()) return;
  std::ranges::sort(us);
  state.counters[std::string(prefix) + "p50_us"] = us[us.size() / 2];
  state.counters[std::string(prefix) + "p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

// A field of /proc/self/status in bytes ("VmHWM", "VmRSS").
inline double status_bytes(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(field + ":")) return 1024.0 * std::stod(line.substr(field.size() + 1));
  }
  return 0.0;
}

// Forgets the peak so far: VmHWM starts again from the present size.
inline void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// An App on the silent output with its home in a fresh folder holding `saved` preset files, or at
// `at` (the settings file staying in the fresh folder).
class BenchApp {
 public:
  explicit BenchApp(int saved, const std::optional<fs::path>& at = std::nullopt) {
    std::string templ = (fs::temp_directory_path() / "sorvane-bench-XXXXXX").string();
    if (!::mkdtemp(templ.data())) std::abort();
    home_ = templ;
    const fs::path folder = home_ / "presets";
    fs::create_directories(folder);
    const auto list = tessaline::built_ins();
    for (int i = 0; i < saved; ++i) {
      std::ofstream(folder / ("Saved preset " + std::to_string(i) + ".json"), std::ios::binary)
          << list[static_cast<std::size_t>(i) % list.size()].text;
    }
    // Filled long ago, as the program meets the musician's folder.
    fs::last_write_time(folder, fs::file_time_type::clock::now() - std::chrono::hours(1));
    tessaline::live::AppConfig args;
    args.output = tessaline::live::OutputKind::Silent;
    args.osc_port = 0;
    args.home = at.value_or(home_);
    args.settings = home_ / "settings.json";  // never the user's own
    auto made = tessaline::live::App::create(args);
    if (made) {
      app = std::move(*made);
      for (int i = 0; i < 100; ++i) app->tick();  // past the first frames' look-ups
    } else {
      error = made.error();
    }
  }
  ~BenchApp() {
    app.reset();
    std::error_code ec;
    fs::remove_all(home_, ec);
  }
  std::unique_ptr<tessaline::live::App> app;
  std::string error;

 private:
  fs::path home_;
};

// Ticks `app` once per iteration, `before` first each time (untimed); p50 and p99 besides the
// mean.
template <class Before>
void time_ticks(benchmark::State& state, tessaline::live::App& app, Before before) {
  std::vector<double> us;
  us.reserve(1 << 20);
  for (auto _ : state) {
    before();
    const auto t0 = std::chrono::steady_clock::now();
    app.tick();
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  percentiles(state, us);
}

}  // namespace bench_live
