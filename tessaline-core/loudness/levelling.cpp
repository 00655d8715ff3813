#include "tessaline-core/loudness/levelling.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <span>

#include "tessaline-core/loudness/limiter.hpp"
#include "tessaline-core/loudness/measures.hpp"

namespace tessaline_core::loudness {
namespace {

constexpr std::size_t kBlock = 256;
constexpr int kPasses = 8;

struct Pass {
  std::vector<float> left;
  std::vector<float> right;
  double most = -0.0;
  double busy = 0.0;
};

// One run of a fresh file limiter over the original audio at gain g_db, lined up with the input.
Pass limit_pass(const std::vector<float>& left, const std::vector<float>& right, double rate,
                double g_db, double ceiling_db) {
  Limiter lim = Limiter::with_ceiling(rate, static_cast<float>(std::pow(10.0, ceiling_db / 20.0)));
  const std::size_t l = lim.latency();
  Pass p;
  p.left = left;
  p.right = right;
  p.left.resize(left.size() + l, 0.0f);
  p.right.resize(right.size() + l, 0.0f);

  const float g = static_cast<float>(std::pow(10.0, g_db / 20.0));
  const std::size_t n = std::min(p.left.size(), p.right.size());
  const std::size_t blocks = (n + kBlock - 1) / kBlock;
  float smallest = 1.0f;
  std::size_t busy = 0;
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::size_t start = b * kBlock;
    const std::size_t len = std::min(kBlock, n - start);
    const float got = lim.process(std::span(p.left).subspan(start, len),
                                  std::span(p.right).subspan(start, len), g, g);
    if (got < 0.99f) ++busy;
    smallest = std::fmin(smallest, got);
  }
  p.most = -20.0 * std::log10(std::fmax(static_cast<double>(smallest), 0.000001));
  p.busy = static_cast<double>(busy) / static_cast<double>(std::max<std::size_t>(blocks, 1));
  p.left.erase(p.left.begin(), p.left.begin() + static_cast<std::ptrdiff_t>(l));
  p.right.erase(p.right.begin(), p.right.begin() + static_cast<std::ptrdiff_t>(l));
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
  for (int pass = 0; pass < kPasses; ++pass) {
    Pass p = limit_pass(left, right, rate, g, c);
    const double after = integrated(p.left, p.right, rate);
    const double peak = true_peak_db(p.left, p.right);
    const double err = target - after;
    const double over = peak - ceiling;
    double slope = 1.0;
    if (pass > 0 && std::fabs(g - g_prev) > 0.001) {
      slope = std::clamp((after - after_prev) / (g - g_prev), 0.25, 1.0);
      if (std::isnan(slope)) slope = 1.0;
    }
    result = std::move(p);
    result_gain = g;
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

  // Whatever the passes left over the ceiling comes off by one plain scaling; the report then
  // names the gain the delivered audio really got.
  if (r.peak > ceiling) {
    const double over = r.peak - ceiling;
    const float k = static_cast<float>(std::pow(10.0, (ceiling - r.peak) / 20.0));
    for (float& v : result.left) v *= k;
    for (float& v : result.right) v *= k;
    r.after -= over;
    r.peak = ceiling;
    result_gain -= over;
  }
  r.gain = result_gain;
  r.most = result.most;
  r.busy = result.busy;
  left = std::move(result.left);
  right = std::move(result.right);
  return r;
}

}  // namespace tessaline_core::loudness
