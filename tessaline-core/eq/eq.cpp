#include "tessaline-core/eq/eq.hpp"

#include "tessaline-core/params/params.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline-core/util/pi.hpp"
#include "tessaline-core/util/silence.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tessaline_core::eq {
namespace {

constexpr double kPeakQ = 0.9;
// Shelf corners sit halfway (geometrically) between the shelf's band and its neighbour:
// sqrt(63 x 125) and sqrt(4000 x 8000).
constexpr double kLowShelfCorner = 88.74119674649424;
constexpr double kHighShelfCorner = 5656.85424949238;
// Where each band's gain is checked: the shelves well inside their flat part, the peaks at
// their centres.
constexpr std::array<double, kBandCount> kMeasureAt = {40.0, 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 12000.0};

constexpr int kDesignRounds = 12;
constexpr double kDesignStep = 0.8;
constexpr double kWorkingLimitDb = 24.0;
constexpr double kFlatRequestDb = 1e-6;
constexpr double kFlatBandDb = 1e-4;
constexpr double kParamLimitDb = 12.0;

// Above 0.45 x the rate the bilinear filters fold over; every frequency stays below that.
double limited(double freq, double sample_rate) { return std::min(freq, 0.45 * sample_rate); }

}  // namespace

Section::Section(std::size_t band, double gain_db, double sample_rate) {
  if (band >= kBandCount) {
    std::fprintf(stderr, "eq band %zu out of range\n", band);
    std::abort();
  }
  const double freq = band == 0 ? kLowShelfCorner : band == kBandCount - 1 ? kHighShelfCorner : BANDS[band].freq;
  const double w0 = 2.0 * util::kPi * limited(freq, sample_rate) / sample_rate;
  const double cw = std::cos(w0);
  const double sw = std::sin(w0);
  const double a = std::pow(10.0, gain_db / 40.0);
  double nb0, nb1, nb2, na0, na1, na2;
  if (band == 0 || band == kBandCount - 1) {
    const double alpha = sw / 2.0 * std::sqrt(2.0);  // shelf slope 1
    const double k = 2.0 * std::sqrt(a) * alpha;
    if (band == 0) {
      nb0 = a * ((a + 1.0) - (a - 1.0) * cw + k);
      nb1 = 2.0 * a * ((a - 1.0) - (a + 1.0) * cw);
      nb2 = a * ((a + 1.0) - (a - 1.0) * cw - k);
      na0 = (a + 1.0) + (a - 1.0) * cw + k;
      na1 = -2.0 * ((a - 1.0) + (a + 1.0) * cw);
      na2 = (a + 1.0) + (a - 1.0) * cw - k;
    } else {
      nb0 = a * ((a + 1.0) + (a - 1.0) * cw + k);
      nb1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * cw);
      nb2 = a * ((a + 1.0) + (a - 1.0) * cw - k);
      na0 = (a + 1.0) - (a - 1.0) * cw + k;
      na1 = 2.0 * ((a - 1.0) - (a + 1.0) * cw);
      na2 = (a + 1.0) - (a - 1.0) * cw - k;
    }
  } else {
    const double alpha = sw / (2.0 * kPeakQ);
    nb0 = 1.0 + alpha * a;
    nb1 = -2.0 * cw;
    nb2 = 1.0 - alpha * a;
    na0 = 1.0 + alpha / a;
    na1 = -2.0 * cw;
    na2 = 1.0 - alpha / a;
  }
  a1 = na1 / na0;
  a2 = na2 / na0;
  b0 = nb0 / na0;
  b1 = nb1 / na0;
  b2 = nb2 / na0;
}

double Section::response_db(double freq, double sample_rate) const {
  const double w = 2.0 * util::kPi * limited(freq, sample_rate) / sample_rate;
  const double c1 = std::cos(w), s1 = std::sin(w);
  const double c2 = std::cos(2.0 * w), s2 = std::sin(2.0 * w);
  // e^(-iw) = cos w - i sin w.
  const double num_re = b0 + b1 * c1 + b2 * c2;
  const double num_im = -(b1 * s1 + b2 * s2);
  const double den_re = 1.0 + a1 * c1 + a2 * c2;
  const double den_im = -(a1 * s1 + a2 * s2);
  return 10.0 * std::log10((num_re * num_re + num_im * num_im) / (den_re * den_re + den_im * den_im));
}

std::optional<Eq> Eq::create(const params::Params& params, double sample_rate) {
  std::array<double, kBandCount> gains{};
  for (std::size_t j = 0; j < kBandCount; ++j) {
    const double g = params.get(BANDS[j].name);
    // A NaN would poison every later sample through the filter memories: take it as untouched.
    gains[j] = std::isnan(g) ? 0.0 : util::clamp(g, -kParamLimitDb, kParamLimitDb);
  }
  return with_gains(gains, sample_rate);
}

std::optional<Eq> Eq::with_gains(const std::array<double, kBandCount>& gains_db, double sample_rate) {
  if (std::all_of(gains_db.begin(), gains_db.end(), [](double g) { return std::abs(g) < kFlatRequestDb; })) {
    return std::nullopt;
  }
  // The bands overlap, so each filter's own gain is corrected until the whole cascade reads the
  // requested gain at every measuring frequency.
  std::array<double, kBandCount> g = gains_db;
  std::vector<Section> all;
  all.reserve(kBandCount);
  for (int round = 0; round < kDesignRounds; ++round) {
    all.clear();
    for (std::size_t j = 0; j < kBandCount; ++j) all.emplace_back(j, g[j], sample_rate);
    for (std::size_t j = 0; j < kBandCount; ++j) {
      double response = 0.0;
      for (const Section& s : all) response += s.response_db(kMeasureAt[j], sample_rate);
      g[j] = util::clamp(g[j] + kDesignStep * (gains_db[j] - response), -kWorkingLimitDb, kWorkingLimitDb);
    }
  }
  Eq eq;
  for (std::size_t j = 0; j < kBandCount; ++j) {
    if (std::abs(g[j]) > kFlatBandDb) eq.sections_.emplace_back(j, g[j], sample_rate);
  }
  eq.states_.assign(eq.sections_.size(), std::array<double, 4>{});
  return eq;
}

namespace {

// The first section that has to filter a channel. A section with silent memories passes a
// silent block untouched, so on a silent block the leading silent sections are skipped; from the
// first section with memories on, every section runs (on a silent block with silent memories
// running one gives zeros again, so nothing changes by not skipping later ones).
std::size_t first_to_run(std::span<const std::array<double, 4>> states, std::size_t at,
                         std::span<const float> x) noexcept {
  std::size_t k = 0;
  while (k < states.size() && states[k][at] == 0.0 && states[k][at + 1] == 0.0) ++k;
  if (k == 0 || util::any_sound(x)) return 0;
  return k;
}

// Transposed direct form II in f64, the signal kept in f32 between sections. Sample by sample
// through all sections and C channels at once: the sections' and channels' recursions are
// independent chains that the processor overlaps, where a section-by-section pass would wait on
// one chain's latency at every sample.
template <std::size_t C>
void cascade(std::span<const Section> sections, std::span<std::array<double, 4>> states,
             std::array<std::size_t, C> at, std::array<std::span<float>, C> x, std::size_t n) noexcept {
  std::array<std::array<double, kBandCount>, C> m1{}, m2{};
  const std::size_t ns = sections.size();
  for (std::size_t c = 0; c < C; ++c) {
    for (std::size_t k = 0; k < ns; ++k) {
      m1[c][k] = states[k][at[c]];
      m2[c][k] = states[k][at[c] + 1];
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    // Held as float: the rounding between sections is part of the result (kept in a double,
    // g++ 12 at -O2 was seen to drop it; the bit-for-bit test guards this).
    std::array<float, C> v;
    for (std::size_t c = 0; c < C; ++c) v[c] = x[c][i];
    for (std::size_t k = 0; k < ns; ++k) {
      const Section& s = sections[k];
      for (std::size_t c = 0; c < C; ++c) {
        const double in = v[c];
        const double y = s.b0 * in + m1[c][k];
        m1[c][k] = s.b1 * in - s.a1 * y + m2[c][k];
        m2[c][k] = s.b2 * in - s.a2 * y;
        v[c] = static_cast<float>(y);
      }
    }
    for (std::size_t c = 0; c < C; ++c) x[c][i] = v[c];
  }
  for (std::size_t c = 0; c < C; ++c) {
    for (std::size_t k = 0; k < ns; ++k) {
      states[k][at[c]] = m1[c][k];
      states[k][at[c] + 1] = m2[c][k];
    }
  }
}

}  // namespace

void Eq::process(std::span<float> left, std::span<float> right) noexcept {
  const std::span<const Section> all(sections_);
  const std::span<std::array<double, 4>> st(states_);
  const std::size_t ns = all.size();
  const std::size_t kl = first_to_run(st, 0, left);
  const std::size_t kr = first_to_run(st, 2, right);
  if (kl == kr && kl < ns && left.size() == right.size()) {
    cascade<2>(all.subspan(kl), st.subspan(kl), {0, 2}, {left, right}, left.size());
    return;
  }
  if (kl < ns) cascade<1>(all.subspan(kl), st.subspan(kl), {0}, {left}, left.size());
  if (kr < ns) cascade<1>(all.subspan(kr), st.subspan(kr), {2}, {right}, right.size());
}

}  // namespace tessaline_core::eq
