/*
 * Measures how strong each harmonic of a recorded note is, and compares such sets of levels.
 * analyse_harmonics cuts the sound into half-overlapping frames, lets Spectrum transform each one,
 * finds the frame's pitch and then reads the harmonics near its multiples. Power is averaged over
 * the frames and given in dB, with NaN for a harmonic that could not be measured. The two
 * functions at the end work on these levels and carry the NaN rule on.
 */
#include "harmonics.hpp"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <mutex>
#include <vector>

#include "tessaline-core/util/fft_planner.hpp"
#include "tessaline-core/util/numeric.hpp"

namespace wind_spectra {

namespace {

using tessaline_core::util::nan_max;
using tessaline_core::util::sat_cast;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.141592653589793;
constexpr std::size_t kPad = 4;  // zero padding, so the parabola sits on a smooth peak

// The plan keeps the addresses of in_ and out_, so neither vector may be resized and the object is
// not copyable. m_ must stay declared before the buffers, whose sizes are computed from it.
class Spectrum {
 public:
  explicit Spectrum(std::size_t n) : n_(n), m_(n * kPad), in_(m_), out_(m_ / 2 + 1), window_(n) {
    // FFTW's planner is not thread-safe, so making and destroying plans share one lock;
    // fftw_execute needs none.
    const std::lock_guard lock(tessaline_core::util::fft_planner_lock());
    plan_ = fftw_plan_dft_r2c_1d(static_cast<int>(m_), in_.data(), reinterpret_cast<fftw_complex*>(out_.data()),
                                 FFTW_ESTIMATE);
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double t = 2.0 * kPi * static_cast<double>(i) / static_cast<double>(n);
      // A four-term Blackman-Harris window: its very low side lobes keep a strong harmonic from
      // hiding weak ones.
      window_[i] = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
      sum += window_[i];
    }
    // A sine of amplitude A peaks at A * sum / 2, so this gain makes peak return A itself.
    gain_ = 2.0 / sum;
  }
  ~Spectrum() {
    const std::lock_guard lock(tessaline_core::util::fft_planner_lock());
    fftw_destroy_plan(plan_);
  }
  Spectrum(const Spectrum&) = delete;
  Spectrum& operator=(const Spectrum&) = delete;

  void analyse(std::span<const float> frame) {
    std::fill(in_.begin(), in_.end(), 0.0);
    for (std::size_t i = 0; i < n_; ++i) in_[i] = frame[i] * window_[i];
    fftw_execute(plan_);
  }

  // The interpolated peak (frequency in bins, amplitude) of the largest bin within lo..hi bins.
  std::pair<double, double> peak(double lo_bin, double hi_bin) const {
    // Keeping the search from bin 1 to the last but one means both neighbours of the peak exist.
    const std::size_t last = out_.size() - 2;
    const std::size_t lo = std::max<std::size_t>(sat_cast<std::size_t>(std::ceil(lo_bin)), 1);
    const std::size_t hi = std::min(sat_cast<std::size_t>(std::floor(hi_bin)), last);
    if (lo > hi) return {kNaN, 0.0};
    std::size_t at = lo;
    for (std::size_t k = lo; k <= hi; ++k) {
      if (std::abs(out_[k]) > std::abs(out_[at])) at = k;
    }
    const double a = std::log(std::abs(out_[at - 1]) + 1e-300), b = std::log(std::abs(out_[at]) + 1e-300),
                 c = std::log(std::abs(out_[at + 1]) + 1e-300);
    // A parabola through three log magnitudes: a = -1, b = 0, c = -2 gives p = -0.17, a peak
    // slightly below the bin. The clamp matters when the largest bin lies at the edge of the
    // search and a neighbour outside is higher.
    const double den = a - 2 * b + c;
    const double p = den < 0 ? std::clamp(0.5 * (a - c) / den, -0.5, 0.5) : 0.0;
    return {static_cast<double>(at) + p, std::exp(b - 0.25 * (a - c) * p) * gain_};
  }

  double bin_hz(double rate) const { return rate / static_cast<double>(m_); }

 private:
  std::size_t n_, m_;
  std::vector<double> in_;
  std::vector<std::complex<double>> out_;
  std::vector<double> window_;
  double gain_ = 1.0;
  fftw_plan plan_ = nullptr;
};

}  // namespace

HarmonicAnalysis analyse_harmonics(std::span<const float> x, double rate, double f0, double top_hz) {
  HarmonicAnalysis result;
  Levels& out = result.levels;
  out.fill(kNaN);
  result.pitch_hz = kNaN;
  // Twelve periods, but at least 0.1 s: at 48 kHz, 440 Hz gives 4800 samples and 60 Hz gives 9600.
  const std::size_t n = sat_cast<std::size_t>(rate * std::max(0.1, 12.0 / f0));
  if (n < 16 || x.size() < n || !(f0 > 0)) return result;
  const double top = std::min(top_hz, 0.45 * rate);
  Spectrum s(n);
  const double bin = s.bin_hz(rate);
  const double frame_bin = rate / static_cast<double>(n);  // one bin of the unpadded frame, Hz
  Levels power{};
  std::array<std::size_t, power.size()> seen{};
  double track_sum = 0;
  std::size_t frames = 0;
  for (std::size_t at = 0; at + n <= x.size(); at += n / 2) {
    s.analyse(x.subspan(at, n));
    // The pitch of this frame, from the strongest of harmonics 1..4 near where they should be.
    double best_amp = 0, track = f0;
    // The search reaches about a semitone either way. A second harmonic found at 446 Hz gives a
    // pitch of 223; if nothing is found, f0 stands.
    for (int h = 1; h <= 4; ++h) {
      const double c = h * f0;
      if (c >= top) break;
      const auto [f, a] = s.peak(c * 0.944 / bin, c * 1.059 / bin);
      if (a > best_amp && std::isfinite(f)) {
        best_amp = a;
        track = f * bin / h;
      }
    }
    track_sum += track;
    ++frames;
    for (std::size_t h = 1; h <= power.size(); ++h) {
      const double c = static_cast<double>(h) * track;
      // The width grows with the harmonic number to allow for pitch error, but stays within a
      // quarter of the spacing, away from the neighbours.
      const double half = std::min(0.25 * track, frame_bin + 0.003 * c);
      if (c + half >= top) break;
      const auto [f, a] = s.peak((c - half) / bin, (c + half) / bin);
      (void)f;
      power[h - 1] += a * a;
      ++seen[h - 1];
    }
  }
  for (std::size_t h = 1; h <= power.size(); ++h) {
    // A harmonic that crossed the top in some frames only is left out: its average would mix.
    if (seen[h - 1] == seen[0] && seen[0] > 0)
      out[h - 1] = 10.0 * std::log10(power[h - 1] / static_cast<double>(seen[0]) + 1e-30);
  }
  if (frames > 0) result.pitch_hz = track_sum / static_cast<double>(frames);
  return result;
}

Levels relative_to_strongest(const Levels& l) {
  double top = kNaN;
  for (double v : l) top = nan_max(top, v);
  Levels out;
  for (std::size_t h = 0; h < l.size(); ++h) out[h] = l[h] - top;
  return out;
}

// Each side is taken relative to its own strongest shared harmonic, so overall loudness cancels
// out. With a floor of -60, levels of -70 and -90 count as equal. Nothing shared gives NaN.
double mean_difference_db(const Levels& a, const Levels& b, std::size_t count, double floor_db) {
  count = std::min(count, a.size());
  double top_a = kNaN, top_b = kNaN;
  for (std::size_t h = 0; h < count; ++h) {
    if (std::isnan(a[h]) || std::isnan(b[h])) continue;
    top_a = nan_max(top_a, a[h]);
    top_b = nan_max(top_b, b[h]);
  }
  double sum = 0;
  std::size_t used = 0;
  for (std::size_t h = 0; h < count; ++h) {
    if (std::isnan(a[h]) || std::isnan(b[h])) continue;
    sum += std::abs(std::max(a[h] - top_a, floor_db) - std::max(b[h] - top_b, floor_db));
    ++used;
  }
  return used ? sum / static_cast<double>(used) : kNaN;
}

}  // namespace wind_spectra
