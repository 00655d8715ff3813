// Milliseconds per frame of the song video's three stages on a dense 3-minute song, 1080 x 1920:
// painting, RGB to NV12 (ours beside swscale with the same BT.709 TV-range matrix) and encoding
// (libx264 and AAC through our writer). SORVANE_BENCH_NV12=<file> also writes the encoded frames
// there, so that bench/video/run can time the ffmpeg command line on the very same frames.
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "tessaline/video/draw.hpp"
#include "tessaline/video/ff_writer.hpp"
#include "tessaline/video/nv12.hpp"

namespace {

using namespace tessaline::video;

// The fixed seed and the left-to-right evaluation of braced lists give the same song on each run
// with the same standard library. The loop takes 1424 steps of an eighth of a second with three
// notes each, so 4272 notes.
tessaline::video_ask::Song dense_song() {
  tessaline::video_ask::Song s;
  s.duration = 180.0;
  s.hands = true;
  std::mt19937 gen(7);
  std::uniform_int_distribution<int> key(28, 100), vel(40, 120), ch(9, 12);
  for (double t = 0.0; t < 178.0; t += 0.125)
    for (int n = 0; n < 3; ++n) {
      // The lengths cycle through 0.1, 0.5, 0.9 and 1.3 s: at t = 0.25 the step is 2, so the three
      // notes last 0.9, 1.3 and 0.1 s. The longest note of the last step, struck at 177.875, ends
      // at 179.175, inside the 180 s.
      const auto len = 0.1 + 0.4 * ((n + static_cast<int>(t * 8)) % 4);
      s.notes.push_back({t, t + len, static_cast<std::uint8_t>(key(gen)), static_cast<std::uint8_t>(ch(gen)),
                         static_cast<std::uint8_t>(vel(gen))});
    }
  return s;
}

// The painter is built on the first call and shared by the benchmarks after that. They call this
// before their timing loops, so building it is not counted.
const draw::Painter& painter() {
  static const draw::Painter p = [] {
    draw::Look look;
    look.title = "A benchmark song";
    look.second = "three minutes, three notes every eighth";
    look.tag_line = "Made with Sorvane";
    return *draw::Painter::make(dense_song(), look);
  }();
  return p;
}

void BM_Paint(benchmark::State& state) {
  const auto& p = painter();
  draw::Picture frame = draw::Picture::make(p.layout().width, p.layout().height, {0, 0, 0});
  std::uint64_t i = 0;
  for (auto _ : state) {
    // 5400 frames at 30 a second are the whole 180 s. Frame 5399 is painted at 179.97 s and the
    // next one starts again at 0, so a long run stays within the song.
    p.scene(static_cast<double>(i++ % 5400) / 30.0, frame);
    benchmark::DoNotOptimize(frame.pixels.data());
  }
}
BENCHMARK(BM_Paint)->Unit(benchmark::kMillisecond);

draw::Picture painted_at(double t) {
  const auto& p = painter();
  draw::Picture frame = draw::Picture::make(p.layout().width, p.layout().height, {0, 0, 0});
  p.scene(t, frame);
  return frame;
}

void BM_Nv12Ours(benchmark::State& state) {
  const draw::Picture f = painted_at(60.0);
  // NV12 holds a byte of luma per pixel and half as much chroma: 1080 x 1920 takes 2,073,600 +
  // 1,036,800 = 3,110,400 bytes.
  std::vector<std::uint8_t> nv12(std::size_t{f.width} * f.height * 3 / 2);
  for (auto _ : state) {
    rgb_to_nv12(f.pixels, f.width, f.height, nv12);
    benchmark::DoNotOptimize(nv12.data());
  }
}
BENCHMARK(BM_Nv12Ours)->Unit(benchmark::kMillisecond);

void BM_Nv12Swscale(benchmark::State& state) {
  const draw::Picture f = painted_at(60.0);
  const int w = static_cast<int>(f.width), h = static_cast<int>(f.height);
  SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_RGB24, w, h, AV_PIX_FMT_NV12, SWS_BILINEAR, nullptr, nullptr, nullptr);
  const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
  // The 1 marks the RGB input as full range and the first 0 the output as TV range. Brightness 0
  // with contrast and saturation of 1 << 16, which is 1.0 in 16.16 fixed point, leaves the values
  // otherwise unchanged.
  sws_setColorspaceDetails(sws, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
  std::vector<std::uint8_t> nv12(std::size_t{f.width} * f.height * 3 / 2);
  const std::uint8_t* src[1] = {f.pixels.data()};
  const int src_stride[1] = {3 * w};
  // The interleaved chroma plane follows the luma directly. Its rows are also w bytes long, w / 2
  // pairs of two bytes, hence the equal strides below.
  std::uint8_t* dst[2] = {nv12.data(), nv12.data() + std::size_t{f.width} * f.height};
  const int dst_stride[2] = {w, w};
  for (auto _ : state) {
    sws_scale(sws, src, src_stride, 0, h, dst, dst_stride);
    benchmark::DoNotOptimize(nv12.data());
  }
  sws_freeContext(sws);
}
BENCHMARK(BM_Nv12Swscale)->Unit(benchmark::kMillisecond);

// 240 frames (8 s) from the song's middle, encoded with their sound slices (silence).
void BM_Encode(benchmark::State& state) {
  constexpr int kFrames = 240;
  const auto& p = painter();
  std::vector<std::vector<std::uint8_t>> frames;
  draw::Picture f = draw::Picture::make(p.layout().width, p.layout().height, {0, 0, 0});
  // Painting and conversion are finished before the timing loop, so only the writer is measured.
  // The price is memory: 240 frames of 3,110,400 bytes are about 746 MB.
  for (int i = 0; i < kFrames; ++i) {
    p.scene(60.0 + i / 30.0, f);
    frames.emplace_back(std::size_t{f.width} * f.height * 3 / 2);
    rgb_to_nv12(f.pixels, f.width, f.height, frames.back());
  }
  if (const char* dump = std::getenv("SORVANE_BENCH_NV12")) {
    if (std::FILE* out = std::fopen(dump, "wb")) {
      // The frames go out back to back with no header, so a reader has to be told their size and
      // pixel format.
      for (const auto& fr : frames) std::fwrite(fr.data(), 1, fr.size(), out);
      std::fclose(out);
    }
  }
  const std::vector<std::int16_t> silence(3200, 0);
  const auto path = std::filesystem::temp_directory_path() / "sorvane-bench-encode.mp4";
  double seconds = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    // Opening and finishing the file fall inside the timed span, so their cost is spread over the
    // 240 frames. Each pass writes to the same path.
    auto w = ff::Writer::open(path, f.width, f.height, false);
    if (!w) {
      state.SkipWithError(w.error().c_str());
      break;
    }
    for (const auto& fr : frames) {
      (void)w->picture(fr);
      (void)w->sound(silence);
    }
    (void)w->finish();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  std::filesystem::remove(path);
  // Two passes of 1.2 s each would give 1000 * 2.4 / (2 * 240) = 5 ms per frame.
  state.counters["ms_per_frame"] = 1000.0 * seconds / (static_cast<double>(state.iterations()) * kFrames);
}
BENCHMARK(BM_Encode)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
