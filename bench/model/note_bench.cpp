// Model::note per call, at draft and final quality, over every key at a mid velocity. "warm":
// the strike cache already holds every note asked (the common case: a key played again);
// "cold": every call is a key, velocity and pedal not seen before, so each one simulates its
// hammer strike (the Strike rows of this program time that simulation alone). Targets on one
// core: 0.2 ms at draft and 1.5 ms at final with a warm cache.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "tessaline-core/model/model.hpp"
#include "tessaline-core/util/ftz_guard.hpp"

namespace {

using tessaline_core::model::Model;
using tessaline_core::model::NoteOptions;
using tessaline_core::render::QualityLevel;

constexpr double kRate = 48000.0;

NoteOptions options_of(const benchmark::State& state) {
  return NoteOptions::of(state.range(0) == 0 ? QualityLevel::Draft : QualityLevel::Final);
}

// The default preset; with range(1) set, without the attack residual (the rendered noise that
// keys from MIDI 62 up carry), to show its share of the time.
tessaline_core::params::Params preset_of(const benchmark::State& state) {
  tessaline_core::params::Params p;
  if (state.range(1) != 0) (void)p.set("residual", 0.0);
  return p;
}

void BM_NoteWarm(benchmark::State& state) {
  const tessaline_core::util::FtzGuard ftz;
  const Model model(preset_of(state), kRate, 1);
  const NoteOptions opts = options_of(state);
  for (std::uint8_t note = 21; note <= 108; ++note) (void)model.note(note, 96, false, opts, 0);
  std::uint64_t i = 0;
  for (auto _ : state) {
    auto spec = model.note(static_cast<std::uint8_t>(21 + i % 88), 96, false, opts, i);
    benchmark::DoNotOptimize(spec.partials.data());
    ++i;
  }
  state.SetLabel(std::string(state.range(0) == 0 ? "draft, target 0.2 ms" : "final, target 1.5 ms") +
                 (state.range(1) != 0 ? ", no residual" : ""));
}

void BM_NoteCold(benchmark::State& state) {
  const tessaline_core::util::FtzGuard ftz;
  const NoteOptions opts = options_of(state);
  std::unique_ptr<Model> model;
  std::uint64_t i = 0;
  constexpr std::uint64_t kFresh = 88 * 64 * 2;  // keys x velocities 64..127 x pedal
  for (auto _ : state) {
    if (i % kFresh == 0) {
      state.PauseTiming();
      model = std::make_unique<Model>(preset_of(state), kRate, 1);
      state.ResumeTiming();
    }
    const std::uint64_t k = i % kFresh;
    auto spec = model->note(static_cast<std::uint8_t>(21 + k % 88), static_cast<std::uint8_t>(64 + (k / 88) % 64),
                            k / (88 * 64) == 1, opts, i);
    benchmark::DoNotOptimize(spec.partials.data());
    ++i;
  }
  state.SetLabel(state.range(0) == 0 ? "draft" : "final");
}

}  // namespace

BENCHMARK(BM_NoteWarm)->Args({0, 0})->Args({0, 1})->Args({2, 0})->Args({2, 1})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NoteCold)->Args({0, 0})->Args({2, 0})->Unit(benchmark::kMicrosecond);
