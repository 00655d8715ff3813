#pragma once
// Spectral probes of rendered audio: a Hann-windowed single-frequency magnitude (Goertzel-like),
// the loudest frequency of a range, and the energy of a stretch.
#include <cmath>
#include <cstddef>
#include <span>

namespace sorvane_test {

// Magnitude of frequency f in x[from, from + len) at `rate`; a sine of amplitude A reads about A.
inline double magnitude_at(std::span<const double> x, std::size_t from, std::size_t len, double f, double rate) {
  const double w = 2.0 * M_PI * f / rate;
  double re = 0, im = 0, wsum = 0;
  for (std::size_t i = 0; i < len; ++i) {
    const double win = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(len - 1));
    const double v = x[from + i] * win;
    re += v * std::cos(w * static_cast<double>(i));
    im -= v * std::sin(w * static_cast<double>(i));
    wsum += win;
  }
  return 2.0 * std::hypot(re, im) / wsum;
}

// The frequency with the largest magnitude in [lo, hi], in steps of `step` Hz.
inline double peak_frequency_at(std::span<const double> x, std::size_t from, std::size_t len, double lo, double hi,
                                double step, double rate) {
  double best_f = lo, best = -1;
  for (double f = lo; f <= hi; f += step) {
    const double m = magnitude_at(x, from, len, f, rate);
    if (m > best) {
      best = m;
      best_f = f;
    }
  }
  return best_f;
}

inline double energy(std::span<const double> x, std::size_t from, std::size_t len) {
  double s = 0;
  for (std::size_t i = from; i < from + len && i < x.size(); ++i) s += x[i] * x[i];
  return s;
}

}  // namespace sorvane_test
