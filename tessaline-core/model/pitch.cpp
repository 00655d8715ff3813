#include "tessaline-core/model/pitch.hpp"

#include <array>
#include <cmath>

#include "tessaline-core/model/keys.hpp"
#include "tessaline-core/util/numeric.hpp"

namespace tessaline_core::model {
namespace {

constexpr std::size_t kA3 = 36;
constexpr std::size_t kA4 = 48;

// Before the size knob: lowest around key 24, rising steeply into the treble.
double base_inharmonicity(double k) {
  return k >= 24.0 ? std::pow(10.0, 0.037 * (k - 24.0) - 4.06) : std::pow(10.0, 0.0166 * (24.0 - k) - 4.06);
}

// A smaller piano's bass strings are further out of tune; a larger one's are cleaner.
double size_factor(double k, double size) {
  using util::clamp;
  const double d = 1.0 - size;
  const double e = 1.0 + 1.4 * clamp(1.0 - (k - 20.0) / 25.0, 0.0, 1.0) - 0.25 * clamp((k - 30.0) / 20.0, 0.0, 1.0);
  return d >= 0.0 ? 1.0 + d * (e - 1.0) : std::pow(e, 1.6 * d);
}

class Tuner {
 public:
  explicit Tuner(double size) {
    for (std::size_t k = 0; k < kKeys; ++k) b_[k] = inharmonicity(k, size);
  }

  // Frequency of partial n of key k with the table as it stands.
  double partial(std::size_t k, double n) const {
    return n * equal(k) * std::exp2(t[k] / 1200.0) * std::sqrt(1.0 + b_[k] * n * n);
  }
  // Sets key k so that its partial n lands on `target` Hz.
  void put(std::size_t k, double n, double target) {
    t[k] = 1200.0 * std::log2(target / (n * equal(k) * std::sqrt(1.0 + b_[k] * n * n)));
  }
  static double cents(double c) { return std::exp2(c / 1200.0); }

  std::vector<double> t = std::vector<double>(kKeys, 0.0);

 private:
  static double equal(std::size_t k) { return 440.0 * std::exp2((static_cast<double>(k) - 48.0) / 12.0); }
  std::array<double, kKeys> b_{};
};

// Upward from A4 each key meets the key an octave below: which partials, and how wide.
struct Octave {
  double low_partial;
  double high_partial;
  double widen;  // cents
};
Octave octave_above(std::size_t k) {
  const double n_lo = k <= 50 ? 6 : k <= 74 ? 4 : 2;
  const double w = k <= 50 ? 1.0 : k <= 62 ? 1.5 : k <= 74 ? 0.0 : 6.0;
  return {n_lo, n_lo / 2.0, w};
}

void smooth(std::vector<double>& t) {
  const std::vector<double> c = t;
  for (std::size_t i = 1; i + 1 < t.size(); ++i) t[i] = 0.25 * c[i - 1] + 0.5 * c[i] + 0.25 * c[i + 1];
}

}  // namespace

double inharmonicity(std::size_t key, double size) {
  const double k = static_cast<double>(key);
  return base_inharmonicity(k) * size_factor(k, size);
}

std::vector<double> tuning_table(double size) {
  Tuner tu(size);
  // A3's 6th partial one cent below A4's 3rd; the tenor octave below A4 shares A3's offset.
  tu.put(kA3, 6, tu.partial(kA4, 3) / Tuner::cents(1.0));
  for (std::size_t k = kA3 + 1; k < kA4; ++k) tu.t[k] = tu.t[kA3] * static_cast<double>(kA4 - k) / 12.0;
  for (std::size_t k = kA4 + 1; k < kKeys; ++k) {
    const auto o = octave_above(k);
    tu.put(k, o.high_partial, tu.partial(k - 12, o.low_partial) * Tuner::cents(o.widen));
  }
  for (std::size_t k = kA3; k-- > 0;) {
    const double w = k >= 27 ? 1.0 : 0.5;
    tu.put(k, 6, tu.partial(k + 12, 3) / Tuner::cents(w));
  }
  smooth(tu.t);
  smooth(tu.t);
  const double a4 = tu.t[kA4];
  for (double& c : tu.t) c -= a4;
  return std::move(tu.t);
}

}  // namespace tessaline_core::model
