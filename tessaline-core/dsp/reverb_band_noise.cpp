#include <fftw3.h>
#include "tessaline-core/util/fft_planner.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>

#include "tessaline-core/dsp/reverb_ir.hpp"
#include "tessaline-core/util/numeric.hpp"

namespace tessaline_core::dsp {

namespace {

struct FftwFree {
  void operator()(void* p) const noexcept { fftw_free(p); }
};
template <typename T>
using FftwBuffer = std::unique_ptr<T[], FftwFree>;

template <typename T>
FftwBuffer<T> fftw_buffer(std::size_t count) {
  auto* p = static_cast<T*>(fftw_malloc(sizeof(T) * count));
  if (!p) throw std::bad_alloc();
  return FftwBuffer<T>(p);
}

// The process's inverse real FFT plans, by length, destroyed with the module. Not one set per
// thread: a thread-local with a destructor, made on a host's thread, would keep a plug-in's
// module loaded after the host closed it. Executing a plan on other arrays is safe from any
// thread; finding and making one happens under the planner lock. Estimated (not measured) plans
// always choose the same algorithm, so the same draws give the same samples in every process.
class InversePlans {
 public:
  InversePlans() = default;
  InversePlans(const InversePlans&) = delete;
  InversePlans& operator=(const InversePlans&) = delete;
  ~InversePlans() {
    std::lock_guard lock(util::fft_planner_lock());
    for (auto& [n, plan] : plans_) fftw_destroy_plan(plan);
  }

  // Plans for buffers from fftw_malloc, whose alignment every later buffer shares.
  fftw_plan get(std::size_t n) {
    std::lock_guard lock(util::fft_planner_lock());
    if (auto it = plans_.find(n); it != plans_.end()) return it->second;
    auto in = fftw_buffer<fftw_complex>(n / 2 + 1);
    auto out = fftw_buffer<double>(n);
    const fftw_plan plan = fftw_plan_dft_c2r_1d(static_cast<int>(n), in.get(), out.get(), FFTW_ESTIMATE);
    if (!plan) throw std::bad_alloc();
    plans_.emplace(n, plan);
    return plan;
  }

 private:
  std::map<std::size_t, fftw_plan> plans_;
};

InversePlans& inverse_plans() {
  static InversePlans plans;
  return plans;
}

}  // namespace

std::vector<double> band_noise(util::SplitMix64& rng, std::size_t n, double fs, std::size_t k) {
  // FFTW takes the length as an int.
  if (n > std::size_t{1} << 30) throw std::length_error("band noise longer than 2^30 samples");
  const std::size_t size = std::max<std::size_t>(std::bit_ceil(n), 1024);
  const std::size_t half = size / 2;
  const double nd = static_cast<double>(size);
  const double band = static_cast<double>(k);

  auto spectrum = fftw_buffer<fftw_complex>(half + 1);
  for (std::size_t i = 0; i <= half; ++i) spectrum[i][0] = spectrum[i][1] = 0.0;
  for (std::size_t i = 1; i < half; ++i) {
    const double octave = util::clamp(std::log2(static_cast<double>(i) * fs / (nd * 63.0)), 0.0, 8.0);
    const double w = util::nan_max(0.0, 1.0 - std::abs(octave - band));
    if (!(w > 0.0)) continue;  // no draws for a bin outside the band
    const double s = std::sqrt(w) * std::sqrt(nd / 2.0) / nd;
    const double x = rng.gauss();
    const double y = rng.gauss();
    spectrum[i][0] = s * x;
    spectrum[i][1] = s * y;
  }

  auto samples = fftw_buffer<double>(size);
  fftw_execute_dft_c2r(inverse_plans().get(size), spectrum.get(), samples.get());
  return std::vector<double>(samples.get(), samples.get() + std::min(n, size));
}

}  // namespace tessaline_core::dsp
