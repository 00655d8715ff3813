// Body responses: rendering a mode set against reading it back from the disk cache, over a sweep
// of mode counts (0.6 s at 48 kHz). The cache lives in a temporary folder for the run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tessaline-core/dsp/body_cache.hpp"
#include "tessaline-core/dsp/body_response.hpp"

namespace {

using tessaline_core::dsp::body_modes;
constexpr std::size_t kLength = 28800;

void BM_ModalRender(benchmark::State& state) {
  const auto modes = body_modes(static_cast<std::size_t>(state.range(0)), 0.5, 1.0, 0.5, 1);
  for (auto _ : state) benchmark::DoNotOptimize(tessaline_core::dsp::modal_ir(modes, kLength, 48000.0));
}

void BM_ModalCacheHit(benchmark::State& state) {
  const auto modes = body_modes(static_cast<std::size_t>(state.range(0)), 0.5, 1.0, 0.5, 1);
  tessaline_core::dsp::modal_ir_cached(modes, kLength, 48000.0);  // fills the cache
  for (auto _ : state) benchmark::DoNotOptimize(tessaline_core::dsp::modal_ir_cached(modes, kLength, 48000.0));
}

BENCHMARK(BM_ModalRender)->RangeMultiplier(4)->Range(32, 2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModalCacheHit)->RangeMultiplier(4)->Range(32, 2048)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::string dir = (std::filesystem::temp_directory_path() / "body-bench-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) return 1;
  ::setenv("XDG_CACHE_HOME", dir.c_str(), 1);
  ::unsetenv("TESSALINE_NO_CACHE");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(dir);
  return 0;
}
