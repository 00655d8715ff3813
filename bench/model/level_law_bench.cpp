// A final-quality piano engine's construction, its level law measured (440 note models on four
// threads: its cache file is removed before each one) or read back from the file an earlier
// engine left. The other caches (body modes) stay warm; all live in a fresh folder of this run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tessaline-core/stream/synth/synth_engine.hpp"

namespace {

using tessaline_core::render::QualityLevel;
using tessaline_core::stream::synth::SynthEngine;

void BM_FinalEngine(benchmark::State& state) {
  const bool kept = state.range(0) != 0;
  std::string folder = (std::filesystem::temp_directory_path() / "sorvane-bench-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  ::setenv("XDG_CACHE_HOME", folder.c_str(), 1);
  ::unsetenv("TESSALINE_NO_CACHE");
  const tessaline_core::params::Params p;
  { const SynthEngine warm(p, 48000.0, QualityLevel::Final, 1); }
  const std::filesystem::path law = std::filesystem::path(folder) / "sorvane" / "piano_level_law";
  for (auto _ : state) {
    if (!kept) {
      state.PauseTiming();
      std::filesystem::remove_all(law);
      state.ResumeTiming();
    }
    const SynthEngine e(p, 48000.0, QualityLevel::Final, 1);
    benchmark::DoNotOptimize(e.law().has_value());
  }
  std::filesystem::remove_all(folder);
  state.SetLabel(kept ? "level law kept" : "level law measured");
}

}  // namespace

BENCHMARK(BM_FinalEngine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
