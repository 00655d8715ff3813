// The output equaliser's cost per sample, against a plain scalar biquad cascade with the same
// eight sections run in the same process: per sample, through each section in turn, in f64.
#include "tessaline-core/eq/eq.hpp"
#include "tessaline-core/util/ftz_guard.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

using tessaline_core::eq::Eq;
using tessaline_core::eq::Section;

constexpr std::array<double, 8> kGains = {3, -2, 5, 1, -6, 4, 2, -3};
constexpr double kRate = 48000;

// The textbook loop: sample outer, sections inner, direct form I with its four memories.
class PlainCascade {
 public:
  explicit PlainCascade(std::span<const Section> s) : s_(s.begin(), s.end()), m_(s.size()) {}
  void process(std::span<float> x) {
    for (float& v : x) {
      double in = v;
      for (std::size_t k = 0; k < s_.size(); ++k) {
        auto& m = m_[k];
        const Section& c = s_[k];
        const double y = c.b0 * in + c.b1 * m[0] + c.b2 * m[1] - c.a1 * m[2] - c.a2 * m[3];
        m = {in, m[0], y, m[2]};
        in = y;
      }
      v = static_cast<float>(in);
    }
  }

 private:
  std::vector<Section> s_;
  std::vector<std::array<double, 4>> m_;
};

std::vector<float> noise(std::size_t n) {
  std::vector<float> v(n);
  std::uint32_t x = 1;
  for (float& s : v) {
    x = x * 1664525u + 1013904223u;
    s = static_cast<float>(x >> 8) / 16777216.0f - 0.5f;
  }
  return v;
}

// Fresh noise every block (copied in, the same cost on both sides); flush-to-zero on, as in the
// engines' block loops.
void BM_Eq(benchmark::State& state) {
  const tessaline_core::util::FtzGuard ftz;
  const auto n = static_cast<std::size_t>(state.range(0));
  Eq eq = *Eq::with_gains(kGains, kRate);
  const auto src = noise(n);
  auto l = src, r = src;
  for (auto _ : state) {
    std::copy(src.begin(), src.end(), l.begin());
    std::copy(src.begin(), src.end(), r.begin());
    eq.process(l, r);
    benchmark::DoNotOptimize(l.data());
    benchmark::DoNotOptimize(r.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 2 * n));
}

void BM_PlainCascade(benchmark::State& state) {
  const tessaline_core::util::FtzGuard ftz;
  const auto n = static_cast<std::size_t>(state.range(0));
  Eq eq = *Eq::with_gains(kGains, kRate);
  PlainCascade pl(eq.sections()), pr(eq.sections());
  const auto src = noise(n);
  auto l = src, r = src;
  for (auto _ : state) {
    std::copy(src.begin(), src.end(), l.begin());
    std::copy(src.begin(), src.end(), r.begin());
    pl.process(l);
    pr.process(r);
    benchmark::DoNotOptimize(l.data());
    benchmark::DoNotOptimize(r.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 2 * n));
}

// A silent engine: the equaliser only scans its input.
void BM_EqSilent(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  Eq eq = *Eq::with_gains(kGains, kRate);
  std::vector<float> l(n, 0.0f), r(n, 0.0f);
  for (auto _ : state) {
    eq.process(l, r);
    benchmark::DoNotOptimize(l.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 2 * n));
}

void BM_PlainCascadeSilent(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  Eq eq = *Eq::with_gains(kGains, kRate);
  PlainCascade pl(eq.sections()), pr(eq.sections());
  std::vector<float> l(n, 0.0f), r(n, 0.0f);
  for (auto _ : state) {
    pl.process(l);
    pr.process(r);
    benchmark::DoNotOptimize(l.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 2 * n));
}

BENCHMARK(BM_Eq)->Arg(64)->Arg(1024);
BENCHMARK(BM_PlainCascade)->Arg(64)->Arg(1024);
BENCHMARK(BM_EqSilent)->Arg(1024);
BENCHMARK(BM_PlainCascadeSilent)->Arg(1024);

}  // namespace

BENCHMARK_MAIN();
