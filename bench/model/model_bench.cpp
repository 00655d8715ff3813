// The piano model's two heavy steps. Construction: a fresh model from its parameters every
// iteration (nothing of one build is kept for the next). The hammer strike: the AVX2 mode step
// side by side with the portable form it must equal, at each velocity layer's hammer speed
// (0.4 x 12^(velocity / 127) m/s), on a tenor and a bass string.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tessaline-core/model/hammer.hpp"
#include "tessaline-core/model/model.hpp"
#include "tessaline-core/util/ftz_guard.hpp"

namespace {

namespace th = tessaline_core::hammer;
using tessaline_core::model::Model;
using tessaline_core::params::Params;

constexpr double kRate = 48000.0;
constexpr std::int64_t kLayers[] = {16, 40, 64, 96, 127};  // MIDI velocities

Params seeded_preset() {
  Params p;
  (void)p.set("seed", 31337);
  (void)p.set("variation_seed", 42);
  (void)p.set("age", 0.4);
  (void)p.set_curve("hardness", {0.1, 0.05, 0, 0, 0, -0.05, -0.1, -0.1});
  return p;
}

void BM_ModelBuild(benchmark::State& state) {
  const Params p = state.range(0) == 0 ? Params{} : seeded_preset();
  std::uint64_t seed = 1;
  for (auto _ : state) {
    Model m(p, kRate, seed++);
    benchmark::DoNotOptimize(m.key_gain.data());
  }
  state.SetLabel(state.range(0) == 0 ? "default" : "seeded, variation, age, curve");
}
BENCHMARK(BM_ModelBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

struct StringModes {
  std::vector<double> freqs;
  std::vector<double> losses;
  double f0;
};

// The model's own partial series for a key: n f0 sqrt(1 + B n^2) up to 16 kHz, at most 100.
StringModes string_of(const Model& m, std::size_t key) {
  StringModes s{{}, {}, *m.fundamental(key)};
  const double b = *m.inharmonicity_of(key);
  for (int n = 1; n <= 100; ++n) {
    const double f = n * s.f0 * std::sqrt(1.0 + b * n * n);
    if (f > 16000.0) break;
    s.freqs.push_back(f);
    s.losses.push_back(m.sustain_rates(key, f)->rate);
  }
  return s;
}

void strike_bench(benchmark::State& state, th::StrikePath path) {
  const tessaline_core::util::FtzGuard ftz;
  if (path == th::StrikePath::avx2 && !th::avx2_available()) {
    state.SkipWithError("no AVX2 here");
    return;
  }
  static const Model model(Params{}, kRate, 1);
  const auto key = static_cast<std::size_t>(state.range(0));
  const auto s = string_of(model, key);
  const double speed = 0.4 * std::pow(12.0, static_cast<double>(state.range(1)) / 127.0);
  const th::StrikeInput in{.freqs = s.freqs, .losses = s.losses, .f0 = s.f0, .key = key, .position = 0.12,
                           .strings = 3, .speed = speed};
  for (auto _ : state) {
    auto r = th::strike(in, kRate, path);
    benchmark::DoNotOptimize(r.amps.data());
  }
  state.SetItemsProcessed(state.iterations());  // strikes
  state.SetLabel(std::to_string(s.freqs.size()) + " modes");
}

}  // namespace

// Each layer's two forms are registered next to each other, so they run under the same load.
int main(int argc, char** argv) {
  for (std::int64_t key : {20, 48})
    for (std::int64_t v : kLayers)
      for (auto [name, path] : {std::pair{"Strike/portable", th::StrikePath::portable},
                                std::pair{"Strike/avx2", th::StrikePath::avx2}}) {
        const std::string label = std::string(name) + "/key:" + std::to_string(key) + "/velocity:" + std::to_string(v);
        benchmark::RegisterBenchmark(label.c_str(), [path](benchmark::State& st) { strike_bench(st, path); })
            ->Args({key, v})
            ->Unit(benchmark::kMicrosecond);
      }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
