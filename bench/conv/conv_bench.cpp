// Our convolver against zita-convolver on one stereo room: four responses of 3 s at 48 kHz
// (left to left, left to right, right to left, right to right), fed continuous stereo noise so
// that no silence can be skipped. Each benchmark iteration is one block; the delay lines are
// filled first (warm-up longer than the responses), and the slowest block is kept as
// "worst_us". Throughput is process CPU time (zita's later partitions run on helper threads,
// whose time counts too); the worst block is wall time on the calling thread.
//
// Configurations:
// - ours/2x2/1024: process_room_2x2 over four convolvers with late parts (phases 0..3), the
//   room's block-mode path.
// - ours/four/1024: the same four convolvers, each run with process.
// - ours/chunk/128: the four convolvers in chunk mode, 128-sample pieces (zero latency).
// - ours/2x2chunk/128 and /512: process_room_2x2_chunk, the room's path for pieces, over the same
//   four convolvers in 128- and 512-sample pieces.
// - zita/uniform/1024: one partition size of 1024, all work on the calling thread (the same
//   scheme as our block mode without a late part).
// - zita/mixed/1024 and zita/mixed/128: zita's own non-uniform partitions from the block size
//   up to 8192, the later ones on helper threads, process(sync) so every block is complete.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <zita-convolver.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tessaline-core/stream/conv/convolver.hpp"
#include "tessaline-core/stream/conv/room_2x2.hpp"
#include "tessaline-core/util/random.hpp"

namespace {

namespace conv = tessaline_core::stream::conv;

constexpr double kRate = 48000.0;
constexpr std::size_t kLength = 3 * 48000;
constexpr std::size_t kWarmFrames = 4 * 48000;  // longer than the responses
constexpr std::size_t kTimedFrames = 10 * 48000;

std::vector<float> room_response(std::uint64_t seed) {
  tessaline_core::util::SplitMix64 r(seed);
  std::vector<float> h(kLength);
  for (std::size_t i = 0; i < kLength; ++i) {
    const double t = static_cast<double>(i) / kRate;
    h[i] = static_cast<float>(0.05 * r.gauss() * std::exp(-6.9078 * t / 2.5));
  }
  return h;
}

const std::array<std::vector<float>, 4>& responses() {
  static const std::array<std::vector<float>, 4> h = {room_response(1), room_response(2),
                                                      room_response(3), room_response(4)};
  return h;
}

struct Input {
  std::vector<float> left, right;
};

const Input& input() {
  static const Input in = [] {
    tessaline_core::util::SplitMix64 r(9);
    Input v{std::vector<float>(48000), std::vector<float>(48000)};
    for (std::size_t i = 0; i < v.left.size(); ++i) {
      v.left[i] = static_cast<float>(r.uniform() - 0.5);
      v.right[i] = static_cast<float>(r.uniform() - 0.5);
    }
    return v;
  }();
  return in;
}

// Runs `step(frame)` once per block: warm-up, then one timed block per benchmark iteration.
template <class Step>
void timed_blocks(benchmark::State& state, std::size_t block, Step step) {
  std::size_t frame = 0;
  for (; frame < kWarmFrames; frame += block) step(frame);
  double worst = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    step(frame);
    const auto t1 = std::chrono::steady_clock::now();
    worst = std::max(worst, std::chrono::duration<double, std::micro>(t1 - t0).count());
    frame += block;
  }
  state.counters["worst_us"] = worst;
  state.counters["budget_us"] = 1e6 * static_cast<double>(block) / kRate;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * block));
}

// The input span of one block at a running frame count (the noise repeats each second).
std::span<const float> at(const std::vector<float>& x, std::size_t frame, std::size_t block) {
  return std::span(x).subspan((frame % (x.size() - block + 1)) / block * block, block);
}

std::array<conv::Convolver, 4> our_room() {
  const auto& h = responses();
  return {conv::Convolver::with_late(h[0], 1024, 0), conv::Convolver::with_late(h[1], 1024, 1),
          conv::Convolver::with_late(h[2], 1024, 2), conv::Convolver::with_late(h[3], 1024, 3)};
}

void ours_2x2(benchmark::State& state) {
  auto c = our_room();
  std::vector<float> l(1024), r(1024);
  timed_blocks(state, 1024, [&](std::size_t f) {
    conv::process_room_2x2(c[0], c[1], c[2], c[3], at(input().left, f, 1024),
                           at(input().right, f, 1024), l, r);
    benchmark::DoNotOptimize(l.data());
  });
}

void ours_four(benchmark::State& state) {
  auto c = our_room();
  std::vector<float> l(1024), r(1024), t(1024);
  timed_blocks(state, 1024, [&](std::size_t f) {
    c[0].process(at(input().left, f, 1024), l);
    c[2].process(at(input().right, f, 1024), t);
    for (std::size_t i = 0; i < 1024; ++i) l[i] += t[i];
    c[1].process(at(input().left, f, 1024), r);
    c[3].process(at(input().right, f, 1024), t);
    for (std::size_t i = 0; i < 1024; ++i) r[i] += t[i];
    benchmark::DoNotOptimize(l.data());
  });
}

void ours_chunk(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  auto c = our_room();
  std::vector<float> l(n), r(n), t(n);
  timed_blocks(state, n, [&](std::size_t f) {
    c[0].process_chunk(at(input().left, f, n), l);
    c[2].process_chunk(at(input().right, f, n), t);
    for (std::size_t i = 0; i < n; ++i) l[i] += t[i];
    c[1].process_chunk(at(input().left, f, n), r);
    c[3].process_chunk(at(input().right, f, n), t);
    for (std::size_t i = 0; i < n; ++i) r[i] += t[i];
    benchmark::DoNotOptimize(l.data());
  });
}

void ours_2x2_chunk(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  auto c = our_room();
  std::vector<float> l(n), r(n);
  timed_blocks(state, n, [&](std::size_t f) {
    conv::process_room_2x2_chunk(c[0], c[1], c[2], c[3], at(input().left, f, n),
                                 at(input().right, f, n), l, r);
    benchmark::DoNotOptimize(l.data());
  });
}

void zita(benchmark::State& state, std::size_t block, std::size_t maxpart) {
  Convproc z;
  z.set_options(0);  // FFTW_ESTIMATE plans, as ours
  if (z.configure(2, 2, kLength, block, block, maxpart, 1.0f) != 0) {
    state.SkipWithError("zita configure failed");
    return;
  }
  auto& h = const_cast<std::array<std::vector<float>, 4>&>(responses());
  z.impdata_create(0, 0, 1, h[0].data(), 0, kLength);
  z.impdata_create(0, 1, 1, h[1].data(), 0, kLength);
  z.impdata_create(1, 0, 1, h[2].data(), 0, kLength);
  z.impdata_create(1, 1, 1, h[3].data(), 0, kLength);
  if (z.start_process(0, SCHED_OTHER) != 0) {
    state.SkipWithError("zita start failed");
    return;
  }
  timed_blocks(state, block, [&](std::size_t f) {
    std::copy_n(at(input().left, f, block).data(), block, z.inpdata(0));
    std::copy_n(at(input().right, f, block).data(), block, z.inpdata(1));
    z.process(true);
    benchmark::DoNotOptimize(z.outdata(0));
  });
  z.stop_process();
  while (!z.check_stop()) sched_yield();
  z.cleanup();
}

constexpr std::int64_t blocks_of(std::size_t n) {
  return static_cast<std::int64_t>(kTimedFrames / n);
}

// Results by name, for the ratio table after the run.
struct Figures {
  double cpu_ns = 0.0;
  double worst_us = 0.0;
};
std::map<std::string, Figures> g_figures;

class Collecting : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      Figures f;
      f.cpu_ns = r.GetAdjustedCPUTime();
      if (auto it = r.counters.find("worst_us"); it != r.counters.end()) f.worst_us = it->second;
      std::string name = r.benchmark_name();
      g_figures[name.substr(0, name.find("/iterations"))] = f;
    }
  }
};

void ratio(const char* what, const std::string& a, const std::string& b) {
  const auto x = g_figures.find(a), y = g_figures.find(b);
  if (x == g_figures.end() || y == g_figures.end()) return;
  std::printf("%-44s  cpu %6.2f   worst block %6.2f\n", what, x->second.cpu_ns / y->second.cpu_ns,
              x->second.worst_us / y->second.worst_us);
}

// CPU time per sample of a (calls of na samples) over b (calls of nb samples).
void per_sample(const char* what, const std::string& a, std::size_t na, const std::string& b, std::size_t nb) {
  const auto x = g_figures.find(a), y = g_figures.find(b);
  if (x == g_figures.end() || y == g_figures.end()) return;
  std::printf("%-44s  cpu per sample %6.2f\n", what,
              (x->second.cpu_ns / static_cast<double>(na)) / (y->second.cpu_ns / static_cast<double>(nb)));
}

}  // namespace

int main(int argc, char** argv) {
  responses();
  input();
  auto reg = [](const char* name, auto fn, std::size_t block) {
    benchmark::RegisterBenchmark(name, fn)
        ->Iterations(blocks_of(block))
        ->MeasureProcessCPUTime()
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
  };
  reg("ours/2x2/1024", ours_2x2, 1024);
  reg("ours/four/1024", ours_four, 1024);
  benchmark::RegisterBenchmark("ours/chunk/128", ours_chunk)
      ->Arg(128)
      ->Iterations(blocks_of(128))
      ->MeasureProcessCPUTime()
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
  for (std::size_t n : {128u, 512u}) {
    benchmark::RegisterBenchmark("ours/2x2chunk", ours_2x2_chunk)
        ->Arg(static_cast<std::int64_t>(n))
        ->Iterations(blocks_of(n))
        ->MeasureProcessCPUTime()
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
  }
  reg(
      "zita/uniform/1024", [](benchmark::State& s) { zita(s, 1024, 1024); }, 1024);
  reg(
      "zita/mixed/1024", [](benchmark::State& s) { zita(s, 1024, 8192); }, 1024);
  reg(
      "zita/mixed/128", [](benchmark::State& s) { zita(s, 128, 8192); }, 128);

  benchmark::Initialize(&argc, argv);
  Collecting reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\nratios (below 1: the first is cheaper / faster)\n");
  ratio("ours 2x2 room call / ours four convolvers", "ours/2x2/1024", "ours/four/1024");
  ratio("ours 2x2 room call / zita uniform 1024", "ours/2x2/1024", "zita/uniform/1024");
  ratio("ours 2x2 room call / zita mixed 1024", "ours/2x2/1024", "zita/mixed/1024");
  ratio("ours four convolvers / zita uniform 1024", "ours/four/1024", "zita/uniform/1024");
  ratio("ours chunk 128 / zita mixed 128", "ours/chunk/128/128", "zita/mixed/128");
  ratio("ours 2x2 chunk step 128 / ours four convolvers' chunks 128", "ours/2x2chunk/128",
        "ours/chunk/128/128");
  per_sample("ours 2x2 chunk step 128 / ours 2x2 room call", "ours/2x2chunk/128", 128, "ours/2x2/1024",
             1024);
  per_sample("ours 2x2 chunk step 512 / ours 2x2 room call", "ours/2x2chunk/512", 512, "ours/2x2/1024",
             1024);
  ratio("ours 2x2 chunk step 128 / zita mixed 128", "ours/2x2chunk/128", "zita/mixed/128");
  return 0;
}
