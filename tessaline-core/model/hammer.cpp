#include "tessaline-core/model/hammer.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

#include "tessaline-core/model/hammer_modes.hpp"
#include "tessaline-core/util/pi.hpp"

namespace tessaline_core::hammer {
namespace {

using detail::kLanes;
using detail::Modes;

using util::kPi;
using util::kTwoPi;
constexpr double kLongest = 0.03;    // s of simulated time at most
constexpr double kLetGo = 0.002;     // s off the string, moving away, ends the strike
constexpr double kOversample = 4.0;  // simulation steps per output sample

// The hammer and string as the time loop sees them.
struct Strike {
  double exponent;   // p of the force law F = K (x - Y)^p
  double stiffness;  // K
  double mass;       // hammer mass, kg
  double width;      // hammer width relative to the speaking length
  double modal_mass;
};

// Mean of the felt's shape function over its compression, by the midpoint rule.
double shape_integral(double p0) {
  constexpr int kSteps = 2000;
  double sum = 0.0;
  for (int j = 0; j < kSteps; ++j) {
    const double u = (j + 0.5) / kSteps;
    sum += 2.0 * u / std::sqrt(std::max(1.0 - std::pow(1.0 - u * u, 1.0 + p0), 1e-15));
  }
  return (1.0 / kSteps) * sum;
}

double base_exponent(double k) { return 0.7 * k / 87.0 + 2.3; }

// The integral costs two thousand powers and depends on the key alone, so each key's is kept
// once computed. Racing threads store the same value, so relaxed atomics suffice.
double shape_of_key(std::size_t key) {
  constexpr std::size_t kKeys = 88;
  if (key >= kKeys) return shape_integral(base_exponent(static_cast<double>(key)));
  static std::array<std::atomic<double>, kKeys> known{};  // 0 until computed: the integral is above 0
  double v = known[key].load(std::memory_order_relaxed);
  if (v == 0.0) {
    v = shape_integral(base_exponent(static_cast<double>(key)));
    known[key].store(v, std::memory_order_relaxed);
  }
  return v;
}

Strike strike_of(const StrikeInput& in) {
  const double k = static_cast<double>(in.key);
  const double p0 = base_exponent(k);
  const double shape = shape_of_key(in.key);
  const double q = std::pow(0.006 * std::pow(0.175, k / 87.0) / (2.0 * shape), 1.0 + p0);
  const double bare_mass = 0.011 - 0.0055 * k / 87.0;
  const double length = std::min(0.05 * std::pow(2.0, 0.92 * (87.0 - k) / 12.0), 1.95);
  const double strings = static_cast<double>(std::max<std::size_t>(in.strings, 1));
  const double span = 2.0 * length * in.f0;
  return Strike{
      .exponent = p0 + in.exponent_offset,
      // The unscaled mass sets the stiffness; the mass factor only makes the hammer heavier.
      .stiffness = in.felt * 6.75 * bare_mass * (1.0 + p0) / q,
      .mass = bare_mass * in.mass_factor,
      .width = (0.022 - 0.012 * k / 87.0) / length,
      .modal_mass = strings * 0.5 * length * 800.0 / (span * span),
  };
}

double sinc(double x) { return std::abs(x) < 1e-9 ? 1.0 : std::sin(x) / x; }

Modes modes_of(const StrikeInput& in, const Strike& st, double dt) {
  Modes m;
  m.count = in.freqs.size();
  m.padded = (m.count + kLanes - 1) / kLanes * kLanes;
  for (auto* a : {&m.phi, &m.load, &m.damp, &m.y, &m.v}) a->assign(m.padded, 0.0);
  for (auto* a : {&m.wd, &m.inv_wd, &m.e, &m.c}) a->assign(m.padded, 1.0);
  m.s.assign(m.padded, 0.0);
  for (std::size_t i = 0; i < m.count; ++i) {
    const double n = static_cast<double>(i + 1);
    const double d = i < in.losses.size() ? in.losses[i] : 1.0;
    const double w = kTwoPi * in.freqs[i];
    const double wd = std::sqrt(std::max(w * w - d * d, 1e-9));
    m.phi[i] = std::sin(n * kPi * in.position) * sinc(n * kPi * st.width / 2.0);
    m.load[i] = m.phi[i] / (st.modal_mass * (d * d + wd * wd));
    m.damp[i] = d;
    m.wd[i] = wd;
    m.inv_wd[i] = 1.0 / wd;
    m.e[i] = std::exp(-d * dt);
    m.c[i] = std::cos(wd * dt);
    m.s[i] = std::sin(wd * dt);
  }
  return m;
}

struct Contact {
  double end_time = 0.0;
  double contact_time = 0.0;
  std::size_t contacts = 0;
};

using StepFn = double (*)(Modes&, double) noexcept;

// The time loop: the hammer presses on the string through the felt, the modes answer.
Contact run(Modes& m, const Strike& st, double speed, double dt, StepFn step) {
  Contact out;
  double x = 0.0;  // hammer position
  double u = speed;
  double t = 0.0;
  double last_contact = 0.0;
  double displacement = 0.0;  // every mode starts at rest
  bool touching = false;
  for (;;) {
    const double squeeze = x - displacement;
    const double force = squeeze > 0.0 ? st.stiffness * std::pow(squeeze, st.exponent) : 0.0;
    if (force > 0.0) {
      if (!touching) ++out.contacts;
      out.contact_time += dt;
      touching = true;
      last_contact = t;
    } else {
      if (out.contacts > 0 && t - last_contact > kLetGo && u < 0.0) break;
      touching = false;
    }
    displacement = step(m, force);
    t += dt;
    if (t >= kLongest) break;
    u = u - force / st.mass * dt;
    x = x + dt * u;
  }
  out.end_time = t;
  return out;
}

double wrap_phase(double a) {
  double r = std::fmod(a, kTwoPi);
  if (r < 0.0) r += kTwoPi;
  // A tiny negative remainder plus 2 pi rounds to 2 pi itself, which lies outside [0, 2 pi).
  return r >= kTwoPi ? 0.0 : r;
}

// Each mode's free oscillation after the strike, extrapolated back to t = 0.
void fill_results(const Modes& m, double end, StrikeResult& out) {
  out.amps.resize(m.count);
  out.phases.resize(m.count);
  for (std::size_t i = 0; i < m.count; ++i) {
    const double n = static_cast<double>(i + 1);
    const double d = m.damp[i];
    const double a = m.y[i];
    const double b = -(m.y[i] * d + m.v[i]) / m.wd[i];
    out.amps[i] = n * std::exp(d * end) * std::sqrt(a * a + b * b);
    const double odd = (i % 2 == 0) ? kPi : 0.0;
    out.phases[i] = wrap_phase(std::atan2(b, a) - m.wd[i] * end + kPi / 2.0 + odd);
  }
}

}  // namespace

bool avx2_available() noexcept {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

StrikeResult strike(const StrikeInput& input, double rate, StrikePath path) {
  StrikeResult out;
  if (!(rate > 0.0) || !std::isfinite(rate)) {
    // No step length to simulate with: the modes stay silent.
    out.amps.assign(input.freqs.size(), 0.0);
    out.phases.assign(input.freqs.size(), 0.0);
    return out;
  }
  const double dt = 1.0 / (kOversample * rate);
  const Strike st = strike_of(input);
  Modes modes = modes_of(input, st, dt);
  const bool wide = path != StrikePath::portable && avx2_available();
  const Contact c = run(modes, st, input.speed, dt, wide ? &detail::step_avx2 : &detail::step_portable);
  out.contact_time = c.contact_time;
  out.contacts = c.contacts;
  fill_results(modes, c.end_time, out);
  return out;
}

namespace detail {

double step_portable(Modes& m, double force) noexcept {
  double lane[kLanes] = {0.0, 0.0, 0.0, 0.0};
  for (std::size_t g = 0; g < m.padded; g += kLanes) {
    for (std::size_t l = 0; l < kLanes; ++l) {
      const std::size_t i = g + l;
      const double rest = m.load[i] * force;  // static deflection under the force
      const double dev = m.y[i] - rest;
      const double a = (m.damp[i] * dev + m.v[i]) * m.inv_wd[i];
      const double y = m.e[i] * (dev * m.c[i] + a * m.s[i]) + rest;
      const double v = m.e[i] * (m.v[i] * m.c[i] - (m.damp[i] * a + dev * m.wd[i]) * m.s[i]);
      m.y[i] = y;
      m.v[i] = v;
      lane[l] = lane[l] + m.phi[i] * y;
    }
  }
  return (lane[0] + lane[2]) + (lane[1] + lane[3]);
}

}  // namespace detail
}  // namespace tessaline_core::hammer
