// The video box's preview of a photo for a tall video: a 4000 x 3000 JPEG (it should take well
// under a second on one core) and a 400 x 300 one, beside libjpeg decoding the same large file
// to RGB and doing nothing else, the floor any preview of it stands on.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "tessaline/video/hand.hpp"
#include "tests/video/pictures.hpp"

namespace {

namespace fs = std::filesystem;
using tessaline::video_ask::Rgb;

// A photo of w x h with a gradient across, made once per size in the temporary folder.
fs::path photo(unsigned w, unsigned h) {
  const fs::path dir = fs::temp_directory_path() / "sorvane-thumb-bench";
  fs::create_directories(dir);
  const fs::path p = dir / ("photo-" + std::to_string(w) + "x" + std::to_string(h) + ".jpg");
  if (!fs::exists(p)) {
    video_test::write_jpeg(p, w, h, [](unsigned x, unsigned y) {
      return Rgb{static_cast<std::uint8_t>(x % 256), static_cast<std::uint8_t>(y % 256), 160};
    });
  }
  return p;
}

void BM_Preview(benchmark::State& state) {
  const fs::path p = photo(static_cast<unsigned>(state.range(0)), static_cast<unsigned>(state.range(1)));
  for (auto _ : state) {
    auto t = tessaline::video::hand::thumb_pixels(p, false, tessaline::video_ask::ThemeName::Ondra);
    if (!t) {
      state.SkipWithError(t.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(t->preview_pixels.data());
  }
}
BENCHMARK(BM_Preview)->Args({4000, 3000})->Args({400, 300})->Unit(benchmark::kMillisecond);

// The reference: libjpeg's whole decode of the same file at full scale, row by row.
void BM_LibjpegDecode(benchmark::State& state) {
  const fs::path p = photo(static_cast<unsigned>(state.range(0)), static_cast<unsigned>(state.range(1)));
  for (auto _ : state) {
    std::FILE* f = std::fopen(p.c_str(), "rb");
    if (!f) {
      state.SkipWithError("the photo could not be opened");
      return;
    }
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_stdio_src(&d, f);
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    std::vector<unsigned char> row(static_cast<std::size_t>(d.output_width) * 3);
    while (d.output_scanline < d.output_height) {
      JSAMPROW r = row.data();
      jpeg_read_scanlines(&d, &r, 1);
    }
    benchmark::DoNotOptimize(row.data());
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    std::fclose(f);
  }
}
BENCHMARK(BM_LibjpegDecode)->Args({4000, 3000})->Args({400, 300})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
