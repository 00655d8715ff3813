/*
 * Draws random resonances from a seed and sums them into an impulse response. body_modes makes the
 * modes, modal_ir renders them in parallel groups and unit_energy scales the sum; body_ir runs
 * these in turn, while body_ir_side alters the modes with a second generator before rendering. The
 * number and order of random draws per mode are part of the result: changing either changes the
 * responses of existing seeds.
 */
#include "tessaline-core/dsp/body_response.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

#include "tessaline-core/util/numeric.hpp"
#include "tessaline-core/util/parallel_for.hpp"
#include "tessaline-core/util/pi.hpp"
#include "tessaline-core/util/random.hpp"

namespace tessaline_core::dsp {
namespace {

constexpr double kTopHz = 6000.0;
constexpr std::size_t kGroup = 32;
constexpr std::size_t kStopEvery = 512;

// Adds one mode into out. The complex product is written out: std::complex's operator* goes
// through the NaN-recovering library call, slower and not the plain recurrence.
void add_mode(const model::Partial& m, double sample_rate, std::span<double> out) {
  const double w = 2.0 * util::kPi * m.freq / sample_rate;
  const double rho = std::exp(-m.decay / sample_rate);
  // z starts at amp e^(i phase) and is multiplied by rho e^(iw) per sample; its imaginary part is
  // the output, so sine and cosine are computed only once per mode.
  const double sr = rho * std::cos(w);
  const double si = rho * std::sin(w);
  double zr = m.amp * std::cos(m.phase);
  double zi = m.amp * std::sin(m.phase);
  const double stop = 1e-5 * m.amp;
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] += zi;
    const double nr = zr * sr - zi * si;
    const double ni = zr * si + zi * sr;
    zr = nr;
    zi = ni;
    // The magnitude is tested, not zi, which passes through zero in every cycle. With amp 0 or
    // below the test never holds and the mode runs to the end.
    if (i % kStopEvery == 0 && std::hypot(zr, zi) < stop) break;
  }
}

std::size_t body_length(double sample_rate, double ring_time) {
  // At 48000 Hz a ring time of 1.5 s gives 144000 samples; 0.25 s falls under the 0.6 s floor and
  // gives 28800.
  return util::sat_cast<std::size_t>(std::floor(util::nan_max(2.0 * ring_time, 0.6) * sample_rate));
}

}  // namespace

void unit_energy(std::vector<double>& ir) {
  double energy = 0.0;
  for (double v : ir) energy += v * v;
  if (energy > 0.0) {
    const double norm = std::sqrt(energy);
    for (double& v : ir) v /= norm;
  }
}

std::vector<model::Partial> body_modes(std::size_t count, double lowness, double ring_time, double rolloff,
                                       std::uint64_t seed) {
  // Lowness 0 gives 105 Hz and 1 gives 45 Hz; the floor of 28 Hz takes over above about 1.28.
  const double f_lo = util::nan_max(45.0 + 60.0 * (1.0 - lowness), 28.0);
  const double ln_lo = std::log(f_lo);
  const double ln_span = std::log(kTopHz) - ln_lo;
  const double ln_ratio = std::log(kTopHz / f_lo);
  util::SplitMix64 rng(seed ^ 0x9e3779b97f4a7c15ULL);
  std::vector<model::Partial> modes;
  modes.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    const double u1 = rng.uniform();
    const double u2 = rng.uniform();
    const double u3 = rng.uniform();
    const double u4 = rng.uniform();
    model::Partial m;
    m.freq = std::exp(ln_lo + u1 * ln_span);
    // The exponent runs from 0 at f_lo to -1 at kTopHz, and u2 scales the time by 0.7 to 1.3.
    const double t60 = ring_time * std::pow(10.0, -(std::log(m.freq / f_lo) / ln_ratio)) * (0.7 + 0.6 * u2);
    // e^-6.9078 is about 0.001, so the mode falls by 60 dB in t60 seconds.
    m.decay = 6.9078 / t60;
    const double lf = 100.0 / m.freq;
    m.amp = std::pow(m.freq / 200.0, -0.25) * (0.5 + u3) * std::pow(1.0 + lf * lf, -rolloff);
    m.phase = 2.0 * util::kPi * u4;
    modes.push_back(m);
  }
  return modes;
}

std::vector<double> modal_ir(std::span<const model::Partial> modes, std::size_t length, double sample_rate) {
  std::vector<double> out(length, 0.0);
  if (length == 0 || modes.empty()) return out;
  // Rounds up: 70 modes make 3 groups of 32, 32 and 6.
  const std::size_t groups = (modes.size() + kGroup - 1) / kGroup;
  // Groups are rendered a batch at a time, so memory stays at one buffer per thread however
  // many modes there are; each batch is added in group order.
  const std::size_t batch = std::min<std::size_t>(groups, std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::vector<double>> buffers(batch, std::vector<double>(length));
  for (std::size_t first = 0; first < groups; first += batch) {
    const std::size_t in_batch = std::min(batch, groups - first);
    util::parallel_for(in_batch, [&](std::size_t b) {
      std::vector<double>& buf = buffers[b];
      // Buffers are reused from batch to batch, and add_mode adds to what is there.
      std::fill(buf.begin(), buf.end(), 0.0);
      const std::size_t begin = (first + b) * kGroup;
      const std::size_t end = std::min(begin + kGroup, modes.size());
      for (std::size_t k = begin; k < end; ++k) add_mode(modes[k], sample_rate, buf);
    });
    // Stops at in_batch because in a short last batch the remaining buffers still hold the
    // previous batch's sums.
    for (std::size_t b = 0; b < in_batch; ++b) {
      for (std::size_t i = 0; i < length; ++i) out[i] += buffers[b][i];
    }
  }
  return out;
}

std::vector<double> body_ir(double sample_rate, std::size_t count, double lowness, double ring_time,
                            double rolloff, std::uint64_t seed) {
  const auto modes = body_modes(count, lowness, ring_time, rolloff, seed);
  std::vector<double> ir = modal_ir(modes, body_length(sample_rate, ring_time), sample_rate);
  unit_energy(ir);
  return ir;
}

std::vector<double> body_ir_side(double sample_rate, std::size_t count, double lowness, double ring_time,
                                 double rolloff, std::uint64_t seed, std::size_t side, double spread) {
  if (side == 0 || !(spread > 0.0)) return body_ir(sample_rate, count, lowness, ring_time, rolloff, seed);
  auto modes = body_modes(count, lowness, ring_time, rolloff, seed);
  util::SplitMix64 rng(seed ^ 0x9e3779b92e947c14ULL);
  for (model::Partial& m : modes) {
    const double v = util::clamp((m.freq - 110.0) / 180.0, 0.0, 1.0);
    // A smoothstep between 110 and 290 Hz: at 200 Hz v is 0.5 and w is 0.675 * spread.
    const double w = (0.35 + 0.65 * (v * v) * (3.0 - 2.0 * v)) * spread;
    const double u = rng.uniform();
    m.phase += (2.0 * u - 1.0) * w * util::kPi;
    const double g = rng.gauss();
    m.amp *= std::pow(10.0, 3.0 * w * g / 20.0);
  }
  std::vector<double> ir = modal_ir(modes, body_length(sample_rate, ring_time), sample_rate);
  unit_energy(ir);
  return ir;
}

}  // namespace tessaline_core::dsp
