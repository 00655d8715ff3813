// The wind engine's cost: real-time factor of a soloist and of the largest section (the big
// band, 8 players on every part, 96 voices), scalar against AVX2+FMA in the same run, and
// harmonic-samples per second (harmonics summed x samples). The `run` script sets these beside
// FluidSynth rendering the same MIDI file offline.
//
//   bench_winds [benchmark flags]            the benchmarks
//   bench_winds --write-mid FILE solo|band   the phrase as a Standard MIDI File
//   bench_winds --render FILE solo|band      render FILE offline once and print the seconds taken
//   bench_winds --many-notes N solo|band     N note-ons (all channels and keys) as fast as the
//                                            engine's queue takes them, a full queue every block,
//                                            then 1.6 s of audio; prints the seconds taken
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tessaline-core/midi/parse.hpp"
#include "tessaline-core/midi/to_smf.hpp"
#include "tessaline-core/stream/offline.hpp"
#include "tessaline-core/stream/winds/winds_engine.hpp"

namespace {

namespace midi = tessaline_core::midi;
namespace ts = tessaline_core::stream;
namespace tw = tessaline_core::stream::winds;
using tessaline_core::params::Params;

constexpr double kRate = 48000.0;

Params setup(bool band) {
  Params p;
  (void)p.set("engine", 1.0);
  if (band) {
    (void)p.set("wind_ensemble", 5.0);
    (void)p.set("wind_players", 8.0);
  } else {
    (void)p.set("wind_inst", 0.0);
  }
  return p;
}

// 16 s: the soloist plays a scale of eighth notes; the band plays 12-note chords (96 voices
// with 8 players) changing every second.
std::vector<midi::TakeEvent> phrase(bool band) {
  std::vector<midi::TakeEvent> ev;
  const std::uint8_t scale[8] = {60, 62, 64, 65, 67, 69, 71, 72};
  for (int i = 0; i < 64 && !band; ++i) {
    const double t = i * 0.25;
    const auto k = static_cast<std::uint8_t>(scale[i % 8] + (i / 8 % 2) * 12);
    ev.push_back({t, 0, midi::NoteOn{k, static_cast<std::uint8_t>(70 + i % 40)}});
    ev.push_back({t + 0.24, 0, midi::NoteOff{k}});
  }
  for (int c = 0; c < 16 && band; ++c) {
    for (int n = 0; n < 12; ++n) {
      const auto k = static_cast<std::uint8_t>(36 + 4 * n + (c % 4));
      ev.push_back({c * 1.0, 0, midi::NoteOn{k, 96}});
      ev.push_back({c * 1.0 + 0.95, 0, midi::NoteOff{k}});
    }
  }
  return ev;
}

struct Scheduled {
  std::size_t at;
  midi::EventKind kind;
};

void run_engine(benchmark::State& state, bool band, bool wide) {
  if (wide && !tw::WindsEngine::cpu_has_avx2_fma()) {
    state.SkipWithError("no AVX2+FMA");
    return;
  }
  auto take = phrase(band);
  std::vector<Scheduled> evs;
  for (const auto& e : take) evs.push_back({static_cast<std::size_t>(e.time * kRate + 0.5), e.kind});
  std::sort(evs.begin(), evs.end(), [](const Scheduled& a, const Scheduled& b) { return a.at < b.at; });
  const std::size_t total = static_cast<std::size_t>(16.0 * kRate);
  std::vector<float> l(1024), r(1024);
  double samples = 0, harmonic_samples = 0;
  for (auto _ : state) {
    state.PauseTiming();
    tw::WindsEngine engine(setup(band), kRate, 1);
    engine.set_wide(wide);
    std::size_t next = 0;
    state.ResumeTiming();
    for (std::size_t pos = 0; pos < total; pos += 1024) {
      while (next < evs.size() && evs[next].at < pos + 1024) {
        engine.event(evs[next].at - std::min(evs[next].at, pos), evs[next].kind);
        ++next;
      }
      engine.process(l, r);
      for (const auto& v : engine.voices()) harmonic_samples += static_cast<double>(v.count_prev) * 1024.0;
      benchmark::DoNotOptimize(l.data());
    }
    samples += static_cast<double>(total);
  }
  // Rates per second of processor time (one thread), so that a loaded machine does not skew
  // them: audio seconds per second is the real-time factor on one free core.
  state.counters["realtime_x"] = benchmark::Counter(samples / kRate, benchmark::Counter::kIsRate);
  state.counters["harmonic_samples"] = benchmark::Counter(harmonic_samples, benchmark::Counter::kIsRate);
}

void BM_soloist_scalar(benchmark::State& s) { run_engine(s, false, false); }
void BM_soloist_avx2(benchmark::State& s) { run_engine(s, false, true); }
void BM_big_band_8_players_scalar(benchmark::State& s) { run_engine(s, true, false); }
void BM_big_band_8_players_avx2(benchmark::State& s) { run_engine(s, true, true); }
BENCHMARK(BM_soloist_scalar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_soloist_avx2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_big_band_8_players_scalar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_big_band_8_players_avx2)->Unit(benchmark::kMillisecond);

int write_mid(const char* path, bool band) {
  const auto bytes = midi::to_smf(phrase(band));
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return f ? 0 : 1;
}

int render_file(const char* path, bool band) {
  std::ifstream f(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  auto perf = midi::parse(bytes);
  if (!perf) {
    std::fprintf(stderr, "%s\n", perf.error().c_str());
    return 1;
  }
  const auto t0 = std::chrono::steady_clock::now();
  tw::WindsEngine engine(setup(band), kRate, 1);
  auto out = ts::render_offline_timed(engine, perf->events, kRate, 2.0, nullptr);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
  if (!out) {
    std::fprintf(stderr, "%s\n", out.error().c_str());
    return 1;
  }
  std::printf("%.4f %.3f\n", took.count(), static_cast<double>(out->left.size()) / kRate);
  return 0;
}

// Crafted input: a block's whole queue of note-ons in every block until N are in. The cost
// should grow linearly with N.
int many_notes(const char* count, bool band) {
  const std::size_t n = std::strtoull(count, nullptr, 10);
  std::vector<float> l(1024), r(1024);
  const auto t0 = std::chrono::steady_clock::now();
  tw::WindsEngine engine(setup(band), kRate, 1);
  const std::size_t per_block = tw::WindsEngine::kEventQueue;
  const std::size_t flood_blocks = (n + per_block - 1) / per_block;
  const auto blocks = flood_blocks + static_cast<std::size_t>(1.6 * kRate / 1024.0);
  std::size_t sent = 0;
  for (std::size_t b = 0; b < blocks; ++b) {
    for (std::size_t k = 0; k < per_block && sent < n; ++k, ++sent) {
      const auto key = static_cast<std::uint8_t>(21 + sent % 88);
      const auto channel = static_cast<std::uint8_t>(sent / 88 % 16);
      engine.event_on(0, channel, midi::NoteOn{key, static_cast<std::uint8_t>(40 + sent % 80)});
    }
    engine.process(l, r);
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
  std::printf("%zu notes over %zu blocks: %.3f s for %.1f s of audio, %zu voices at the end, %zu refused\n", n,
              flood_blocks, took.count(), static_cast<double>(blocks * 1024) / kRate, engine.voices().size(),
              engine.refused_events());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--write-mid") == 0) return write_mid(argv[2], std::strcmp(argv[3], "band") == 0);
  if (argc == 4 && std::strcmp(argv[1], "--render") == 0) return render_file(argv[2], std::strcmp(argv[3], "band") == 0);
  if (argc == 4 && std::strcmp(argv[1], "--many-notes") == 0) return many_notes(argv[2], std::strcmp(argv[3], "band") == 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
