#include "tessaline-core/render/voice_render.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "tessaline-core/render/voice_kernels.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline-core/util/pi.hpp"
#include "tessaline-core/util/random.hpp"

namespace tessaline_core::render {
namespace {

// ln(10^-6): 120 dB down.
constexpr double kLnFloor = -13.815510557964274;
constexpr std::uint64_t kNoiseSeed = 0x9e3779b9d830bccbULL;
// Oscillators run four side by side (voice_kernels), so that their recurrences overlap.
constexpr std::size_t kLanes = 4;

double rate_in(const model::Partial& p, const Segment& s) noexcept { return p.decay + (s.damped ? p.damp : 0.0); }

// One partial's oscillator: its state, and where it stops (a sample count).
struct Osc {
  double re = 0.0, im = 0.0;
  std::size_t end = 0;
};

// The partials first..first+count (at most kLanes) over one segment, from sample s up to each
// one's own limit. Every sample receives the partials in their order, so the sum is the same as
// one partial after the other. A partial that stops before the segment's end has ended for good.
void run_lanes(std::span<const model::Partial> partials, std::span<Osc> oscs, const Segment& seg, std::size_t s,
               std::size_t e, double rate, std::span<double> buffer) {
  FourOscs four{};
  std::size_t last = s;
  for (std::size_t j = 0; j < oscs.size(); ++j) {
    const model::Partial& p = partials[j];
    // A skipped segment does not advance the partial.
    const std::size_t lim = s < std::min(oscs[j].end, e) ? std::min(e, oscs[j].end) : s;
    last = std::max(last, lim);
    const double g = std::exp(-rate_in(p, seg) / rate);
    const double w = 2.0 * util::kPi * p.freq / rate;
    four.re[j] = oscs[j].re;
    four.im[j] = oscs[j].im;
    four.cr[j] = g * std::cos(w);
    four.ci[j] = g * std::sin(w);
    four.active[j] = lim - s;
  }
  if (last == s) return;
  run_four(four, buffer.subspan(s, last - s));
  for (std::size_t j = 0; j < oscs.size(); ++j) {
    oscs[j].re = four.re[j];
    oscs[j].im = four.im[j];
  }
}

void add_partials(std::span<const model::Partial> partials, std::span<const double> ends,
                  std::span<const Segment> segments, double rate, std::span<double> buffer) {
  std::vector<Osc> oscs(partials.size());
  for (std::size_t i = 0; i < partials.size(); ++i) {
    const model::Partial& p = partials[i];
    oscs[i].re = p.amp * std::cos(p.phase);
    oscs[i].im = p.amp * std::sin(p.phase);
    oscs[i].end = std::min(buffer.size(), util::sat_cast<std::size_t>(std::ceil(ends[i] * rate)));
  }
  for (const Segment& seg : segments) {
    const std::size_t s = util::round_cast<std::size_t>(seg.start * rate);
    const std::size_t e = std::min(util::round_cast<std::size_t>(seg.end * rate), buffer.size());
    for (std::size_t first = 0; first < partials.size(); first += kLanes) {
      const std::size_t n = std::min(kLanes, partials.size() - first);
      run_lanes(partials.subspan(first, n), std::span(oscs).subspan(first, n), seg, s, e, rate, buffer);
    }
  }
}

// The strike's fade-in (raised cosine) and onset rise (exponential), on the partials only.
void shape_onset(const model::NoteSpec& spec, double rate, std::span<double> buffer) {
  const std::size_t fade = std::min(buffer.size(), util::sat_cast<std::size_t>(spec.fade * rate));
  for (std::size_t i = 0; i < fade; ++i)
    buffer[i] *= 0.5 - 0.5 * std::cos(util::kPi * static_cast<double>(i) / static_cast<double>(fade));
  if (spec.rise > 0.0) {
    const std::size_t len = std::min(buffer.size(), util::sat_cast<std::size_t>(7.0 * spec.rise * rate));
    const double tau = spec.rise * rate;
    for (std::size_t i = 0; i < len; ++i) buffer[i] *= 1.0 - std::exp(-static_cast<double>(i) / tau);
  }
}

// White noise through a constant-peak band-pass (Q 0.9), decaying, ramped in over the onset.
void add_noise(const model::NoteSpec& spec, double rate, std::uint64_t seed, std::span<double> buffer) {
  const model::ContactNoise& n = *spec.contact_noise;
  const std::size_t len = std::min(buffer.size(), util::sat_cast<std::size_t>(8.0 * n.time * rate));
  if (len == 0) return;
  const double ramp = std::fmax(1.0, std::fmax(0.0004, 0.7 * spec.rise + 0.6 * spec.fade) * rate);
  const double w0 = 2.0 * util::kPi * n.freq / rate;
  const double alpha = std::sin(w0) / 1.8;
  const double a0 = 1.0 + alpha;
  const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos(w0) / a0, a2 = (1.0 - alpha) / a0;
  util::SplitMix64 gen(seed ^ kNoiseSeed);
  double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
  for (std::size_t i = 0; i < len; ++i) {
    const double x = 2.0 * gen.uniform() - 1.0;
    const double y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    const double t = static_cast<double>(i);
    buffer[i] += n.gain * std::exp(-t / (rate * n.time)) * std::fmin(t / ramp, 1.0) * y;
  }
}

}  // namespace

std::vector<double> partial_ends(std::span<const model::Partial> partials, std::span<const Segment> segments) {
  std::vector<double> ends;
  ends.reserve(partials.size());
  const double last = segments.empty() ? 0.0 : segments.back().end;
  for (const model::Partial& p : partials) {
    // |amplitude|: the negative twins of excited strings fall like their partners.
    double lambda = std::log(std::fabs(p.amp));
    double end = last;
    for (const Segment& s : segments) {
      const double r = rate_in(p, s);
      const double next = lambda - (s.end - s.start) * r;
      if (next < kLnFloor) {
        end = s.start + (lambda - kLnFloor) / r;
        break;
      }
      lambda = next;
    }
    ends.push_back(end);
  }
  return ends;
}

std::vector<float> render_voice(const model::NoteSpec& spec, std::span<const Segment> segments, double sample_rate,
                                std::uint64_t seed) {
  const std::vector<double> ends = partial_ends(spec.partials, segments);
  double longest = 0.0;
  if (!segments.empty())
    for (double e : ends) longest = util::nan_max(longest, e);
  const std::size_t n = util::sat_cast<std::size_t>(std::ceil(longest * sample_rate));
  std::vector<double> buffer(n == SIZE_MAX ? n : n + 1, 0.0);

  add_partials(spec.partials, ends, segments, sample_rate, buffer);
  shape_onset(spec, sample_rate, buffer);
  if (spec.contact_noise) add_noise(spec, sample_rate, seed, buffer);
  if (spec.residual_main) {
    const std::vector<float>& r = *spec.residual_main;
    if (r.size() > buffer.size()) buffer.resize(r.size(), 0.0);
    for (std::size_t i = 0; i < r.size(); ++i) buffer[i] += static_cast<double>(r[i]);
  }
  return std::vector<float>(buffer.begin(), buffer.end());
}

}  // namespace tessaline_core::render
