// The microphone mix over one 1024-sample block with all four microphones, presence and width:
// the AVX2 filter lanes against the portable path (one filter half after another).
#include <benchmark/benchmark.h>

#include <vector>

#include "tessaline-core/stream/mics/mics.hpp"
#include "tessaline-core/util/ftz_guard.hpp"
#include "tessaline-core/util/random.hpp"

namespace {

using tessaline_core::stream::mics::MicLevels;
using tessaline_core::stream::mics::Mics;

void run(benchmark::State& state, bool lanes) {
  constexpr std::size_t kBlock = 1024;
  auto mics = Mics::create(MicLevels{0.3, 0.5, 0.7, 0.9, 1.4, 2.0}, 48000.0, kBlock, 1);
  // The skip has to come before lanes are switched on, and it returns without entering the timed
  // loop.
  if (lanes && !tessaline_core::stream::mics::avx2_available()) {
    state.SkipWithError("no AVX2");
    return;
  }
  mics->use_vector_lanes(lanes);
  // The fixed seed gives the portable and AVX2 runs identical input, so only the filter path
  // differs between them.
  tessaline_core::util::SplitMix64 rng(1);
  std::array<std::vector<float>, 7> in;
  for (auto& s : in) {
    s.resize(kBlock);
    for (float& v : s) v = static_cast<float>(rng.uniform() - 0.5);
  }
  // The spans only view the vectors in `in`, which must be neither resized nor destroyed while the
  // loop runs.
  std::array<std::span<const float>, 7> spans;
  for (std::size_t k = 0; k < 7; ++k) spans[k] = in[k];
  std::vector<float> left(kBlock), right(kBlock);
  // Stays in scope until the function returns, so every timed process call runs under it.
  tessaline_core::util::FtzGuard ftz;
  for (auto _ : state) {
    mics->process(spans, left, right);
    benchmark::DoNotOptimize(left.data());
  }
  // One item is one frame of the block, 1024 an iteration, however many inputs are mixed.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBlock));
}

void BM_MicsPortable(benchmark::State& state) { run(state, false); }
void BM_MicsAvx2Lanes(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_MicsPortable);
BENCHMARK(BM_MicsAvx2Lanes);

}  // namespace

BENCHMARK_MAIN();
