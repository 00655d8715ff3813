/*
 * Holds a stereo response as spectra and computes from them how loud single frequencies come out.
 * `with_send` fills the per-bin spectra, their smoothed powers and the bin width, which the other
 * methods read. `responses` interpolates between bins and adds the direct signal, with a share `s`
 * setting how much of the response beyond the send is used. `feed_share` searches for a share that
 * keeps a frequency's level within bounds, and `early_energy` sums decaying partials, using the
 * share stored in each record.
 */
#include "tessaline-core/model/body_response.hpp"

#include <fftw3.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>

#include "tessaline-core/util/fft_planner.hpp"
#include "tessaline-core/util/pi.hpp"

namespace tessaline_core::regulate {

namespace {

using C = std::complex<float>;

// The plain spectrum of one response, bins 0..N/2.
std::vector<std::complex<double>> spectrum(std::span<const float> x, std::size_t n) {
  double* in = fftw_alloc_real(n);
  fftw_complex* out = fftw_alloc_complex(n / 2 + 1);
  fftw_plan plan;
  {
    // FFTW's planner is not thread-safe, so making and destroying a plan hold the lock; executing
    // may run concurrently and stays outside it.
    std::lock_guard lock(util::fft_planner_lock());
    plan = fftw_plan_dft_r2c_1d(static_cast<int>(n), in, out, FFTW_ESTIMATE);
  }
  std::fill(in, in + n, 0.0);
  std::copy(x.begin(), x.end(), in);
  fftw_execute(plan);
  std::vector<std::complex<double>> bins(n / 2 + 1);
  for (std::size_t k = 0; k < bins.size(); ++k) bins[k] = {out[k][0], out[k][1]};
  {
    std::lock_guard lock(util::fft_planner_lock());
    fftw_destroy_plan(plan);
  }
  fftw_free(in);
  fftw_free(out);
  return bins;
}

// Mean over a third of an octave each way (at least 8 bins), running sums in f64.
std::vector<float> smooth(const std::vector<double>& v) {
  const std::size_t k_count = v.size();
  std::vector<double> sums(k_count + 1, 0.0);
  for (std::size_t k = 0; k < k_count; ++k) sums[k + 1] = sums[k] + v[k];
  const double third = std::cbrt(2.0);
  std::vector<float> out(k_count);
  for (std::size_t k = 0; k < k_count; ++k) {
    // At k = 100 the range is bins 79 to 125, a third of an octave each way; at k = 4 the 8-bin
    // minimum rules and gives 0 to 12.
    const std::size_t below = k >= 8 ? k - 8 : 0;
    const std::size_t lo = std::min(below, static_cast<std::size_t>(std::floor(static_cast<double>(k) / third)));
    const std::size_t up = std::max(static_cast<std::size_t>(std::floor(static_cast<double>(k) * third)), k + 8);
    const std::size_t hi = std::min(up + 1, k_count);
    out[k] = static_cast<float>((sums[hi] - sums[lo]) / static_cast<double>(hi - lo));
  }
  return out;
}

// Bin position of f: index j (0 for negative) and fraction u.
void bin_of(double f, double bin_hz, std::size_t& j, double& u) {
  const double p = f / bin_hz;
  const double fl = p < 0.0 || std::isnan(p) ? 0.0 : std::floor(p);
  // Casting a double too large for the type is undefined, so huge positions become 2^62: past any
  // table, yet small enough that the callers' `j + 1` does not wrap to 0.
  j = fl >= 1e18 ? std::size_t{1} << 62 : static_cast<std::size_t>(fl);
  u = p - fl;
}

// Reads bin `j + 1` too, so `j` must lie below the last bin; `responses` leaves that check to its
// callers.
C at(const std::vector<C>& x, std::size_t j, float u) { return (1.0f - u) * x[j] + u * x[j + 1]; }

}  // namespace

BodyResponse BodyResponse::with_send(std::span<const float> left, std::span<const float> right, double sample_rate,
                                     const BodySend& send) {
  const std::size_t n = std::max<std::size_t>(std::bit_ceil(std::max(left.size(), right.size())), 65536);
  const std::size_t k_count = n / 2 + 1;
  BodyResponse r;
  r.send.assign(k_count, C{});
  std::vector<C> d(k_count, C{});
  if (send.on == 1) {
    for (std::size_t k = 0; k < k_count; ++k) {
      const float w = static_cast<float>(-2.0 * util::kPi * static_cast<double>(k) / static_cast<double>(n));
      const C z1 = std::polar(1.0f, w), z2 = z1 * z1;
      const C hf = (send.b0 + send.b1 * z1 + send.b2 * z2) / (1.0f + send.a1 * z1 + send.a2 * z2);
      r.send[k] = send.amount * send.flat_level * (1.0f - hf);
      d[k] = send.amount * (1.0f - hf);
    }
  }
  auto blend = [&](std::span<const float> x) {
    const auto bins = spectrum(x, n);
    std::vector<C> out(k_count);
    for (std::size_t k = 0; k < k_count; ++k) {
      const C b(static_cast<float>(bins[k].real()), static_cast<float>(bins[k].imag()));
      out[k] = send.on == 1 ? b * (1.0f - d[k]) + send.flat_level * d[k] : b;
    }
    return out;
  };
  r.left = blend(left);
  r.right = blend(right);
  std::vector<double> pw(k_count), rest(k_count);
  for (std::size_t k = 0; k < k_count; ++k) {
    pw[k] = (static_cast<double>(std::norm(r.left[k])) + static_cast<double>(std::norm(r.right[k]))) / 2.0;
    // Subtracting the send leaves `b * (1 - d)` from `blend`, the part that `responses` scales by
    // `s`.
    rest[k] = (static_cast<double>(std::norm(r.left[k] - r.send[k])) +
               static_cast<double>(std::norm(r.right[k] - r.send[k]))) /
              2.0;
  }
  r.power = smooth(pw);
  r.rest_power = smooth(rest);
  r.bin_hz = sample_rate / static_cast<double>(n);
  return r;
}

void BodyResponse::responses(double f, float s, float w0, float w1, float w2, C& ra, C& rb) const noexcept {
  std::size_t j;
  double u;
  bin_of(f, bin_hz, j, u);
  const float uf = static_cast<float>(u);
  // Half the mean of the two direct weights, `w0` and `w1 + i*w2`. For 1, 1 and 0 it is 0.5, so
  // each side is 1 plus half its response.
  const C g((w0 + w1) / 4.0f, w2 / 4.0f);
  const C sv = at(send, j, uf);
  const C a = s == 1.0f ? at(left, j, uf) : sv + s * (at(left, j, uf) - sv);
  const C b = s == 1.0f ? at(right, j, uf) : sv + s * (at(right, j, uf) - sv);
  ra = w0 + g * a;
  rb = C(w1, w2) + g * b;
}

float BodyResponse::feed_share(double f, float w0, float w1, float w2, float b) const noexcept {
  std::size_t j;
  double u;
  bin_of(f, bin_hz, j, u);
  if (j + 1 >= rest_power.size()) return 1.0f;
  const float uf = static_cast<float>(u);
  const float q = (1.0f - uf) * rest_power[j] + uf * rest_power[j + 1];
  const C g((w0 + w1) / 4.0f, w2 / 4.0f);
  C ra, rb;
  responses(f, 0.0f, w0, w1, w2, ra, rb);
  // The reference power: smoothed power of the scaled part plus what remains at share 0, added as
  // if unrelated in phase.
  const float e = q * std::norm(g) + (std::norm(ra) + std::norm(rb)) / 2.0f;
  if (!(e > 0.0f)) return 1.0f;
  auto ratio = [&](float s) {
    C a, bb;
    responses(f, s, w0, w1, w2, a, bb);
    return std::sqrt((std::norm(a) + std::norm(bb)) / 2.0f / e);
  };
  auto fits = [&](float s) {
    const float r = ratio(s);
    return 1.0f / b <= r && r <= b;
  };
  if (fits(1.0f)) return 1.0f;
  float closest = 1.0f;
  float closest_err = std::fabs(std::log(ratio(1.0f)));
  // Steps down from 31/32, so the first fit is the largest on this grid; the share one step above
  // has already failed. Twelve halvings between the two narrow the gap to 1/131072, and `good` has
  // always passed the test. When nothing fits, the tried share whose ratio is nearest 1 on a log
  // scale is returned.
  for (int i = 31; i >= 0; --i) {
    const float s = static_cast<float>(i) / 32.0f;
    const float r = ratio(s);
    if (1.0f / b <= r && r <= b) {
      float good = s, bad = s + 1.0f / 32.0f;
      for (int h = 0; h < 12; ++h) {
        const float mid = (good + bad) * 0.5f;
        if (fits(mid)) {
          good = mid;
        } else {
          bad = mid;
        }
      }
      return good;
    }
    const float err = std::fabs(std::log(r));
    if (err < closest_err) {
      closest_err = err;
      closest = s;
    }
  }
  return closest;
}

double BodyResponse::early_energy(std::span<const EarlyRecord> records, double t) const {
  struct Rec {
    std::complex<double> za, zb;
    double f, d;
  };
  std::vector<Rec> list;
  list.reserve(records.size());
  for (const EarlyRecord& r : records) {
    const std::complex<double> c(r.re, r.im);
    std::size_t j;
    double u;
    bin_of(r.freq, bin_hz, j, u);
    std::complex<double> za, zb;
    if (j + 1 >= power.size()) {
      za = c * static_cast<double>(r.w0);
      zb = c * std::complex<double>(r.w1, r.w2);
    } else {
      C ra, rb;
      responses(r.freq, r.share, r.w0, r.w1, r.w2, ra, rb);
      za = c * std::complex<double>(ra);
      zb = c * std::complex<double>(rb);
    }
    list.push_back({za, zb, r.freq, r.decay});
  }
  // Sorted by frequency, so the inner loop can stop at the first gap above 40 Hz: of 440, 470 and
  // 490, the pair 440 and 490 is left out.
  std::stable_sort(list.begin(), list.end(), [](const Rec& a, const Rec& b) { return a.f < b.f; });
  double sum = 0.0;
  for (std::size_t k = 0; k < list.size(); ++k) {
    for (std::size_t g = k; g < list.size(); ++g) {
      if (list[g].f - list[k].f > 40.0) break;
      const std::complex<double> sigma(-(list[k].d + list[g].d), 2.0 * util::kPi * (list[k].f - list[g].f));
      // The integral of exp(sigma * x) from 0 to t. Near zero the quotient would be 0/0, so its
      // limit t is used.
      const std::complex<double> j = std::abs(sigma) * t < 1e-9 ? std::complex<double>(t, 0.0)
                                                                 : (std::exp(sigma * t) - 1.0) / sigma;
      const double a = ((list[k].za * std::conj(list[g].za) + list[k].zb * std::conj(list[g].zb)) * j).real();
      sum += g == k ? a : 2.0 * a;
    }
  }
  return 0.5 * std::max(sum, 0.0);
}

}  // namespace tessaline_core::regulate
