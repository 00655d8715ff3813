#include "tessaline-core/dsp/fft_convolve.hpp"

#include <fftw3.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "tessaline-core/util/fft_planner.hpp"

namespace tessaline_core::dsp {
namespace {

struct FftwFree {
  void operator()(fftw_complex* p) const noexcept { fftw_free(p); }
};
using ComplexArray = std::unique_ptr<fftw_complex[], FftwFree>;

ComplexArray complex_array(std::size_t n) {
  auto* p = fftw_alloc_complex(n);
  if (p == nullptr) throw std::bad_alloc();
  return ComplexArray(p);
}

// An in-place plan on one array, made and destroyed under the planner lock. Estimated, not
// measured: a measured plan may differ between runs, and with it the rounding of the result.
class InPlacePlan {
 public:
  InPlacePlan(fftw_complex* data, std::size_t n, int sign) {
    if (n > static_cast<std::size_t>(INT_MAX)) throw std::length_error("fft_convolve: response too long");
    std::lock_guard lock(util::fft_planner_lock());
    plan_ = fftw_plan_dft_1d(static_cast<int>(n), data, data, sign, FFTW_ESTIMATE);
    if (plan_ == nullptr) throw std::runtime_error("fft_convolve: no FFT plan");
  }
  InPlacePlan(const InPlacePlan&) = delete;
  InPlacePlan& operator=(const InPlacePlan&) = delete;
  ~InPlacePlan() {
    std::lock_guard lock(util::fft_planner_lock());
    fftw_destroy_plan(plan_);
  }
  // On the planned array or another fftw_alloc array of the same size (same alignment).
  void run(fftw_complex* data) const noexcept { fftw_execute_dft(plan_, data, data); }

 private:
  fftw_plan plan_ = nullptr;
};

}  // namespace

std::size_t fft_convolve_size(std::size_t m) noexcept {
  return std::max<std::size_t>(4096, std::bit_ceil(2 * m));
}

std::vector<double> fft_convolve(std::span<const double> signal, std::span<const double> response) {
  if (signal.empty() || response.empty()) return {};
  const std::size_t s = signal.size(), m = response.size();
  const std::size_t n = fft_convolve_size(m);
  const std::size_t hop = n - m + 1;

  ComplexArray spectrum = complex_array(n);
  ComplexArray block = complex_array(n);
  // The block's plans serve the response too: both arrays come from fftw_alloc, so they share
  // the alignment the plans were made for.
  const InPlacePlan forward(block.get(), n, FFTW_FORWARD);
  const InPlacePlan inverse(block.get(), n, FFTW_BACKWARD);

  for (std::size_t i = 0; i < n; ++i) {
    spectrum[i][0] = i < m ? response[i] : 0.0;
    spectrum[i][1] = 0.0;
  }
  forward.run(spectrum.get());

  const std::size_t total = s + m - 1;
  std::vector<double> out(total, 0.0);
  const double scale = 1.0 / static_cast<double>(n);
  for (std::size_t b = 0;; b += hop) {
    const std::size_t end = std::min(b + hop, s);
    for (std::size_t i = 0; i < n; ++i) {
      block[i][0] = b + i < end ? signal[b + i] : 0.0;
      block[i][1] = 0.0;
    }
    forward.run(block.get());
    for (std::size_t i = 0; i < n; ++i) {
      const double re = block[i][0] * spectrum[i][0] - block[i][1] * spectrum[i][1];
      const double im = block[i][0] * spectrum[i][1] + block[i][1] * spectrum[i][0];
      block[i][0] = re;
      block[i][1] = im;
    }
    inverse.run(block.get());
    const std::size_t count = std::min(n, total - b);
    for (std::size_t k = 0; k < count; ++k) out[b + k] += block[k][0] * scale;
    if (b + hop >= s) break;
  }
  return out;
}

}  // namespace tessaline_core::dsp
