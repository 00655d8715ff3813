// FLAC encoding speed of our writer. `bench_flac --write-wav PATH` writes the same audio as a
// 24-bit WAV so that bench/flac/run can time the flac command-line encoder on it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/common/music.hpp"
#include "tessaline/flac/write_flac.hpp"

namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kSeconds = 30;

// Made once, on the first call, and used by both the benchmark and write_wav, so both encoders get
// the same audio.
const tessaline_core::render::Rendered& audio() {
  static const tessaline_core::render::Rendered r = sorvane_bench::music(kRate, kSeconds);
  return r;
}

void BM_encode_flac(benchmark::State& state) {
  const auto& r = audio();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto encoded = tessaline::encode_flac(r);
    if (!encoded) state.SkipWithError(encoded.error().c_str());
    bytes = encoded->size();
    benchmark::DoNotOptimize(encoded->data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * r.left.size()));
  // Encoded size over raw 24-bit stereo size, 6 bytes a frame: 1,440,000 frames make 8,640,000
  // bytes, so 4,320,000 encoded bytes would give 0.5.
  state.counters["ratio"] = static_cast<double>(bytes) / static_cast<double>(r.left.size() * 6);
}
BENCHMARK(BM_encode_flac)->Unit(benchmark::kMillisecond);

// Low byte first, as RIFF needs: 48000 (0xBB80) is written as 80 BB 00 00.
void put32(std::FILE* f, std::uint32_t v) { for (int i = 0; i < 4; ++i) std::fputc(static_cast<int>((v >> (8 * i)) & 0xFF), f); }
void put16(std::FILE* f, std::uint16_t v) { for (int i = 0; i < 2; ++i) std::fputc((v >> (8 * i)) & 0xFF, f); }

int write_wav(const char* path) {
  const auto& r = audio();
  const auto s = tessaline::flac_samples(r.left, r.right);
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return 1;
  const std::uint32_t data = static_cast<std::uint32_t>(s.size() * 3);
  // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 24 for the fmt chunk and 8 for the
  // data header make 36.
  std::fwrite("RIFF", 1, 4, f); put32(f, 36 + data); std::fwrite("WAVEfmt ", 1, 8, f);
  put32(f, 16); put16(f, 1); put16(f, 2); put32(f, kRate); put32(f, kRate * 6); put16(f, 6); put16(f, 24);
  std::fwrite("data", 1, 4, f); put32(f, data);
  // Keeps the low three bytes of the two's complement value, so -1 becomes FF FF FF.
  for (std::int32_t v : s) for (int i = 0; i < 3; ++i) std::fputc((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF, f);
  return std::fclose(f) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Handled before Initialize, so the benchmark library does not see this flag.
  if (argc == 3 && std::strcmp(argv[1], "--write-wav") == 0) return write_wav(argv[2]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
