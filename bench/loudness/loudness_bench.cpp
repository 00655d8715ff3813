// Limiter and true-peak throughput in frames per second, with libebur128's true peak on the
// same signals in the same run.
#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "tessaline-core/loudness/limiter.hpp"
#include "tessaline-core/loudness/measures.hpp"
#include "tessaline-core/util/random.hpp"

namespace {

using namespace tessaline_core::loudness;

constexpr double kRate = 48000;

struct Stereo {
  std::vector<float> left;
  std::vector<float> right;
};

// 0: decaying tones, like played music (most true-peak windows are skipped);
// 1: white noise (many windows reach the filters).
const Stereo& signal(int kind) {
  // Built once, on the first call, and shared afterwards, so the limiter and both true-peak
  // benchmarks read the same samples and no timed loop pays for making them. `kind` indexes the
  // array unchecked and must be 0 or 1.
  static const std::array<Stereo, 2> sigs = [] {
    std::array<Stereo, 2> out;
    const std::size_t n = static_cast<std::size_t>(kRate) * 10;
    tessaline_core::util::SplitMix64 rng(2024);
    for (auto& s : out) {
      s.left.assign(n, 0.0f);
      s.right.assign(n, 0.0f);
    }
    // A tone starts every 9000 frames (0.1875 s) and lasts at most 96000 (2 s), so up to 11
    // overlap. They are summed with +=, which relies on the zero fill above; the bound on n cuts
    // the last ones short.
    for (std::size_t start = 0; start < n; start += 9000) {
      // Whole semitone steps up from 110 Hz: a draw of 0.5 gives floor(18) = 18 steps, 110 x
      // 2^1.5, about 311 Hz.
      const double f = 110.0 * std::pow(2.0, std::floor(rng.uniform() * 36.0) / 12.0);
      for (std::size_t i = start; i < n && i < start + 96000; ++i) {
        const double dt = static_cast<double>(i - start) / kRate;
        const double v = 0.2 * std::exp(-3.0 * dt) * std::sin(2.0 * std::numbers::pi * f * dt);
        out[0].left[i] += static_cast<float>(v);
        out[0].right[i] += static_cast<float>(0.7 * v);
      }
    }
    // The noise continues the generator the tones drew from, so a change in the number of tones
    // also changes the noise.
    for (std::size_t i = 0; i < n; ++i) {
      out[1].left[i] = static_cast<float>(0.2 * rng.gauss());
      out[1].right[i] = static_cast<float>(0.2 * rng.gauss());
    }
    return out;
  }();
  return sigs[kind];
}

void BM_Limiter(benchmark::State& state) {
  const bool live = state.range(0) != 0;
  const Stereo& s = signal(1);
  // Made once, outside the loop, so the limiter's state carries from one block to the next as in a
  // continuous stream. Argument 0 picks the fixed 0.5 ceiling, 1 the live form.
  Limiter lim = live ? Limiter::live(kRate) : Limiter::with_ceiling(kRate, 0.5f);
  std::vector<float> l(s.left.begin(), s.left.begin() + 1024);
  std::vector<float> r(s.right.begin(), s.right.begin() + 1024);
  std::size_t frames = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(lim.process(l, r, 3.0f, 3.0f));
    // Fresh input each block, so the gain keeps working.
    std::copy(s.left.begin(), s.left.begin() + 1024, l.begin());
    // These copies are inside the timed loop, so their cost counts in the limiter's figure.
    std::copy(s.right.begin(), s.right.begin() + 1024, r.begin());
    frames += 1024;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(frames));
  state.SetLabel(live ? "live, 1024-frame blocks, 3x gain into noise" : "file, 1024-frame blocks, 3x gain into noise");
}
BENCHMARK(BM_Limiter)->Arg(0)->Arg(1);

void BM_TruePeak_Ours(benchmark::State& state) {
  const Stereo& s = signal(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(true_peak_db(s.left, s.right));
  // Counts stereo frames, not single samples: 480000 an iteration. The libebur128 benchmark counts
  // the same way, which keeps the two rates comparable.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * s.left.size()));
  state.SetLabel(state.range(0) == 0 ? "tones" : "noise");
}
BENCHMARK(BM_TruePeak_Ours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_TruePeak_Ebur128(benchmark::State& state) {
  const Stereo& s = signal(static_cast<int>(state.range(0)));
  // libebur128 takes interleaved frames, so frame i goes to 2i and 2i + 1; done before the loop to
  // keep it untimed.
  std::vector<float> inter(s.left.size() * 2);
  for (std::size_t i = 0; i < s.left.size(); ++i) {
    inter[2 * i] = s.left[i];
    inter[2 * i + 1] = s.right[i];
  }
  for (auto _ : state) {
    // A new state each iteration, because libebur128 keeps the highest peak over everything fed to
    // a state. Its creation and destruction are therefore part of the time.
    ebur128_state* st = ebur128_init(2, static_cast<unsigned>(kRate), EBUR128_MODE_TRUE_PEAK);
    ebur128_add_frames_float(st, inter.data(), s.left.size());
    double pl = 0.0;
    double pr = 0.0;
    ebur128_true_peak(st, 0, &pl);
    ebur128_true_peak(st, 1, &pr);
    benchmark::DoNotOptimize(pl + pr);
    ebur128_destroy(&st);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * s.left.size()));
  state.SetLabel(state.range(0) == 0 ? "tones" : "noise");
}
BENCHMARK(BM_TruePeak_Ebur128)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
