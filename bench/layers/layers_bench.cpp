// Layer-mix scaling: 1 to 4 busy engines on 0 to 3 workers, time per 128-frame piece. The
// reference is a plain serial loop over the same engines (each into its own buffers, summed).
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "tessaline-core/stream/engine.hpp"
#include "tessaline-core/stream/layers/layer_mix.hpp"
#include "tessaline-core/stream/layers/layer_pool.hpp"
#include "tessaline-core/util/ftz_guard.hpp"
#include "tests/support/engine_stub.hpp"

namespace {

namespace ts = tessaline_core::stream;
using ts::layers::LayerMix;
using ts::layers::LayerPool;
using ts::layers::LayerSettings;

// The span length given to process_piece in both benchmarks. BankEngine renders at most ts::kBlock
// frames per call, so a larger value here would leave the end of each buffer unwritten.
constexpr std::size_t kPiece = 128;
constexpr std::size_t kOscillators = 192;

// A busy engine: a bank of rotating phasors, about as costly per piece as a few piano voices.
class BankEngine final : public sorvane_test::EngineStub {
 public:
  // Each phasor turns by a fixed angle per sample at 48 kHz, from 110 Hz at k = 0 to 2593 Hz at k
  // = 191. All start in phase at 0.01, so the sum stays near or below 192 * 0.01 = 1.92.
  BankEngine() {
    for (std::size_t k = 0; k < kOscillators; ++k) {
      const double w = 2.0 * 3.141592653589793 * (110.0 + 13.0 * static_cast<double>(k)) / 48000.0;
      c_[k] = static_cast<float>(std::cos(w));
      s_[k] = static_cast<float>(std::sin(w));
      re_[k] = 0.01f;
      im_[k] = 0.0f;
    }
  }
  void event(std::size_t, const tessaline_core::midi::EventKind&) override {}
  void process(std::span<float> l, std::span<float> r) override { render(l, r, ts::kBlock); }
  bool pieces() const override { return true; }
  void process_piece(std::span<float> l, std::span<float> r) override { render(l, r, std::min(l.size(), ts::kBlock)); }
  // With events ignored as well, the work per piece stays the same however long the run lasts.
  bool idle() const override { return false; }
  std::size_t active_voices() const override { return 8; }

 private:
  void render(std::span<float> l, std::span<float> r, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      float sum = 0.0f;
      for (std::size_t k = 0; k < kOscillators; ++k) {
        // The new real part waits in a local because the next line still needs the old re_[k];
        // storing it first would break the rotation.
        const float re = re_[k] * c_[k] - im_[k] * s_[k];
        im_[k] = re_[k] * s_[k] + im_[k] * c_[k];
        re_[k] = re;
        sum += re;
      }
      l[i] = sum;
      r[i] = sum;
    }
  }
  std::array<float, kOscillators> c_{}, s_{}, re_{}, im_{};
};

void BM_LayerMix(benchmark::State& state) {
  const auto busy = static_cast<std::size_t>(state.range(0));
  const auto workers = static_cast<std::size_t>(state.range(1));
  // Declared before the mix, which gets only a raw pointer, so the pool is destroyed after it.
  // Zero workers pass a null pool.
  std::unique_ptr<LayerPool> pool = workers ? std::make_unique<LayerPool>(workers) : nullptr;
  LayerMix mix(48000.0);
  mix.use_pool(pool.get());
  for (std::size_t i = 0; i < busy; ++i) mix.set(i, std::make_unique<BankEngine>(), LayerSettings{0.0f, 0.0f, 1, 0});
  mix.pieces();
  std::vector<float> l(kPiece), r(kPiece);
  for (auto _ : state) {
    mix.process_piece(l, r);
    benchmark::DoNotOptimize(l.data());
  }
  state.SetLabel(std::to_string(busy) + " busy, " + std::to_string(workers) + " workers");
}

void BM_SerialLoop(benchmark::State& state) {
  const auto busy = static_cast<std::size_t>(state.range(0));
  std::vector<std::unique_ptr<BankEngine>> engines;
  for (std::size_t i = 0; i < busy; ++i) engines.push_back(std::make_unique<BankEngine>());
  // Engine e writes left to 2e and right to 2e + 1, so four engines use eight buffers. They need
  // no clearing, as render overwrites them.
  std::vector<std::vector<float>> bufs(2 * busy, std::vector<float>(kPiece));
  std::vector<float> l(kPiece), r(kPiece);
  tessaline_core::util::FtzGuard ftz;
  for (auto _ : state) {
    // The engines are added onto these sums, so the previous iteration's piece must be cleared
    // first.
    std::fill(l.begin(), l.end(), 0.0f);
    std::fill(r.begin(), r.end(), 0.0f);
    for (std::size_t e = 0; e < busy; ++e) {
      engines[e]->process_piece(bufs[2 * e], bufs[2 * e + 1]);
      for (std::size_t i = 0; i < kPiece; ++i) {
        l[i] += bufs[2 * e][i];
        r[i] += bufs[2 * e + 1][i];
      }
    }
    benchmark::DoNotOptimize(l.data());
  }
  state.SetLabel(std::to_string(busy) + " busy, reference");
}

BENCHMARK(BM_SerialLoop)->DenseRange(1, 4)->Unit(benchmark::kMicrosecond);
// Sixteen runs; those with 0 workers set the mix without a pool beside the serial reference for
// the same engine count.
BENCHMARK(BM_LayerMix)->ArgsProduct({{1, 2, 3, 4}, {0, 1, 2, 3}})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
