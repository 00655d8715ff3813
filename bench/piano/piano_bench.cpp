// The piano engine: oscillator-samples per second of the kernels (AVX2 against portable, and the
// stereo pairs two at a time on each path), block time with note-on bursts, and engine
// construction at final quality with warm caches.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "tessaline-core/params/params.hpp"
#include "tessaline-core/stream/synth/synth_engine.hpp"

namespace {

namespace ss = tessaline_core::stream::synth;
namespace midi = tessaline_core::midi;
using tessaline_core::render::QualityLevel;

constexpr double kRate = 48000.0;

// 64 decaying partials into one 1024-sample buffer per iteration.
void osc_samples(benchmark::State& state, ss::KernelPath path) {
  const auto saved = ss::kernel_path();
  if (!ss::set_kernel_path(path)) {
    state.SkipWithError("no AVX2");
    return;
  }
  std::vector<ss::Complex> z(64), s(64);
  std::vector<ss::Powers> p(64);
  for (std::size_t i = 0; i < 64; ++i) {
    const double w = 2.0 * M_PI * 110.0 * static_cast<double>(i + 1) / kRate;
    s[i] = {std::cos(w) * 0.99999, std::sin(w) * 0.99999};
    z[i] = {0.01, 0.0};
    p[i] = ss::powers_of(s[i], 1024);
  }
  std::vector<float> buf(1024, 0.0f);
  for (auto _ : state) {
    for (std::size_t i = 0; i < 64; ++i) z[i] = ss::add_osc(z[i], s[i], p[i], buf);
    benchmark::DoNotOptimize(buf.data());
    benchmark::ClobberMemory();
  }
  state.counters["osc_samples_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 64 * 1024, benchmark::Counter::kIsRate);
  ss::set_kernel_path(saved);
}
void BM_osc_portable(benchmark::State& s) { osc_samples(s, ss::KernelPath::Portable); }
void BM_osc_avx2(benchmark::State& s) { osc_samples(s, ss::KernelPath::Avx2); }
BENCHMARK(BM_osc_portable);
BENCHMARK(BM_osc_avx2);

// 64 decaying partials as stereo pairs, two pairs a call, into one 1024-sample buffer pair per
// iteration (the resonance bank's steady elements).
void pair_samples(benchmark::State& state, ss::KernelPath path) {
  const auto saved = ss::kernel_path();
  if (!ss::set_kernel_path(path)) {
    state.SkipWithError("not on this processor");
    return;
  }
  std::vector<ss::PairMember> m(64);
  for (std::size_t i = 0; i < 64; ++i) {
    const double w = 2.0 * M_PI * 110.0 * static_cast<double>(i + 1) / kRate;
    const ss::Complex s{std::cos(w) * 0.99999, std::sin(w) * 0.99999};
    m[i] = {{0.01, 0.0}, s, ss::powers_of(s, 1024), 0.8f, 0.6f, 0.1f};
  }
  std::vector<float> l(1024, 0.0f), r(1024, 0.0f);
  for (auto _ : state) {
    for (std::size_t i = 0; i < 64; i += 4) ss::add_osc_two_pairs(m[i], m[i + 1], m[i + 2], m[i + 3], true, l, r);
    benchmark::DoNotOptimize(l.data());
    benchmark::DoNotOptimize(r.data());
    benchmark::ClobberMemory();
  }
  state.counters["osc_samples_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 64 * 1024, benchmark::Counter::kIsRate);
  ss::set_kernel_path(saved);
}
void BM_pairs_portable(benchmark::State& s) { pair_samples(s, ss::KernelPath::Portable); }
void BM_pairs_avx2(benchmark::State& s) { pair_samples(s, ss::KernelPath::Avx2); }
void BM_pairs_avx512(benchmark::State& s) { pair_samples(s, ss::KernelPath::Avx512); }
BENCHMARK(BM_pairs_portable);
BENCHMARK(BM_pairs_avx2);
BENCHMARK(BM_pairs_avx512);

// Blocks of a pedalled performance with a burst of six note-ons every 12th block: the block
// time's median, 99th percentile and maximum, in ms (a block lasts 21.3 ms).
void block_times(benchmark::State& state, QualityLevel q) {
  const auto preset = tessaline_core::params::preset("default");
  std::vector<double> ms;
  for (auto _ : state) {
    ss::SynthEngine e(*preset, kRate, q, 1);
    std::vector<float> l(1024), r(1024);
    ms.clear();
    for (std::size_t b = 0; b < 480; ++b) {  // about 10 s
      if (b % 48 == 0) e.event(0, midi::Sustain{127});
      if (b % 48 == 40) e.event(0, midi::Sustain{0});
      if (b % 12 == 0) {
        for (std::uint8_t k = 0; k < 6; ++k) {
          e.event(k * 40, midi::NoteOn{static_cast<std::uint8_t>(36 + (b / 12 * 7 + k * 5) % 60), 90});
        }
      }
      if (b % 12 == 6) {
        for (std::uint8_t k = 0; k < 6; ++k) e.event(0, midi::NoteOff{static_cast<std::uint8_t>(36 + (b / 12 * 7 + k * 5) % 60)});
      }
      const auto t0 = std::chrono::steady_clock::now();
      e.process(l, r);
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
  }
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[ms.size() * 99 / 100];
  state.counters["max_ms"] = ms.back();
}
void BM_blocks_draft(benchmark::State& s) { block_times(s, QualityLevel::Draft); }
void BM_blocks_regular(benchmark::State& s) { block_times(s, QualityLevel::Regular); }
void BM_blocks_final(benchmark::State& s) { block_times(s, QualityLevel::Final); }
BENCHMARK(BM_blocks_draft)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_blocks_regular)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_blocks_final)->Iterations(1)->Unit(benchmark::kMillisecond);

// Construction at final quality (body responses, body response spectra, level law); the modal
// response cache is warm after the first build.
void BM_construct_final(benchmark::State& state) {
  auto p = *tessaline_core::params::preset("default");
  (void)p.set("regulation_model", 1.0);
  (void)p.set("regulation", 1.0);
  { ss::SynthEngine warm(p, kRate, QualityLevel::Final, 1); }
  for (auto _ : state) {
    ss::SynthEngine e(p, kRate, QualityLevel::Final, 1);
    benchmark::DoNotOptimize(&e);
  }
}
BENCHMARK(BM_construct_final)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
