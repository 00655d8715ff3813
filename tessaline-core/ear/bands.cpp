#include "tessaline-core/ear/bands.hpp"

#include <fftw3.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>

#include "tessaline-core/util/fft_planner.hpp"

namespace tessaline_core::ear {
namespace {

// 93.99 dB: the level that full scale is taken to be heard at.
constexpr double kFullScale = 2505936168.1363525;

struct FftwFree {
  void operator()(void* p) const noexcept { fftw_free(p); }
};
template <typename T>
std::unique_ptr<T[], FftwFree> fftw_array(std::size_t n) {
  auto* p = static_cast<T*>(fftw_malloc(sizeof(T) * n));
  if (p == nullptr) throw std::bad_alloc();
  return std::unique_ptr<T[], FftwFree>(p);
}

// One 4096-point real FFT plan for the process, made on fftw_malloc arrays (whose alignment
// every later array from fftw_malloc shares) and run on each call's own arrays. Estimated, not
// measured, so every process computes the same bands. Never destroyed.
fftw_plan frame_plan() {
  static const fftw_plan plan = [] {
    auto in = fftw_array<double>(kFrameLength);
    auto out = fftw_array<fftw_complex>(kBins);
    std::lock_guard lock(util::fft_planner_lock());
    fftw_plan p = fftw_plan_dft_r2c_1d(static_cast<int>(kFrameLength), in.get(), out.get(), FFTW_ESTIMATE);
    if (p == nullptr) throw std::bad_alloc();
    return p;
  }();
  return plan;
}

}  // namespace

std::vector<BandFrame> bands(std::span<const float> left, std::span<const float> right) {
  std::vector<BandFrame> frames;
  if (left.size() < kFrameLength || right.size() < kFrameLength) return frames;
  const std::size_t count = std::min((left.size() - kFrameLength) / kHop, (right.size() - kFrameLength) / kHop) + 1;
  frames.assign(count, BandFrame{});

  const Tables& t = tables();
  const fftw_plan plan = frame_plan();
  auto in = fftw_array<double>(kFrameLength);
  auto out = fftw_array<fftw_complex>(kBins);
  const double norm = t.window_power * static_cast<double>(kFrameLength);
  for (std::span<const float> channel : {left, right}) {
    for (std::size_t f = 0; f < count; ++f) {
      const float* x = channel.data() + f * kHop;
      for (std::size_t n = 0; n < kFrameLength; ++n) in[n] = static_cast<double>(x[n]) * t.window[n];
      fftw_execute_dft_r2c(plan, in.get(), out.get());
      BandFrame& frame = frames[f];
      for (std::size_t i = 0; i < kBins; ++i) {
        const double re = out[i][0], im = out[i][1];
        frame[t.bin_band[i]] += (re * re + im * im) * 4.0 / norm * t.bin_weight[i];
      }
    }
  }
  for (auto& frame : frames)
    for (double& v : frame) v *= kFullScale;
  return frames;
}

}  // namespace tessaline_core::ear
