/*
 * Designs filters from a sample rate, a frequency and a gain in dB, and runs groups of them over
 * separate buffers. Each design is worked out in double and ends in normalised, which narrows it
 * to float; the two shelves share their terms through Shelf. The portable runner simply calls run
 * for one half after another.
 */
#include "tessaline-core/stream/mics/biquad_half.hpp"
#include "tessaline-core/util/pi.hpp"

#include <cmath>

namespace tessaline_core::stream::mics {
namespace {

BiquadHalf normalised(double b0, double b1, double b2, double a0, double a1, double a2) {
  // z1 and z2 keep their default of zero, so a new filter starts at rest.
  BiquadHalf h;
  h.b0 = static_cast<float>(b0 / a0);
  h.b1 = static_cast<float>(b1 / a0);
  h.b2 = static_cast<float>(b2 / a0);
  h.a1 = static_cast<float>(a1 / a0);
  h.a2 = static_cast<float>(a2 / a0);
  return h;
}

struct Shelf {
  double a, c, r;
  Shelf(double fs, double hz, double db) {
    const double w0 = 2.0 * util::kPi * hz / fs;
    c = std::cos(w0);
    const double alpha = std::sin(w0) * std::sqrt(2.0) / 2.0;
    // The shelf's full gain is a squared: 4 dB gives a = 1.259 and a gain of 1.585.
    a = std::pow(10.0, db / 40.0);
    r = 2.0 * std::sqrt(a) * alpha;
  }
};

}  // namespace

BiquadHalf BiquadHalf::high_shelf(double fs, double hz, double db) {
  const Shelf s(fs, hz, db);
  const double A = s.a, c = s.c, r = s.r;
  return normalised(A * ((A + 1) + (A - 1) * c + r), -2 * A * ((A - 1) + (A + 1) * c),
                    A * ((A + 1) + (A - 1) * c - r), (A + 1) - (A - 1) * c + r, 2 * ((A - 1) - (A + 1) * c),
                    (A + 1) - (A - 1) * c - r);
}

BiquadHalf BiquadHalf::low_shelf(double fs, double hz, double db) {
  const Shelf s(fs, hz, db);
  const double A = s.a, c = s.c, r = s.r;
  return normalised(A * ((A + 1) - (A - 1) * c + r), 2 * A * ((A - 1) - (A + 1) * c),
                    A * ((A + 1) - (A - 1) * c - r), (A + 1) + (A - 1) * c + r, -2 * ((A - 1) + (A + 1) * c),
                    (A + 1) + (A - 1) * c - r);
}

BiquadHalf BiquadHalf::peaking(double fs, double hz, double db, double q) {
  const double w0 = 2.0 * util::kPi * hz / fs;
  const double c = std::cos(w0);
  const double alpha = std::sin(w0) / (2.0 * q);
  const double A = std::pow(10.0, db / 40.0);
  // At 0 dB A is 1, so numerator and denominator match and the signal passes unchanged.
  return normalised(1 + alpha * A, -2 * c, 1 - alpha * A, 1 + alpha / A, -2 * c, 1 - alpha / A);
}

void run_lanes_portable(std::span<BiquadHalf* const> halves, std::span<float* const> buffers, std::size_t n) {
  // Needs a buffer of at least n samples for every half.
  for (std::size_t k = 0; k < halves.size(); ++k) halves[k]->run(std::span(buffers[k], n));
}

bool avx2_available() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

}  // namespace tessaline_core::stream::mics
