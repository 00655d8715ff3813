/*
 * Measures the A-weighted level of stereo sound in dB, from a whole clip or from blocks as they
 * arrive. Up to 2^20 frames are measured with a single transform; longer sound is cut into chunks
 * of 65536 frames whose powers are averaged. The meter holds its samples until that limit is
 * passed and then keeps only the unfinished chunk, and it uses the same chunk borders as the
 * whole-clip function.
 */
#include "tessaline/clips/a_weighted.hpp"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <vector>

#include "tessaline-core/util/fft_planner.hpp"

namespace tessaline::clips {
namespace {

constexpr std::size_t kLongest = std::size_t{1} << 20;
constexpr std::size_t kChunk = 65536;
constexpr double kAt1k = 0.7943411775965269;  // the curve's own value at 1000 Hz

struct FftwFree {
  void operator()(void* p) const noexcept { fftw_free(p); }
};

// An amplitude factor scaled to be 1 at 1000 Hz; single_db squares it to weigh power.
double weight(double f) {
  const double f2 = f * f;
  const double w = 12194.0 * 12194.0 * f2 * f2 /
                   ((f2 + 20.6 * 20.6) * std::sqrt((f2 + 107.7 * 107.7) * (f2 + 737.9 * 737.9)) * (f2 + 12194.0 * 12194.0));
  return w / kAt1k;
}

// One transform of `frames` points over each channel (zero past its end).
double single_db(std::span<const float> left, std::span<const float> right, std::size_t frames, double rate) {
  // At least two points, so an empty clip still gets a valid transform of zeros.
  const std::size_t n = frames < 3 ? 2 : frames;
  const std::size_t bins = n / 2 + 1;
  std::unique_ptr<double[], FftwFree> in(static_cast<double*>(fftw_malloc(sizeof(double) * n)));
  std::unique_ptr<fftw_complex[], FftwFree> out(static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * bins)));
  if (!in || !out) throw std::bad_alloc();
  fftw_plan plan = nullptr;
  {
    // FFTW's planner is not thread-safe, so making and destroying a plan both take the shared
    // lock. Executing needs none and runs outside it.
    std::lock_guard lock(tessaline_core::util::fft_planner_lock());
    plan = fftw_plan_dft_r2c_1d(static_cast<int>(n), in.get(), out.get(), FFTW_ESTIMATE);
  }
  if (plan == nullptr) throw std::bad_alloc();
  std::vector<double> w(bins);
  for (std::size_t k = 0; k < bins; ++k) {
    const double wk = weight(std::fmax(static_cast<double>(k) * rate / static_cast<double>(n), 1.0));
    w[k] = wk * wk;
  }
  double power = 0.0;
  for (const std::span<const float> channel : {left, right}) {
    std::fill(in.get(), in.get() + n, 0.0);
    const std::size_t have = std::min(frames, channel.size());
    for (std::size_t i = 0; i < have; ++i) in[i] = static_cast<double>(channel[i]);
    fftw_execute(plan);
    for (std::size_t k = 0; k < bins; ++k) power += (out[k][0] * out[k][0] + out[k][1] * out[k][1]) * w[k];
  }
  {
    std::lock_guard lock(tessaline_core::util::fft_planner_lock());
    fftw_destroy_plan(plan);
  }
  const double nn = static_cast<double>(n);
  // A sine of amplitude 1 at 1000 Hz in both channels, falling exactly on a bin, gives n²/4 in
  // each, n²/2 together and 0.25 after the division: about -6 dB. The 1e-30 keeps silence finite,
  // at -300 dB.
  return 10.0 * std::log10(power / (2.0 * nn * nn) + 1e-30);
}

// `frames` frames of a channel from `start`, fewer where it ends first.
std::span<const float> window(const std::vector<float>& channel, std::size_t start, std::size_t frames) {
  // Clamping the start first keeps the subtraction below from wrapping when a channel ends before
  // the window.
  const std::size_t from = std::min(start, channel.size());
  return std::span(channel).subspan(from, std::min(frames, channel.size() - from));
}

// Back from dB to power, because chunks must be averaged as power and not as decibels.
double chunk_power(const std::vector<float>& left, const std::vector<float>& right, std::size_t start, double rate) {
  return std::pow(10.0, single_db(window(left, start, kChunk), window(right, start, kChunk), kChunk, rate) / 10.0);
}

double mean_db(double power_sum, std::size_t chunks) {
  return 10.0 * std::log10(power_sum / static_cast<double>(chunks) + 1e-30);
}

}  // namespace

double a_weighted_db(const Clip& clip, double rate) {
  const std::size_t frames = std::min(clip.left.size(), clip.right.size());
  if (frames <= kLongest) return single_db(clip.left, clip.right, frames, rate);
  // At least 16 here, so the mean never divides by zero. A last partial chunk is left out:
  // 1,100,000 frames give 16 chunks and 51,424 unmeasured frames.
  const std::size_t chunks = frames / kChunk;
  double sum = 0.0;
  for (std::size_t c = 0; c < chunks; ++c) sum += chunk_power(clip.left, clip.right, c * kChunk, rate);
  return mean_db(sum, chunks);
}

// Both blocks must be equally long, since frames and chunks are counted on the left channel alone.
// With blocks of 48000, the 22nd brings 1,056,000 frames: 16 chunks are measured and 7,424 frames
// stay.
void AWeightedMeter::add(std::span<const float> left, std::span<const float> right) {
  left_.insert(left_.end(), left.begin(), left.end());
  right_.insert(right_.end(), right.begin(), right.end());
  frames_ += left.size();
  if (frames_ <= kLongest) return;
  // Long: the whole chunks held so far are measured and let go; the rest waits for its chunk.
  std::size_t c = 0;
  for (; (c + 1) * kChunk <= left_.size(); ++c) sum_ += chunk_power(left_, right_, c * kChunk, rate_);
  chunks_ += c;
  left_.erase(left_.begin(), left_.begin() + static_cast<std::ptrdiff_t>(c * kChunk));
  right_.erase(right_.begin(), right_.begin() + static_cast<std::ptrdiff_t>(c * kChunk));
}

// Can be called between blocks, as it changes nothing. For long sound the samples still waiting
// are not counted.
double AWeightedMeter::db() const {
  if (frames_ <= kLongest) return single_db(left_, right_, frames_, rate_);
  return mean_db(sum_, chunks_);
}

}  // namespace tessaline::clips
