/*
 * Fills the ear model's tables in one pass over the bins, one over the window and one over the
 * bands. `tables` runs `build` on its first call and hands out the same object from then on.
 */
#include "tessaline-core/ear/tables.hpp"
#include "tessaline-core/util/pi.hpp"

#include <cmath>

namespace tessaline_core::ear {
namespace {

void build(Tables& t) {
  for (std::size_t i = 0; i < kBins; ++i) {
    const double hz = static_cast<double>(i) * 48000.0 / 4096.0;
    const double f = hz / 1000.0;
    if (hz < 20.0) {
      t.bin_weight[i] = 0.0;
    } else {
      const double w_db = -1.82 * std::pow(f, -0.8) + 6.5 * std::exp(-0.6 * (f - 3.3) * (f - 3.3)) - 0.001 * std::pow(f, 4.0);
      t.bin_weight[i] = std::pow(10.0, w_db / 10.0);
    }
    const double fz = std::fmax(f, 0.02);
    const double z = 13.0 * std::atan(0.76 * fz) + 3.5 * std::atan((fz / 7.5) * (fz / 7.5));
    const double band = 4.0 * z;
    // Truncates, so bin 85 (996 Hz, z = 8.486) lands in band 33. The upper limit matters: the bin
    // at 24 kHz works out at 99, past the end of a 96-band frame.
    t.bin_band[i] = band < 1.0 ? 0u : band > 95.0 ? 95u : static_cast<unsigned>(band);
  }
  t.window_power = 0.0;
  for (std::size_t n = 0; n < kFrameLength; ++n) {
    t.window[n] = 0.5 - 0.5 * std::cos(2.0 * util::kPi * static_cast<double>(n) / 4095.0);
    t.window_power += t.window[n] * t.window[n];
  }
  // Each centre is taken at the middle of its quarter Bark: band 33 has z = 8.375, about 0.975
  // kHz.
  for (std::size_t k = 0; k < kBands; ++k) {
    const double z = (static_cast<double>(k) + 0.5) / 4.0;
    t.band_centre_khz[k] = 1960.0 * (z + 0.53) / (26.28 - z) / 1000.0;
  }
}

}  // namespace

const Tables& tables() {
  // On the heap (about 70 KB, too much for a small worker stack) and never destroyed, so that it
  // outlives every caller.
  static const Tables* t = [] {
    auto* p = new Tables{};
    build(*p);
    return p;
  }();
  return *t;
}

}  // namespace tessaline_core::ear
