/*
 * Solves two small numeric problems for notes with two or three strings: when the strings'
 * coherence has dropped to a given level, and which phases they start with. unison_share halves an
 * interval, while unison_start refines a tabled guess by Newton steps. Both run a bounded number
 * of steps.
 */
#include <cmath>

#include "tessaline-core/model/key_curve.hpp"
#include "tessaline-core/model/model.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline-core/util/pi.hpp"

namespace tessaline_core::model {
namespace {

// Sixteen halvings of 0 to 1 leave an interval 1/65536 wide.
constexpr int kBisections = 16;
constexpr int kNewtonSteps = 6;
// Radians per degree, pi / 180.
constexpr double kDegree = 0.017453292519943295;

// Starting guesses of the three-string phases (degrees) by coupling, near the solutions.
struct StartRow {
  double coupling;
  double a;
  double b;
};
constexpr std::array<StartRow, 7> kStartRows{{{0.05, -160, 9},
                                              {0.1, -151.4, 13.1},
                                              {0.25, -137.3, 16.5},
                                              {0.36, -131.1, 16.2},
                                              {0.5, -125.9, 14.2},
                                              {0.7, -121.8, 9.3},
                                              {1.0, -120, 0}}};

std::pair<double, double> start_guess(double c) {
  std::size_t i = 0;
  // The loop stops one row early so that row i + 1 exists; a coupling of 1 uses the last pair with
  // t = 1. For 0.6, t is 0.5 between the 0.5 and 0.7 rows, giving -123.85 and 11.75 degrees.
  for (std::size_t j = 0; j + 1 < kStartRows.size(); ++j)
    if (kStartRows[j].coupling <= c) i = j;
  const auto& lo = kStartRows[i];
  const auto& hi = kStartRows[i + 1];
  const double t = (c - lo.coupling) / (hi.coupling - lo.coupling);
  return {(lo.a + (hi.a - lo.a) * t) * kDegree, (lo.b + (hi.b - lo.b) * t) * kDegree};
}

}  // namespace

double unison_share(double a, double b, std::size_t n, double w, double q) {
  if (n < 2 || q >= 1.0) return 0.0;
  // Equals 1 at t = 0, which is why q of 1 or more returns 0 above. If it stays above q up to t =
  // 1, lo keeps moving and the result ends just under 1.
  const auto coherence = [&](double t) {
    if (n == 2) return std::cos(a * t);
    return (std::cos(a * t) + std::cos(b * t) + w * std::cos((b - a) * t)) / (2.0 + w);
  };
  double lo = 0.0, hi = 1.0;
  for (int i = 0; i < kBisections; ++i) {
    const double m = (lo + hi) / 2.0;
    if (coherence(m) > q) lo = m;
    else hi = m;
  }
  return (lo + hi) / 2.0;
}

std::array<double, 3> unison_start(std::size_t n, double coupling) {
  if (n == 2) return {0.0, util::kPi / 2.0, 0.0};
  if (n != 3) return {0.0, 0.0, 0.0};
  // Phases at which the three strings' sum and its first difference both vanish.
  const double c = util::clamp(coupling, 0.05, 1.0);
  auto [a, b] = start_guess(c);
  for (int step = 0; step < kNewtonSteps; ++step) {
    const double f1 = std::sin(a) + 2.0 * std::sin(b) + c * std::sin(b - a);
    const double f2 = std::cos(a) + std::cos(b) + c * std::cos(b - a);
    // Partial derivatives of f1 and f2 by a and b; a change to either equation needs the matching
    // change here.
    const double j11 = std::cos(a) - c * std::cos(b - a);
    const double j12 = 2.0 * std::cos(b) + c * std::cos(b - a);
    const double j21 = c * std::sin(b - a) - std::sin(a);
    const double j22 = -std::sin(b) - c * std::sin(b - a);
    const double det = j11 * j22 - j12 * j21;
    // The negated test also stops on a NaN determinant; the phases reached so far are returned.
    if (!(std::abs(det) >= 1e-9)) break;
    a -= (j22 * f1 - j12 * f2) / det;
    b -= (-j21 * f1 + j11 * f2) / det;
  }
  return {0.0, a, b};
}

}  // namespace tessaline_core::model
