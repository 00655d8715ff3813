#include "tessaline-core/loudness/levelling.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <tuple>
#include <utility>

#include "tessaline-core/loudness/limiter.hpp"
#include "tessaline-core/loudness/measures.hpp"

namespace tessaline_core::loudness {
namespace {

constexpr std::size_t kBlock = 256;
constexpr int kPasses = 8;

// What one pass through a fresh file limiter does to the audio, measured without keeping it.
struct Pass {
  double after = 0.0;
  double peak = 0.0;
  double most = -0.0;
  double busy = 0.0;
};

// A fresh file limiter over the audio at gain g_db under ceiling_db, lined up with the input;
// each limited block goes to `out`. Gives `most` and `busy` of the pass.
template <class Out>
std::pair<double, double> limit_pass(std::span<const float> left, std::span<const float> right, double rate,
                                     double g_db, double ceiling_db, Out&& out) {
  Limiter lim = Limiter::with_ceiling(rate, static_cast<float>(std::pow(10.0, ceiling_db / 20.0)));
  const float g = static_cast<float>(std::pow(10.0, g_db / 20.0));
  float smallest = 1.0f;
  std::size_t blocks = 0;
  std::size_t busy = 0;
  lim.run_lined_up(left, right, g, kBlock,
                   [&](std::size_t first, std::span<const float> l, std::span<const float> r, float got) {
                     ++blocks;
                     if (got < 0.99f) ++busy;
                     smallest = std::fmin(smallest, got);
                     out(first, l, r);
                   });
  return {-20.0 * std::log10(std::fmax(static_cast<double>(smallest), 0.000001)),
          static_cast<double>(busy) / static_cast<double>(std::max<std::size_t>(blocks, 1))};
}

// The pass's loudness and true peak. The true peak scans the left channel's windows once its
// sample peak is known and the right's after the left's, so the pass is run three times rather
// than held: the audio is kept once, however long it is.
Pass measure_pass(std::span<const float> left, std::span<const float> right, double rate, double g_db,
                  double ceiling_db) {
  IntegratedMeter meter(rate);
  float peak_l = 0.0f;
  float peak_r = 0.0f;
  Pass p;
  std::tie(p.most, p.busy) =
      limit_pass(left, right, rate, g_db, ceiling_db, [&](std::size_t, std::span<const float> l, std::span<const float> r) {
        meter.add(l, r);
        peak_l = sample_peak(l, peak_l);
        peak_r = sample_peak(r, peak_r);
      });
  p.after = meter.loudness();
  PeakScan scan_l(peak_l);
  limit_pass(left, right, rate, g_db, ceiling_db,
             [&](std::size_t, std::span<const float> l, std::span<const float>) { scan_l.add(l); });
  PeakScan scan_r(std::fmax(scan_l.peak(), peak_r));
  limit_pass(left, right, rate, g_db, ceiling_db,
             [&](std::size_t, std::span<const float>, std::span<const float> r) { scan_r.add(r); });
  const float peak = scan_r.peak();
  p.peak = peak > 0.0f ? 20.0 * std::log10(static_cast<double>(peak)) : -std::numeric_limits<double>::infinity();
  return p;
}

}  // namespace

std::string Levelled::says() const {
  std::string s = fmt::format("{:.1f} LUFS, true peak {:+.1f} dB ({:+.1f} dB from {:.1f} LUFS; ", after,
                              peak, gain, before);
  if (most < 0.05) {
    s += "no limiting";
  } else {
    s += fmt::format("limiter up to {:.1f} dB, at work {:.0f}% of the time", most, busy * 100.0);
  }
  s += ")";
  if (outcome == Outcome::AtMost) s += " (as loud as it goes with its peaks held to the limiter's most)";
  return s;
}

Levelled level_to_at_most(std::vector<float>& left, std::vector<float>& right, double rate,
                          double target, double ceiling, double allowance) {
  Levelled r;
  r.before = integrated(left, right, rate);
  if (!std::isfinite(r.before)) {
    r.after = r.before;
    r.peak = true_peak_db(left, right);
    r.outcome = Outcome::Silent;
    return r;
  }
  const double tp = true_peak_db(left, right);
  const double most_gain = (ceiling - tp) + allowance;  // fmin below ignores it when NaN
  double g = std::fmin(target - r.before, most_gain);
  double c = ceiling;
  double g_prev = 0.0;
  double after_prev = 0.0;

  Pass result;
  double result_gain = g;
  double result_ceiling = c;
  for (int pass = 0; pass < kPasses; ++pass) {
    const Pass p = measure_pass(left, right, rate, g, c);
    const double after = p.after;
    const double peak = p.peak;
    const double err = target - after;
    const double over = peak - ceiling;
    double slope = 1.0;
    if (pass > 0 && std::fabs(g - g_prev) > 0.001) {
      slope = std::clamp((after - after_prev) / (g - g_prev), 0.25, 1.0);
      if (std::isnan(slope)) slope = 1.0;
    }
    result = p;
    result_gain = g;
    result_ceiling = c;
    r.after = after;
    r.peak = peak;
    if (std::fabs(err) < 0.05 && over <= 0.0) break;

    double next = g;
    if (err <= 0.0 || g + err <= most_gain) {
      next = std::fmin(g + err / slope, most_gain);
    } else {
      r.outcome = Outcome::AtMost;
      if (over <= 0.0) break;
    }
    if (over > 0.0) c -= over + 0.02;
    g_prev = g;
    after_prev = after;
    g = next;
  }

  // The chosen pass once more, written over the input: its result is what was measured.
  limit_pass(left, right, rate, result_gain, result_ceiling,
             [&](std::size_t first, std::span<const float> l, std::span<const float> rr) {
               std::copy(l.begin(), l.end(), left.begin() + static_cast<std::ptrdiff_t>(first));
               std::copy(rr.begin(), rr.end(), right.begin() + static_cast<std::ptrdiff_t>(first));
             });

  // Whatever the passes left over the ceiling comes off by one plain scaling; the report then
  // names the gain the delivered audio really got.
  if (r.peak > ceiling) {
    const double over = r.peak - ceiling;
    const float k = static_cast<float>(std::pow(10.0, (ceiling - r.peak) / 20.0));
    for (float& v : left) v *= k;
    for (float& v : right) v *= k;
    r.after -= over;
    r.peak = ceiling;
    result_gain -= over;
  }
  r.gain = result_gain;
  r.most = result.most;
  r.busy = result.busy;
  return r;
}

}  // namespace tessaline_core::loudness
