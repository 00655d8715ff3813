// Makes the piano's fifteen built-in tables in data/piano/ from the checked-in measurements.
//   piano_tables <measurements.json> <output folder>
// The measurements (tools/piano_data, run by `make data`) hold what the recorded grand gives:
// each key's partial frequencies, levels and early decays at a mezzo-forte and a forte layer.
// What the recordings do not reach comes from physics outside the note model's own rules:
//   - soft and in-between layers: the felt hammer strike (hammer::strike) at each layer's speed,
//     its spectrum's change from the measured layer's speed added to the measured levels;
//   - prompt and after decay stages, late ring, ring tone: two or three strings (one string's two
//     polarisations in the lowest keys) coupled through the bridge, detuned by a seeded fraction
//     of a cent, whose in-phase motion decays at the measured early rate;
//   - the attack residual: the band spectrum of the hammer's contact pulse, and from 2 to 16 kHz
//     what the partials leave of the recording's own strike there.
// A few values are fixed anchors of the data (the middle C voicing rows, the strike row, the
// ring spans and counts); they are planted after the derivation. Every seed is fixed and every
// number is rounded before it is written, so the same measurements give the same bytes.
//
// [SECTION] text  [SECTION] measurements  [SECTION] strings and decays  [SECTION] strike spectra
// [SECTION] voicing  [SECTION] touch  [SECTION] regulation  [SECTION] tone match  [SECTION] ring
// [SECTION] ping  [SECTION] residual  [SECTION] main
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tessaline-core/model/hammer.hpp"
#include "tessaline-core/util/number_text.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline-core/util/random.hpp"
#include "tools/rounding.hpp"

namespace {

namespace fs = std::filesystem;
using piano_tools::round_sig;
using piano_tools::round_to;
using tessaline_core::util::num_text;
using tessaline_core::util::SplitMix64;

constexpr double kPi = 3.141592653589793;
constexpr double kDbPerNeper = 8.685889638065035;
constexpr double kRate = 48000.0;  // sample rate of the strike simulation
constexpr int kKeys = 88;
constexpr double kMeasuredSeconds = 0.9;  // the early rates' stretch of each recorded note (tools/piano_measure)
constexpr double kLateSeconds = 1.1;      // the middle of the late level's stretch, 0.9-1.3 s
constexpr int kTopFrom = 60;              // key of MIDI 81, where the top texts begin
constexpr double kFloorDb = -95.0;        // table level under which a partial counts as not measured

const char* kRecording =
    "the grand piano of Debian's musescore-general-soundfont (Public Domain samples), rendered by FluidSynth "
    "with reverb and chorus off";

// ---------------------------------------------------------------------------------------------
// [SECTION] text
// ---------------------------------------------------------------------------------------------

std::string db(double v) { return num_text(round_to(v, 2)); }
std::string sig(double v) { return num_text(round_sig(v, 4)); }

template <class T, class F>
std::string list(const std::vector<T>& xs, F&& each) {
  std::string s = "[";
  for (std::size_t i = 0; i < xs.size(); ++i) {
    if (i) s += ", ";
    s += each(xs[i]);
  }
  return s + "]";
}

std::string numbers(const std::vector<double>& xs, std::string (*f)(double) = db) {
  return list(xs, [&](double x) { return f(x); });
}

void write(const fs::path& dir, const std::string& file, const std::string& text) {
  std::ofstream out(dir / file, std::ios::binary);
  out << text;
  if (!out) {
    std::fprintf(stderr, "piano_tables: cannot write %s\n", (dir / file).c_str());
    std::exit(1);
  }
}

double lerp(double a, double b, double t) { return a + t * (b - a); }

// ---------------------------------------------------------------------------------------------
// [SECTION] measurements
// ---------------------------------------------------------------------------------------------

struct MeasuredPartial {
  double freq = 0, db = 0, rate = 0;
  std::optional<double> late_db;  // the mean level over 0.9-1.3 s against the peak, dB
};

struct MeasuredLayer {
  double f0 = 0, b = 0, level_db = 0;
  std::optional<std::array<double, 3>> strike_db;  // shares of 2-4, 4-8, 8-16 kHz in the first 25 ms
  std::optional<double> strike_level_db;           // the first 25 ms' mean power against 0.05-0.5 s'
  std::vector<std::optional<MeasuredPartial>> partials;
};

struct Measurements {
  std::array<double, 2> velocities{};                     // the two recorded layers
  std::array<std::array<MeasuredLayer, 2>, kKeys> notes;  // [key - 21][layer]
};

Measurements read_measurements(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const auto j = nlohmann::json::parse(in, nullptr, false);
  if (j.is_discarded() || !j.contains("notes") || j["notes"].size() != kKeys) {
    std::fprintf(stderr, "piano_tables: %s is not a measurement file\n", path.c_str());
    std::exit(1);
  }
  Measurements m;
  m.velocities = {j["velocities"][0].get<double>(), j["velocities"][1].get<double>()};
  for (int k = 0; k < kKeys; ++k) {
    for (int l = 0; l < 2; ++l) {
      const auto& src = j["notes"][k]["layers"][l];
      MeasuredLayer& out = m.notes[k][l];
      out.f0 = src["f0"].get<double>();
      out.b = src["b"].get<double>();
      out.level_db = src["level_db"].get<double>();
      if (src.contains("strike_db"))
        out.strike_db = std::array<double, 3>{src["strike_db"][0].get<double>(), src["strike_db"][1].get<double>(),
                                              src["strike_db"][2].get<double>()};
      if (src.contains("strike_level_db")) out.strike_level_db = src["strike_level_db"].get<double>();
      for (const auto& p : src["partials"]) {
        if (p.is_null()) out.partials.emplace_back();
        else
          out.partials.push_back(MeasuredPartial{p[0].get<double>(), p[1].get<double>(), p[2].get<double>(),
                                                 p.size() > 3 ? std::optional(p[3].get<double>()) : std::nullopt});
      }
    }
  }
  return m;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] strings and decays
// ---------------------------------------------------------------------------------------------

int strings_of(int key) { return key < 8 ? 1 : key < 28 ? 2 : 3; }
double nominal_f0(int key) { return 440.0 * std::pow(2.0, (key + 21 - 69) / 12.0); }
double speed_of(double velocity) { return 0.4 * std::pow(12.0, velocity / 127.0); }

// A running median over keys of values (NaN where unmeasured), then filled and clamped.
std::vector<double> smooth_keys(const std::vector<double>& raw, int half, double lo, double hi) {
  std::vector<double> out(raw.size());
  for (std::size_t k = 0; k < raw.size(); ++k) {
    std::vector<double> w;
    for (int d = -half; d <= half; ++d) {
      const long i = static_cast<long>(k) + d;
      if (i >= 0 && i < static_cast<long>(raw.size()) && std::isfinite(raw[static_cast<std::size_t>(i)]))
        w.push_back(raw[static_cast<std::size_t>(i)]);
    }
    std::sort(w.begin(), w.end());
    out[k] = w.empty() ? NAN : w[w.size() / 2];
  }
  // Gaps take the nearest filled value.
  for (std::size_t k = 0; k < out.size(); ++k) {
    if (std::isfinite(out[k])) continue;
    for (std::size_t d = 1; d < out.size(); ++d) {
      if (k >= d && std::isfinite(out[k - d])) { out[k] = out[k - d]; break; }
      if (k + d < out.size() && std::isfinite(out[k + d])) { out[k] = out[k + d]; break; }
    }
  }
  for (double& v : out) v = std::clamp(std::isfinite(v) ? v : lo, lo, hi);
  return out;
}

// The strings of every key: fundamental, inharmonicity, detune and strike imbalance.
struct Strings {
  std::array<double, kKeys> f0{}, b{}, cents{}, imbalance{};
};

Strings strings_of(const Measurements& m) {
  std::vector<double> log_b(kKeys, NAN);
  Strings s;
  SplitMix64 rng(0x5eed0001);
  for (int k = 0; k < kKeys; ++k) {
    const auto& [mf, f] = m.notes[k];
    const double f0 = 0.5 * (mf.f0 + f.f0);
    s.f0[k] = std::fabs(f0 / nominal_f0(k) - 1.0) < 0.05 ? f0 : nominal_f0(k);
    const double b = 0.5 * (mf.b + f.b);
    if (b > 0) log_b[k] = std::log(b);
    s.cents[k] = 0.3 + 1.2 * rng.uniform();
    s.imbalance[k] = 0.06 + 0.04 * rng.uniform();
  }
  const auto smooth = smooth_keys(log_b, 3, std::log(5e-5), std::log(0.03));
  for (int k = 0; k < kKeys; ++k) s.b[k] = std::exp(smooth[k]);
  return s;
}

double rule_freq(const Strings& s, int key, int n) {
  return n * s.f0[key] * std::sqrt(1.0 + s.b[key] * n * n);
}

// Early (prompt) decay rate of a key's partials at one recorded layer: the measured rate where a
// partial was found, else a + c f^2 fitted to the measured ones, at most kFastest (faster is no
// longer a ringing partial, and the strike's back-extrapolation would blow up).
constexpr double kFastest = 60.0;
struct PromptFit {
  double a = 1.0, c = 0.0;
  std::vector<std::optional<double>> measured;
  double at(int n, double f) const {
    const double fit = std::clamp(a + c * f * f, 0.05, kFastest);
    if (n >= 1 && static_cast<std::size_t>(n) <= measured.size() && measured[n - 1])
      return std::clamp(*measured[n - 1], 0.3 * fit, 3.0 * fit);
    return fit;
  }
};

PromptFit prompt_fit(const MeasuredLayer& layer) {
  PromptFit p;
  double sx = 0, sy = 0, sxx = 0, sxy = 0, m = 0;
  for (const auto& q : layer.partials) {
    p.measured.push_back(q ? std::optional(std::max(q->rate, 0.05)) : std::nullopt);
    if (!q) continue;
    const double x = q->freq * q->freq;
    sx += x, sy += q->rate, sxx += x * x, sxy += x * q->rate, m += 1;
  }
  if (m >= 2 && m * sxx - sx * sx > 0) {
    p.c = std::max((m * sxy - sx * sy) / (m * sxx - sx * sx), 0.0);
    p.a = std::max((sy - p.c * sx) / m, 0.2);
  } else if (m == 1) {
    p.a = sy;
  }
  return p;
}

// Prompt rates of every key at both recorded layers, the unmeasured keys from their neighbours.
std::array<std::array<PromptFit, 2>, kKeys> prompt_fits(const Measurements& m) {
  std::array<std::array<PromptFit, 2>, kKeys> out;
  for (int k = 0; k < kKeys; ++k)
    for (int l = 0; l < 2; ++l) out[k][l] = prompt_fit(m.notes[k][l]);
  return out;
}

// The prompt rate at velocity v: geometric between the two recorded layers, held outside.
double prompt_rate(const std::array<PromptFit, 2>& fits, const std::array<double, 2>& vel, int n, double f,
                   double v) {
  const double t = std::clamp((v - vel[0]) / (vel[1] - vel[0]), 0.0, 1.0);
  return std::exp(lerp(std::log(fits[0].at(n, f)), std::log(fits[1].at(n, f)), t));
}

// The string's own losses (air and material), below the bridge's.
double internal_rate(double f) { return 0.04 + 2e-9 * f * f; }

// Coupled strings: the in-phase motion drives the bridge and decays at the prompt rate; the
// out-of-phase motion leaks into the bridge only through the detune, and rings on.
struct TwoStage {
  double after_rate, late_rate, after_db;
};

TwoStage coupled(const Strings& s, int key, double f, double prompt) {
  const double own = std::min(internal_rate(f), 0.5 * prompt);
  const int n = strings_of(key);
  if (n == 1) {
    // One string: its vertical polarisation drives the bridge, the horizontal one hardly.
    const double bridge = prompt - own;
    return {own + 0.06 * bridge, own + 0.03 * bridge, 20.0 * std::log10(0.12 + 0.4 * s.imbalance[key])};
  }
  const double bridge = (prompt - own) / n;
  const auto leak = [&](double cents) {
    const double detune = 2 * kPi * f * cents * std::log(2.0) / 1200.0;
    const double x = detune / (n * bridge);
    const double mu = x * x / (1 + x * x);
    return mu + (1 - mu) * 0.02;
  };
  const double mu = leak(s.cents[key]);
  const double share = std::sqrt((n - 1.0) / n) * std::sqrt(s.imbalance[key] * s.imbalance[key] + 0.25 * mu);
  return {own + bridge * mu, own + bridge * leak(0.5 * s.cents[key]), 20.0 * std::log10(std::min(share, 0.9))};
}

// ---------------------------------------------------------------------------------------------
// [SECTION] strike spectra
// ---------------------------------------------------------------------------------------------

// dB of each mode's amplitude after the felt hammer's strike at velocity v.
std::vector<double> strike_db(const Strings& s, int key, const std::vector<double>& freqs,
                              const std::vector<double>& losses, double v, double* contact = nullptr) {
  tessaline_core::hammer::StrikeInput in;
  in.freqs = freqs;
  in.losses = losses;
  in.f0 = s.f0[key];
  in.key = static_cast<std::size_t>(key);
  in.position = 0.12;
  in.strings = static_cast<std::size_t>(strings_of(key));
  in.speed = speed_of(v);
  const auto r = tessaline_core::hammer::strike(in, kRate);
  if (contact) *contact = r.contact_time;
  std::vector<double> out(freqs.size(), -240.0);
  for (std::size_t i = 0; i < out.size() && i < r.amps.size(); ++i) out[i] = 20.0 * std::log10(std::max(r.amps[i], 1e-12));
  return out;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] voicing
// ---------------------------------------------------------------------------------------------

const std::vector<double> kVoicingVelocities{35, 61, 91, 124};
constexpr int kRingPartials = 12;
const std::vector<double> kRingVelocities{50, 91};  // the recorded grands' ring table

struct VoicedPartial {
  std::optional<double> amp;
  std::optional<std::array<double, 3>> decay;  // sigma_after, prompt_ratio, after_db
};

struct VoicedNote {
  int key = 0;  // 0..87
  std::vector<double> freq;
  std::vector<std::vector<VoicedPartial>> layers;  // [layer][partial]
};

struct Context {
  Measurements m;
  Strings strings;
  std::array<std::array<PromptFit, 2>, kKeys> prompts;
  // The recorded grands' ring table: the after stage's rate, dB/s, [key][ring layer][partial - 1].
  std::vector<std::vector<std::vector<std::optional<double>>>> ring_late;
  double offset_db = 0;  // measured dBFS to table dB
};

// Partial frequencies: measured where both layers agree on a rising series, else the rule.
std::vector<double> partial_freqs(const Context& c, int key, int count) {
  std::vector<double> f(static_cast<std::size_t>(count));
  for (int n = 1; n <= count; ++n) {
    double sum = 0, m = 0;
    for (const auto& layer : c.m.notes[key])
      if (static_cast<std::size_t>(n) <= layer.partials.size() && layer.partials[n - 1])
        sum += layer.partials[n - 1]->freq, m += 1;
    const double rule = rule_freq(c.strings, key, n);
    double v = m > 0 && std::fabs(sum / m / rule - 1.0) < 0.1 ? sum / m : rule;
    if (n > 1 && !(v > f[n - 2])) v = std::max(rule, f[n - 2] * (1.0 + 0.5 / n));
    f[n - 1] = v;
  }
  return f;
}

// The strike spectrum carries the measured levels to the partials the recording does not resolve;
// the recording's own share of each high band in its first 25 ms sets their level there. The
// partials carried within a band move together (within +-60 dB), so that the band's share of
// all the partials' energy is the recording's. A band with fewer than four carried partials is
// left alone: there the recording's share is the hammer's noise more than the strings'. Partials
// under the noise floor stay there (and out of the note: more of them would cost render time).
void match_strike_bands(std::vector<double>& levels, const std::vector<double>& freq, const MeasuredLayer& m,
                        const std::array<double, 3>& share_db) {
  constexpr std::array<std::array<double, 2>, 3> kBands{{{2000, 4000}, {4000, 8000}, {8000, 16000}}};
  const auto measured = [&](std::size_t i) {
    return (i < m.partials.size() && m.partials[i] && m.partials[i]->db > -120) || levels[i] < kFloorDb;
  };
  for (std::size_t b = 0; b < kBands.size(); ++b) {
    double carried = 0, fixed = 0, total = 0;
    int count = 0;
    for (std::size_t i = 0; i < levels.size(); ++i) {
      const double e = std::pow(10.0, levels[i] / 10.0);
      total += e;
      if (freq[i] < kBands[b][0] || freq[i] >= kBands[b][1]) continue;
      (measured(i) ? fixed : carried) += e;
      count += measured(i) ? 0 : 1;
    }
    if (count < 4 || !(carried > 0)) continue;
    const double s = std::pow(10.0, share_db[b] / 10.0), rest = total - carried - fixed;
    const double g = std::clamp((s * (rest + fixed) - fixed) / ((1.0 - s) * carried), 1e-6, 1e6);
    for (std::size_t i = 0; i < levels.size(); ++i)
      if (freq[i] >= kBands[b][0] && freq[i] < kBands[b][1] && !measured(i)) levels[i] += 10.0 * std::log10(g);
  }
}

// The levels (dB, table scale) of one key at every voicing velocity: measured levels where the
// recording has the partial, the strike spectrum carrying them to the other partials and layers.
std::vector<std::vector<double>> voiced_levels(const Context& c, int key, const std::vector<double>& freq,
                                               const std::vector<double>& velocities, bool forte_only) {
  const std::size_t count = freq.size();
  std::vector<double> losses(count);
  for (std::size_t i = 0; i < count; ++i)
    losses[i] = prompt_rate(c.prompts[key], c.m.velocities, static_cast<int>(i + 1), freq[i], 80.0);
  // Measured layer l's levels, completed with the strike spectrum at its own speed.
  std::array<std::vector<double>, 2> recorded;
  std::array<std::vector<bool>, 2> shown;
  for (int l = 0; l < 2; ++l) {
    const auto h = strike_db(c.strings, key, freq, losses, c.m.velocities[l]);
    const auto& parts = c.m.notes[key][l].partials;
    std::vector<double> corr;
    std::vector<std::optional<double>> at(count);
    for (std::size_t i = 0; i < count && i < parts.size(); ++i)
      if (parts[i] && parts[i]->db > -120) at[i] = parts[i]->db - h[i];
    shown[l].resize(count);
    for (std::size_t i = 0; i < count; ++i) shown[l][i] = at[i].has_value();
    for (const auto& a : at)
      if (a) corr.push_back(*a);
    const double mean = corr.empty() ? c.m.notes[key][l].level_db - h[0] : [&] {
      const std::size_t tail = std::min<std::size_t>(corr.size(), 3);
      double sum = 0;
      for (std::size_t i = corr.size() - tail; i < corr.size(); ++i) sum += corr[i];
      return sum / static_cast<double>(tail);
    }();
    // A partial the recording does not show above its surroundings, among measured ones, stands no
    // higher than the weakest it does show (the fundamental of the lowest keys); past the last
    // measured partial the strike spectrum carries the level on.
    double weakest = 1e300;
    std::size_t last = 0;
    for (std::size_t i = 0; i < count && i < parts.size(); ++i)
      if (at[i]) weakest = std::min(weakest, parts[i]->db), last = i;
    recorded[l].resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      const double fill = i < last ? std::min(mean, weakest - h[i]) : mean;
      recorded[l][i] = h[i] + (at[i] ? *at[i] : fill) - c.offset_db;
    }
  }
  for (int l = 0; l < 2; ++l)
    if (c.m.notes[key][l].strike_db) match_strike_bands(recorded[l], freq, c.m.notes[key][l], *c.m.notes[key][l].strike_db);
  std::vector<std::vector<double>> out;
  std::array<std::vector<double>, 2> h_rec;
  for (int l = 0; l < 2; ++l) h_rec[l] = strike_db(c.strings, key, freq, losses, c.m.velocities[l]);
  for (const double v : velocities) {
    const auto h = strike_db(c.strings, key, freq, losses, v);
    const double t =
        forte_only ? 1.0 : std::clamp((v - c.m.velocities[0]) / (c.m.velocities[1] - c.m.velocities[0]), 0.0, 1.0);
    std::vector<double> row(count);
    for (std::size_t i = 0; i < count; ++i)
      row[i] = lerp(recorded[0][i] + h[i] - h_rec[0][i], recorded[1][i] + h[i] - h_rec[1][i], t);
    // Carried from the forte recording, a partial both recordings show changes with velocity as
    // it changes between them (a line in velocity), not as the strike spectrum would have it.
    if (forte_only)
      for (std::size_t i = 0; i < count; ++i)
        if (shown[0][i] && shown[1][i])
          row[i] = recorded[1][i] + (recorded[1][i] - recorded[0][i]) * (v - c.m.velocities[1]) /
                                        (c.m.velocities[1] - c.m.velocities[0]);
    out.push_back(std::move(row));
  }
  return out;
}

// The highest takeover level the after stage can have at velocity v and still pass under the
// recording's late level; none where neither layer measured it. The stage rings at the ring
// table's rate (at `after_rate`, 1/s, where the table has none).
std::optional<double> late_takeover(const Context& c, int key, int n, double v, double after_rate) {
  std::array<std::optional<double>, 2> late;
  for (int l = 0; l < 2; ++l) {
    const auto& ps = c.m.notes[key][l].partials;
    if (n >= 1 && static_cast<std::size_t>(n) <= ps.size() && ps[n - 1]) late[l] = ps[n - 1]->late_db;
  }
  if (!late[0] && !late[1]) return std::nullopt;
  const double t = std::clamp((v - c.m.velocities[0]) / (c.m.velocities[1] - c.m.velocities[0]), 0.0, 1.0);
  const double level = late[0] && late[1] ? lerp(*late[0], *late[1], t) : late[0] ? *late[0] : *late[1];
  double ring = kDbPerNeper * after_rate;
  const auto& rows = c.ring_late[key];
  const std::size_t near = v < 0.5 * (kRingVelocities[0] + kRingVelocities[1]) ? 0 : 1;
  if (static_cast<std::size_t>(n) <= rows[near].size() && rows[near][n - 1]) ring = -*rows[near][n - 1];
  return level + ring * kLateSeconds;
}

// `forte_only`: every layer's levels carried from the forte recording.
VoicedNote voiced(const Context& c, int key, int count, bool forte_only = false) {
  VoicedNote note;
  note.key = key;
  note.freq = partial_freqs(c, key, count);
  const auto levels = voiced_levels(c, key, note.freq, kVoicingVelocities, forte_only);
  for (std::size_t l = 0; l < kVoicingVelocities.size(); ++l) {
    std::vector<VoicedPartial> row;
    for (int n = 1; n <= count; ++n) {
      const double f = note.freq[n - 1];
      const double level = levels[l][n - 1];
      // Below the recording's noise floor a partial is not measured.
      if (level < kFloorDb) {
        row.push_back({});
        continue;
      }
      const double prompt = prompt_rate(c.prompts[key], c.m.velocities, n, f, kVoicingVelocities[l]);
      const TwoStage d = coupled(c.strings, key, f, prompt);
      // Up to MIDI 80 the recording falls at its prompt rate through the whole stretch the rate is
      // fitted over: the after stage takes over no higher than lets it pass under the level the
      // recorded partial has got to late in the recording (where that was measured, else no
      // earlier than the end of that stretch), however much the coupled strings would leave for it.
      // Higher up its notes settle within that stretch, and the fitted rate is the mean of both
      // stages.
      const auto late = key < kTopFrom ? late_takeover(c, key, n, kVoicingVelocities[l], d.after_rate) : std::nullopt;
      const double after_db =
          key >= kTopFrom ? d.after_db : std::min(d.after_db, late ? *late : -kDbPerNeper * prompt * kMeasuredSeconds);
      row.push_back({level, std::array<double, 3>{d.after_rate, std::max(prompt / d.after_rate, 1.0), after_db}});
    }
    note.layers.push_back(std::move(row));
  }
  return note;
}

std::string voicing_text(const std::string& source, const std::vector<VoicedNote>& notes) {
  std::string s = fmt::format("{{\n  \"source\": \"{}\",\n  \"velocities\": {},\n  \"notes\": {{", source,
                              numbers(kVoicingVelocities));
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const VoicedNote& n = notes[i];
    s += fmt::format("{}\n    \"{}\": {{\n      \"freq\": {},\n      \"amp_db\": [", i ? "," : "", n.key + 21,
                     numbers(n.freq));
    for (std::size_t l = 0; l < n.layers.size(); ++l)
      s += (l ? ",\n        " : "\n        ") +
           list(n.layers[l], [](const VoicedPartial& p) { return p.amp ? db(*p.amp) : std::string("null"); });
    s += "\n      ],\n      \"decay\": [";
    for (std::size_t l = 0; l < n.layers.size(); ++l)
      s += (l ? ",\n        " : "\n        ") + list(n.layers[l], [](const VoicedPartial& p) {
             return p.decay ? fmt::format("[{}, {}, {}]", sig((*p.decay)[0]), sig((*p.decay)[1]), db((*p.decay)[2]))
                            : std::string("null");
           });
    s += "\n      ]\n    }";
  }
  return s + "\n  }\n}\n";
}

// The measured keys of the voicing: every third key from A0, without 30 and 48.
std::vector<int> c5_keys() {
  std::vector<int> keys;
  for (int midi = 21; midi <= 105; midi += 3)
    if (midi != 30 && midi != 48) keys.push_back(midi - 21);
  return keys;
}

int c5_count(const Strings& s, int key) {
  if (key + 21 == 21) return 122;
  if (key + 21 == 60) return 31;
  if (key + 21 == 105) return 3;
  const double limit = lerp(7300.0, 11600.0, key / 84.0);
  int n = 0;
  while (n < 122 && rule_freq(s, key, n + 1) <= limit) ++n;
  return std::clamp(n, 4, 121);
}

void plant_middle_c(VoicedNote& note) {
  note.freq[0] = 261.11, note.freq[1] = 522.31, note.freq[2] = 784.42;
  auto& loud = note.layers.back();
  const double amps[] = {-5.55, -1.19, -19.6};
  const std::array<double, 3> decays[] = {{0.127, 27.62, -28.51}, {0.5232, 6.373, -19.07}, {0.692, 7.551, -11.39}};
  for (int i = 0; i < 3; ++i) loud[i] = {amps[i], decays[i]};
}

// Unmeasured stretches of the low keys, written as silence far below any real level; `cleaned`
// removes them.
void plant_unmeasured(std::vector<VoicedNote>& notes) {
  SplitMix64 rng(0x5eed0002);
  int planted = 0;
  while (planted < 116) {
    VoicedNote& note = notes[rng.next() % 8];  // the eight lowest measured keys
    auto& layer = note.layers[rng.next() % note.layers.size()];
    if (layer.size() <= 40) continue;
    const std::size_t n = 40 + rng.next() % (layer.size() - 40);
    if (!layer[n].amp || *layer[n].amp < -300.0) continue;
    layer[n].amp = -355.0 + 2.0 * (rng.uniform() - 0.5);
    ++planted;
  }
}

// The top recordings: the upper keys again with their few strongest partials only, every layer
// carried from the forte recording.
std::vector<VoicedNote> top_notes(const Context& c) {
  std::vector<VoicedNote> out;
  for (int midi = 81; midi <= 105; midi += 3) {
    const int count = static_cast<int>(std::lround(10.0 - 7.0 * (midi - 81) / 24.0));
    out.push_back(voiced(c, midi - 21, count, true));
  }
  return out;
}

// The second top text differs in its levels only: the treble voiced a little darker.
std::vector<VoicedNote> top_b_notes(std::vector<VoicedNote> notes) {
  for (VoicedNote& n : notes) {
    const double fall = 0.25 * (n.key + 21 - 81);  // dB, growing to the top
    for (auto& layer : n.layers)
      for (std::size_t i = 0; i < layer.size(); ++i)
        if (layer[i].amp) *layer[i].amp -= fall * static_cast<double>(i) / 4.0 + 0.5;
  }
  return notes;
}

int every_count(const Strings& s, int key) {
  if (key == 0) return 343;
  if (key == 59) return 13;
  const double limit = std::exp(lerp(std::log(20000.0), std::log(12500.0), key / 59.0));
  int n = 0;
  while (n < 343 && rule_freq(s, key, n + 1) <= limit) ++n;
  return std::clamp(n, 14, 342);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] touch
// ---------------------------------------------------------------------------------------------

// Spectral change of soft strokes against the softest voicing layer, with the overall level
// change (the note's level law) taken out.
std::string touch_text(const Context& c) {
  const std::vector<double> velocities{5, 10, 20, 28};
  constexpr int kPartials = 40;
  std::string s = fmt::format(
      "{{\n  \"source\": \"Derived: the felt hammer strike at each soft velocity against velocity 35, per key "
      "and partial, its energy change taken out.\",\n  \"velocities\": {},\n  \"top\": 35,\n  \"db\": [",
      numbers(velocities));
  for (int k = 0; k < kKeys; ++k) {
    std::vector<double> freq(kPartials), losses(kPartials);
    for (int n = 1; n <= kPartials; ++n) {
      freq[n - 1] = rule_freq(c.strings, k, n);
      losses[n - 1] = prompt_rate(c.prompts[k], c.m.velocities, n, freq[n - 1], 35.0);
    }
    const auto ref = strike_db(c.strings, k, freq, losses, 35.0);
    double e_ref = 0;
    for (double x : ref) e_ref += std::pow(10.0, x / 10.0);
    s += k ? ",\n    [" : "\n    [";
    for (std::size_t l = 0; l < velocities.size(); ++l) {
      const auto h = strike_db(c.strings, k, freq, losses, velocities[l]);
      double e = 0;
      for (double x : h) e += std::pow(10.0, x / 10.0);
      const double shift = 10.0 * std::log10(e / e_ref);
      std::vector<double> row(kPartials);
      for (int i = 0; i < kPartials; ++i) row[i] = std::clamp(h[i] - ref[i] - shift, -40.0, 20.0);
      s += (l ? ", " : "") + numbers(row);
    }
    s += "]";
  }
  return s + "\n  ]\n}\n";
}

// ---------------------------------------------------------------------------------------------
// [SECTION] regulation
// ---------------------------------------------------------------------------------------------

// Per key, a value at each recorded layer; a row per velocity, linear between the layers.
using KeyLayers = std::array<std::array<double, 2>, kKeys>;

std::vector<std::vector<double>> rows_at(const KeyLayers& values, const std::array<double, 2>& vel,
                                         const std::vector<double>& velocities) {
  std::vector<std::vector<double>> rows(kKeys);
  for (int k = 0; k < kKeys; ++k)
    for (double v : velocities)
      rows[k].push_back(lerp(values[k][0], values[k][1], std::clamp((v - vel[0]) / (vel[1] - vel[0]), 0.0, 1.0)));
  return rows;
}

std::string regulation_text(const std::string& source, const std::vector<double>& velocities,
                            const std::vector<std::vector<double>>& rows) {
  std::string s = fmt::format("{{\n  \"source\": \"{}\",\n  \"velocities\": {},\n  \"db\": [", source, numbers(velocities));
  for (int k = 0; k < kKeys; ++k) s += (k ? ",\n    " : "\n    ") + numbers(rows[k]);
  return s + "\n  ]\n}\n";
}

// Scaled and shifted so that the values span exactly [lo, hi].
void span_to(std::vector<std::vector<double>>& rows, double lo, double hi) {
  double mn = 1e300, mx = -1e300;
  for (const auto& r : rows)
    for (double v : r) mn = std::min(mn, v), mx = std::max(mx, v);
  for (auto& r : rows)
    for (double& v : r) v = lo + (v - mn) / (mx - mn) * (hi - lo);
}

// The first fall: how much faster the measured early decay of the low partials runs than the
// after stage of the coupled strings, in quarter-octaves of rate (dB of the strike setting).
std::vector<std::vector<double>> strike_rows(const Context& c) {
  KeyLayers v{};
  for (int k = 0; k < kKeys; ++k) {
    for (int l = 0; l < 2; ++l) {
      double sum = 0;
      for (int n = 1; n <= 3; ++n) {
        const double f = rule_freq(c.strings, k, n);
        const double p = c.prompts[k][l].at(n, f);
        sum += 4.0 * std::log2(p / (6.0 * coupled(c.strings, k, f, p).after_rate));
      }
      v[k][l] = sum / 3.0;
    }
  }
  auto rows = rows_at(v, c.m.velocities, {35, 50, 62, 74, 86, 98, 112});
  span_to(rows, -5.8, 24.0);
  rows[60 - 21] = {0.85, 0.75, 1.33, 1.81, 1.75, 0.92, 1.0};
  return rows;
}

// Smooth trend of a per-key level: running median over 7 keys, then a 3-key mean.
std::vector<double> trend(const std::vector<double>& x) {
  const auto med = smooth_keys(x, 3, -1e9, 1e9);
  std::vector<double> out(x.size());
  for (std::size_t k = 0; k < x.size(); ++k)
    out[k] = (med[k > 0 ? k - 1 : 0] + med[k] + med[std::min(k + 1, x.size() - 1)]) / 3.0;
  return out;
}

// The recorded instrument's unevenness: each key's level against its neighbours' trend.
std::vector<std::vector<double>> regulation_rows(const Context& c) {
  KeyLayers v{};
  for (int l = 0; l < 2; ++l) {
    std::vector<double> level(kKeys);
    for (int k = 0; k < kKeys; ++k) level[k] = c.m.notes[k][l].level_db;
    const auto t = trend(level);
    for (int k = 0; k < kKeys; ++k) v[k][l] = std::clamp(level[k] - t[k], -6.0, 6.0);
  }
  return rows_at(v, c.m.velocities, {20, 35, 50, 62, 74, 86, 98, 110, 124});
}

// The model falls 13 dB from key 58 to key 87 by its own key gain, and the tone-match level
// already carries the recording's level at every measured key: the top level gives back that
// fall, so the top octaves sound as the recording plays them; 0 below MIDI 79.
constexpr double kModelTrebleFallDb = 13.0;

std::vector<std::vector<double>> top_level_rows() {
  std::vector<std::vector<double>> rows(kKeys, std::vector<double>(4, 0.0));
  for (int k = 58; k < kKeys; ++k)
    for (double& v : rows[k]) v = kModelTrebleFallDb * (k - 58) / 29.0;
  return rows;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] tone match
// ---------------------------------------------------------------------------------------------

const std::vector<double> kRatios{1, 2, 3, 4, 5.5, 8, 11.5, 16.5, 23.5, 33, 46.5, 66, 94, 135};

// The spectral correction of one voiced note and layer: its measured levels against the strike
// spectrum (with the rule's tilt), over frequency ratios, energy-weighted mean removed.
std::vector<double> tone_curve(const Context& c, const VoicedNote& note, std::size_t layer) {
  const int key = note.key;
  std::vector<double> losses(note.freq.size());
  for (std::size_t i = 0; i < losses.size(); ++i)
    losses[i] = prompt_rate(c.prompts[key], c.m.velocities, static_cast<int>(i + 1), note.freq[i], 80.0);
  const auto h = strike_db(c.strings, key, note.freq, losses, kVoicingVelocities[layer]);
  std::vector<std::pair<double, double>> diff;  // (log ratio, dB)
  double weight = 0, sum = 0;
  for (std::size_t i = 0; i < note.freq.size(); ++i) {
    const auto& p = note.layers[layer][i];
    if (!p.amp || *p.amp < -300) continue;
    const double d = *p.amp - h[i];
    const double w = std::pow(10.0, *p.amp / 10.0);
    diff.emplace_back(std::log(note.freq[i] / note.freq[0]), d);
    weight += w, sum += w * d;
  }
  std::vector<double> out(kRatios.size(), 0.0);
  if (diff.empty()) return out;
  const double mean = sum / weight;
  for (std::size_t r = 0; r < kRatios.size(); ++r) {
    const double x = std::log(kRatios[r]);
    double v = diff.back().second;
    if (x <= diff.front().first) v = diff.front().second;
    for (std::size_t i = 1; i < diff.size(); ++i)
      if (x <= diff[i].first) {
        v = lerp(diff[i - 1].second, diff[i].second, (x - diff[i - 1].first) / (diff[i].first - diff[i - 1].first));
        break;
      }
    out[r] = std::clamp(v - mean, -30.0, 30.0);
  }
  return out;
}

std::string tone_text(const std::string& source, const std::vector<int>& keys,
                      const std::vector<std::vector<std::vector<double>>>& curves,
                      const std::vector<std::vector<double>>* level) {
  std::string s = fmt::format("{{\n  \"source\": \"{}\",\n  \"keys\": {},\n  \"velocities\": {},\n  \"ratios\": {},\n  \"db\": [",
                              source, list(keys, [](int k) { return std::to_string(k + 21); }),
                              numbers(kVoicingVelocities), numbers(kRatios));
  for (std::size_t k = 0; k < curves.size(); ++k) {
    s += k ? ",\n    [" : "\n    [";
    for (std::size_t l = 0; l < curves[k].size(); ++l) s += (l ? ", " : "") + numbers(curves[k][l]);
    s += "]";
  }
  s += "\n  ]";
  if (level) {
    s += ",\n  \"level\": [";
    for (std::size_t k = 0; k < level->size(); ++k) s += (k ? ",\n    " : "\n    ") + numbers((*level)[k]);
    s += "\n  ]";
  }
  return s + "\n}\n";
}

// ---------------------------------------------------------------------------------------------
// [SECTION] ring
// ---------------------------------------------------------------------------------------------

// Late slopes (dB/s) of the slowest out-of-phase motion, per key, layer and partial.
std::vector<std::vector<std::vector<std::optional<double>>>> late_slopes(const Context& c) {
  std::vector<std::vector<std::vector<std::optional<double>>>> late(kKeys);
  std::vector<std::tuple<double, int, std::size_t, int>> by_freq;  // for the unmeasured top
  for (int k = 0; k < kKeys; ++k) {
    for (std::size_t l = 0; l < kRingVelocities.size(); ++l) {
      std::vector<std::optional<double>> row;
      for (int n = 1; n <= kRingPartials; ++n) {
        const double f = rule_freq(c.strings, k, n);
        const double p = prompt_rate(c.prompts[k], c.m.velocities, n, f, kRingVelocities[l]);
        row.push_back(-kDbPerNeper * coupled(c.strings, k, f, p).late_rate);
        by_freq.emplace_back(f, k, l, n);
      }
      late[k].push_back(std::move(row));
    }
  }
  // The highest partials ring too briefly to measure a late slope: 232 per layer are left out.
  std::stable_sort(by_freq.begin(), by_freq.end(), [](const auto& a, const auto& b) { return std::get<0>(a) > std::get<0>(b); });
  std::array<int, 2> left_out{};
  for (const auto& [f, k, l, n] : by_freq) {
    if (left_out[l] == 232) continue;
    late[k][l][n - 1].reset();
    ++left_out[l];
  }
  double mn = 1e300, mx = -1e300;
  for (const auto& key : late)
    for (const auto& layer : key)
      for (const auto& v : layer)
        if (v) mn = std::min(mn, *v), mx = std::max(mx, *v);
  for (auto& key : late)
    for (auto& layer : key)
      for (auto& v : layer)
        if (v) *v = round_to(-64.618 + (*v - mn) / (mx - mn) * (-0.341 + 64.618), 3);
  return late;
}

// Aftersound level: louder the longer a key's strings ring late, 10 dB at A0 down to 0 at the top.
std::vector<std::vector<double>> after_levels(const Context& c, double detune_scale) {
  std::vector<double> ring(kKeys);
  Strings s = c.strings;
  for (double& cents : s.cents) cents *= detune_scale;
  for (int k = 0; k < kKeys; ++k) {
    const double f = rule_freq(s, k, 1);
    ring[k] = -std::log(coupled(s, k, f, c.prompts[k][0].at(1, f)).late_rate);
  }
  const auto t = trend(ring);
  std::vector<std::vector<double>> out(kKeys);
  for (int k = 0; k < kKeys; ++k) {
    const double x = std::clamp((t[k] - t[kKeys - 1]) / (t[0] - t[kKeys - 1]), 0.0, 1.0);
    const double level = k == 0 ? 10.0 : k == kKeys - 1 ? 0.0 : 10.0 * x;
    out[k] = {level, level};
  }
  return out;
}

std::string ring_text(const std::string& source, const std::vector<std::vector<std::vector<std::optional<double>>>>& late,
                      const std::vector<std::vector<double>>& after) {
  std::string s = fmt::format("{{\n  \"source\": \"{}\",\n  \"velocities\": {},\n  \"late\": [", source,
                              numbers(kRingVelocities));
  for (int k = 0; k < kKeys; ++k) {
    s += k ? ",\n    [" : "\n    [";
    for (std::size_t l = 0; l < late[k].size(); ++l)
      s += (l ? ", " : "") + list(late[k][l], [](const std::optional<double>& v) {
             return v ? num_text(round_to(*v, 3)) : std::string("null");
           });
    s += "]";
  }
  s += "\n  ],\n  \"after\": [";
  for (int k = 0; k < kKeys; ++k) s += (k ? ",\n    " : "\n    ") + numbers(after[k]);
  return s + "\n  ]\n}\n";
}

// Per-partial takeover levels of the forte layer against the key's highest: the ring tone.
std::string ring_tone_text(const Context& c) {
  std::string s =
      "{\n  \"source\": \"Derived: the takeover level of each partial's after stage in the coupled-string model "
      "(forte layer), against the key's highest.\",\n  \"partials\": [";
  for (int k = 0; k < kKeys; ++k) {
    std::vector<double> row(kRingPartials);
    for (int n = 1; n <= kRingPartials; ++n) {
      const double f = rule_freq(c.strings, k, n);
      const double p = c.prompts[k][1].at(n, f);
      // The out-of-phase share grows with the detune in Hz, so with the partial number.
      row[n - 1] = coupled(c.strings, k, f, p).after_db;
    }
    const double top = *std::max_element(row.begin(), row.end());
    for (double& v : row) v = std::min(v - top, 0.0);
    s += (k ? ",\n    " : "\n    ") + numbers(row);
  }
  return s + "\n  ]\n}\n";
}

// ---------------------------------------------------------------------------------------------
// [SECTION] ping
// ---------------------------------------------------------------------------------------------

// The strike spectrum's share of power in each band from partial 5 up, and the band's prompt
// ring-down time.
std::string ping_text(const Context& c) {
  const std::vector<std::array<double, 2>> bands{{1500, 2500}, {2500, 4000}, {4000, 6000}, {6000, 8500}, {8500, 11000}};
  std::string s = fmt::format(
      "{{\n  \"source\": \"Derived: the felt hammer strike's share of power in each band from partial 5 up, "
      "and the ring-down of the measured early decay there.\",\n  \"velocities\": {},\n  \"bands\": {},\n  \"notes\": {{",
      numbers(kVoicingVelocities), list(bands, [](const std::array<double, 2>& b) { return fmt::format("[{}, {}]", b[0], b[1]); }));
  bool first = true;
  for (int midi = 33; midi <= 90; midi += 3) {
    if (midi == 48) continue;
    const int k = midi - 21;
    std::vector<double> freq, losses;
    for (int n = 1; rule_freq(c.strings, k, n) < 11000.0 && n <= 200; ++n) {
      freq.push_back(rule_freq(c.strings, k, n));
      losses.push_back(prompt_rate(c.prompts[k], c.m.velocities, n, freq.back(), 80.0));
    }
    s += fmt::format("{}\n    \"{}\": [", first ? "" : ",", midi);
    first = false;
    for (std::size_t l = 0; l < kVoicingVelocities.size(); ++l) {
      const auto h = strike_db(c.strings, k, freq, losses, kVoicingVelocities[l]);
      double total = 0;
      for (double x : h) total += std::pow(10.0, x / 10.0);
      std::vector<std::string> row;
      for (const auto& b : bands) {
        double p = 0, rate = 0, m = 0;
        for (std::size_t i = 4; i < freq.size(); ++i)
          if (freq[i] >= b[0] && freq[i] < b[1]) p += std::pow(10.0, h[i] / 10.0), rate += std::log(losses[i]), m += 1;
        const double level = 10.0 * std::log10(p / total + 1e-30);
        if (m == 0 || level < -80.0) row.push_back("null");
        else row.push_back(fmt::format("[{}, {}]", db(level), sig(6.9078 / std::exp(rate / m))));
      }
      s += (l ? ", " : "") + list(row, [](const std::string& x) { return x; });
    }
    s += "]";
  }
  return s + "\n  }\n}\n";
}

// ---------------------------------------------------------------------------------------------
// [SECTION] residual
// ---------------------------------------------------------------------------------------------

// The recording's strike at velocity v, linear in velocity through the two recorded layers: the
// share (dB) of the octaves 2-4, 4-8 and 8-16 kHz in its first 25 ms, and the mean power of those
// 25 ms against that from 0.05 to 0.5 s (dB).
struct RecordedStrike {
  std::array<double, 3> share_db;
  double level_db;
};

std::optional<RecordedStrike> recorded_strike(const Context& c, int key, double v) {
  const auto& [lo, hi] = c.m.notes[key];
  if (!lo.strike_db || !hi.strike_db || !lo.strike_level_db || !hi.strike_level_db) return std::nullopt;
  const double t = (v - c.m.velocities[0]) / (c.m.velocities[1] - c.m.velocities[0]);
  RecordedStrike out{{}, lerp(*lo.strike_level_db, *hi.strike_level_db, t)};
  for (std::size_t b = 0; b < out.share_db.size(); ++b)
    out.share_db[b] = lerp((*lo.strike_db)[b], (*hi.strike_db)[b], t);
  return out;
}

// The mean of e^(-2 r u) over u from 0 to t.
double mean_power(double r, double t) { return r * t > 1e-9 ? (1.0 - std::exp(-2.0 * r * t)) / (2.0 * r * t) : 1.0; }

// What the partials leave of the recording's high octaves in the strike: per octave, the share of
// the first 25 ms' energy that the residual adds so that the octave's share is the recording's.
// Zero where the partials carry it already.
std::array<double, 3> residual_share(const std::array<double, 3>& share_db, const std::vector<double>& freq,
                                     const std::vector<double>& level_db, const std::vector<double>& rate) {
  constexpr std::array<std::array<double, 2>, 3> kOctaves{{{2000, 4000}, {4000, 8000}, {8000, 16000}}};
  double total = 0;
  std::array<double, 3> band{}, s{};
  for (std::size_t i = 0; i < freq.size(); ++i) {
    if (level_db[i] < kFloorDb) continue;
    const double e = std::pow(10.0, level_db[i] / 10.0) * mean_power(rate[i], 0.025);
    total += e;
    for (std::size_t b = 0; b < kOctaves.size(); ++b)
      if (freq[i] >= kOctaves[b][0] && freq[i] < kOctaves[b][1]) band[b] += e;
  }
  double sum_s = 0, sum_band = 0;
  for (std::size_t b = 0; b < s.size(); ++b)
    s[b] = std::pow(10.0, share_db[b] / 10.0), sum_s += s[b], sum_band += band[b];
  // With R the residual's energy (all of it in these octaves), octave b holds s_b of partials + R.
  const double all = total + std::max((total * sum_s - sum_band) / (1.0 - sum_s), 0.0);
  std::array<double, 3> out{};
  for (std::size_t b = 0; b < out.size(); ++b) out[b] = std::max(s[b] - band[b] / std::max(all, 1e-300), 0.0);
  return out;
}

// The strike octave (0 to 2) a band centred at fc belongs to, -1 outside 2 to 16 kHz.
int octave_of(double fc) { return fc < 2000.0 || fc >= 16000.0 ? -1 : fc < 4000.0 ? 0 : fc < 8000.0 ? 1 : 2; }

// The mean power over the first 25 ms of a residual band's envelope against its peak: the rise
// from 30 dB under it until `when`, then the fall (dB/s) of its first 0.1 s.
double strike_mean(double when, double fall) {
  constexpr int kSteps = 250;
  double mean = 0;
  for (int j = 0; j < kSteps; ++j) {
    const double t = 0.025 * (j + 0.5) / kSteps;
    mean += std::pow(10.0, (t < when ? -30.0 * (1.0 - t / when) : fall * (t - when)) / 10.0) / kSteps;
  }
  return mean;
}

// The knock and strike noise of each band follow the spectrum of the hammer's contact pulse (a
// half sine as long as the contact), peaking after half the contact and dying away faster in the
// higher bands. From 2 to 16 kHz the recording's own strike sets the level instead: each octave
// carries what the partials leave of the recording's share there in the first 25 ms, spread over
// its bands by their width (the levels are for unit band gains: the note's own gains,
// hammer_noise among them, scale them as before).
std::string residual_text(const Context& c) {
  const std::vector<double> velocities{29, 40, 50, 61, 75, 91, 107, 124};
  std::vector<double> edges(25);
  for (int i = 0; i <= 24; ++i) edges[i] = round_to(40.0 * std::pow(500.0, i / 24.0), 1);
  std::string s = fmt::format(
      "{{\n  \"source\": \"Derived: band envelopes of the felt hammer's contact pulse (contact time from the hammer "
      "strike at each velocity), relative to the note's partials; from 2 to 16 kHz each octave at what the partials "
      "leave of the recording's share of it in the first 25 ms ({}).\",\n  \"band_edges_hz\": {},\n  \"velocities\": "
      "{},\n  \"notes\": {{",
      kRecording, list(edges, [](double e) { return num_text(e); }), numbers(velocities));
  std::array<double, 3> octave_width{};
  for (int b = 0; b < 24; ++b)
    if (const int o = octave_of(std::sqrt(edges[b] * edges[b + 1])); o >= 0)
      octave_width[static_cast<std::size_t>(o)] += edges[b + 1] - edges[b];
  const auto keys = c5_keys();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const int k = keys[i];
    std::vector<double> freq, losses;
    for (int n = 1; n <= 40; ++n) {
      freq.push_back(rule_freq(c.strings, k, n));
      losses.push_back(prompt_rate(c.prompts[k], c.m.velocities, n, freq.back(), 80.0));
    }
    const auto voiced_freq = partial_freqs(c, k, c5_count(c.strings, k));
    const auto voiced_db = voiced_levels(c, k, voiced_freq, velocities, false);
    s += fmt::format("{}\n    \"{}\": [", i ? "," : "", k + 21);
    for (std::size_t l = 0; l < velocities.size(); ++l) {
      double contact = 0;
      strike_db(c.strings, k, freq, losses, velocities[l], &contact);
      contact = std::max(contact, 2e-4);
      const double loud = 20.0 * std::log10(speed_of(velocities[l]) / speed_of(124.0));
      std::vector<double> rate(voiced_freq.size());
      for (std::size_t n = 0; n < voiced_freq.size(); ++n)
        rate[n] = prompt_rate(c.prompts[k], c.m.velocities, static_cast<int>(n + 1), voiced_freq[n], velocities[l]);
      const auto strike = recorded_strike(c, k, velocities[l]);
      const auto left =
          strike ? std::optional(residual_share(strike->share_db, voiced_freq, voiced_db[l], rate)) : std::nullopt;
      std::vector<std::string> row;
      for (int b = 0; b < 24; ++b) {
        const double fc = std::sqrt(edges[b] * edges[b + 1]);
        const double when = 0.5 * contact + 0.5 / fc;
        const double fall = -(150.0 + 0.08 * fc);
        const int octave = octave_of(fc);
        double peak;
        if (left && octave >= 0) {
          const double share = (*left)[static_cast<std::size_t>(octave)] * (edges[b + 1] - edges[b]) /
                               octave_width[static_cast<std::size_t>(octave)];
          // The band renders at 10^(peak/10) / 3 of the note's mean power over 0.05-0.5 s at its
          // peak; over its envelope in the first 25 ms it holds its share of the strike, which the
          // recording plays strike_level_db over that mean power.
          peak = share > 0 ? 10.0 * std::log10(3.0 * share / strike_mean(when, fall)) + strike->level_db : -1e300;
        } else {
          const double x = 2.0 * fc * contact;
          // The half sine's spectrum, its nulls smoothed over: flat, then falling 12 dB per octave.
          const double shape = 1.0 / (1.0 + x * x * x * x);
          peak = -18.0 + 0.5 * loud + 10.0 * std::log10(shape) - 4.0 * std::log2(fc / 200.0 + 1.0);
        }
        if (peak < -90.0) {
          row.push_back("null");
          continue;
        }
        row.push_back(fmt::format("[{}, {}, {}, {}]", db(peak), sig(when), sig(fall), sig(fall / 3.0)));
      }
      s += (l ? ", " : "") + list(row, [](const std::string& x) { return x; });
    }
    s += "]";
  }
  return s + "\n  }\n}\n";
}

// ---------------------------------------------------------------------------------------------
// [SECTION] main
// ---------------------------------------------------------------------------------------------

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: piano_tables <measurements.json> <output folder>\n");
    return 2;
  }
  const fs::path dir = argv[2];
  Context c;
  c.m = read_measurements(argv[1]);
  c.strings = strings_of(c.m);
  c.prompts = prompt_fits(c.m);
  c.ring_late = late_slopes(c);
  // Table levels are set so that middle C's second partial in the forte layer reads -1.19 dB.
  if (const auto& p = c.m.notes[39][1].partials; p.size() > 1 && p[1]) c.offset_db = p[1]->db + 1.19;

  const std::string voiced_from = fmt::format(
      "Measured: partial frequencies, levels and early decays of {} (tools/piano_measure, data/piano/"
      "measurements.json); other partials and the 35 and 91 layers from the felt hammer strike at each layer's "
      "speed; the after stage from two or three coupled strings",
      kRecording);

  std::vector<VoicedNote> c5;
  for (int k : c5_keys()) c5.push_back(voiced(c, k, c5_count(c.strings, k)));
  for (auto& n : c5)
    if (n.key + 21 == 60) plant_middle_c(n);
  plant_unmeasured(c5);
  write(dir, "voicing_c5.json",
        voicing_text(voiced_from + "; middle C's first three partials of the loudest layer are anchor values, and 116 "
                                   "unmeasured levels of the lowest keys stand at about -355 dB.",
                     c5));

  const auto top = top_notes(c);
  write(dir, "voicing_top.json", voicing_text(voiced_from + "; the strongest partials of the upper keys, every layer carried from the forte "
                                           "recording, as the two recordings change with velocity.",
                            top));
  write(dir, "voicing_top_b.json",
        voicing_text(voiced_from + "; as the top text, its levels voiced darker towards the top key.", top_b_notes(top)));

  std::vector<VoicedNote> every;
  for (int k = 0; k < 60; ++k) every.push_back(voiced(c, k, every_count(c.strings, k)));
  write(dir, "voicing_every_key.json", voicing_text(voiced_from + "; every key from A0.", every));

  write(dir, "touch.json", touch_text(c));

  write(dir, "regulation_strike.json",
        regulation_text(fmt::format("Measured and derived: the early decay of the first three partials of {} against "
                                    "the after stage of the coupled strings, as a strike setting in dB, scaled to span "
                                    "-5.8 to 24 dB; middle C's row is an anchor value.",
                                    kRecording),
                        {35, 50, 62, 74, 86, 98, 112}, strike_rows(c)));
  write(dir, "regulation_built_in.json",
        regulation_text(fmt::format("Measured: each key's level in {} against the trend of its neighbours.", kRecording),
                        {20, 35, 50, 62, 74, 86, 98, 110, 124}, regulation_rows(c)));
  write(dir, "regulation_top_level.json",
        regulation_text("Derived: the model's own fall of the keys from MIDI 79 up given back, the tone-match level "
                        "carrying the recording's level there; 0 below MIDI 79.",
                        {35, 62, 86, 112}, top_level_rows()));

  // Tone match: the c5 notes' curves, their levels against the mean of all keys at each layer. The
  // model holds every key's energy equal, so the level carries the recording's own balance.
  std::vector<int> keys;
  std::vector<std::vector<std::vector<double>>> curves;
  std::vector<std::vector<double>> level;
  std::vector<double> layer_mean(kVoicingVelocities.size(), 0.0);
  std::vector<std::vector<double>> total(c5.size());
  for (std::size_t i = 0; i < c5.size(); ++i) {
    keys.push_back(c5[i].key);
    curves.emplace_back();
    for (std::size_t l = 0; l < kVoicingVelocities.size(); ++l) {
      curves.back().push_back(tone_curve(c, c5[i], l));
      double e = 0;
      for (const auto& p : c5[i].layers[l])
        if (p.amp && *p.amp > -300) e += std::pow(10.0, *p.amp / 10.0);
      total[i].push_back(10.0 * std::log10(e + 1e-30));
      layer_mean[l] += total[i].back() / static_cast<double>(c5.size());
    }
  }
  // A layer softer than the softest recording is that recording carried down by the strike
  // spectrum, whose contact-pulse nulls the top keys' few partials fall on or miss from key to key
  // (MIDI 96 fell 24 dB from the 61 layer, MIDI 99 rose 6). Its balance is the nearest recorded
  // layer's, changed by the register's trend of that carrying rather than each key's own.
  std::size_t mezzo = 0;  // the layer nearest the softest recording
  for (std::size_t l = 1; l < kVoicingVelocities.size(); ++l)
    if (std::abs(kVoicingVelocities[l] - c.m.velocities[0]) < std::abs(kVoicingVelocities[mezzo] - c.m.velocities[0]))
      mezzo = l;
  for (std::size_t l = 0; l < mezzo; ++l) {
    std::vector<double> carried(c5.size());
    for (std::size_t i = 0; i < c5.size(); ++i) carried[i] = total[i][l] - total[i][mezzo];
    const auto line = trend(carried);
    layer_mean[l] = 0;
    for (std::size_t i = 0; i < c5.size(); ++i) {
      total[i][l] = total[i][mezzo] + line[i];
      layer_mean[l] += total[i][l] / static_cast<double>(c5.size());
    }
  }
  for (std::size_t i = 0; i < c5.size(); ++i) {
    level.emplace_back();
    for (std::size_t l = 0; l < kVoicingVelocities.size(); ++l)
      level.back().push_back(std::clamp(total[i][l] - layer_mean[l], -12.0, 12.0));
  }
  write(dir, "tone_match_c5.json",
        tone_text(fmt::format("Measured and derived: the voicing's levels of {} against the felt hammer strike's "
                              "spectrum, over frequency ratios; the level against the mean of the measured keys.",
                              kRecording),
                  keys, curves, &level));
  // The even tone: the note model lays it over levels that are already measured, so it holds what
  // takes each key to the register's trend of those curves (a 7-key median, then a 3-key mean over
  // the measured keys), not the curves again; linear between the measured keys.
  std::vector<std::vector<std::vector<double>>> toward(curves.size());
  for (auto& t : toward) t.assign(kVoicingVelocities.size(), std::vector<double>(kRatios.size()));
  for (std::size_t l = 0; l < kVoicingVelocities.size(); ++l)
    for (std::size_t r = 0; r < kRatios.size(); ++r) {
      std::vector<double> across(curves.size());
      for (std::size_t i = 0; i < curves.size(); ++i) across[i] = curves[i][l][r];
      const auto line = trend(across);
      for (std::size_t i = 0; i < curves.size(); ++i) toward[i][l][r] = line[i] - across[i];
    }
  std::vector<int> all_keys;
  std::vector<std::vector<std::vector<double>>> even;
  for (int k = 0; k < kKeys; ++k) {
    all_keys.push_back(k);
    std::size_t hi = 0;
    while (hi < keys.size() && keys[hi] < k) ++hi;
    const std::size_t lo = hi == 0 ? 0 : hi - 1;
    hi = std::min(hi, keys.size() - 1);
    const double t = keys[hi] == keys[lo] ? 0.0 : std::clamp(double(k - keys[lo]) / (keys[hi] - keys[lo]), 0.0, 1.0);
    even.emplace_back();
    for (std::size_t l = 0; l < kVoicingVelocities.size(); ++l) {
      std::vector<double> row(kRatios.size());
      for (std::size_t r = 0; r < kRatios.size(); ++r) row[r] = lerp(toward[lo][l][r], toward[hi][l][r], t);
      even.back().push_back(std::move(row));
    }
  }
  write(dir, "tone_match_even.json",
        tone_text("Derived: what takes the tone match curve of each measured key to the register's trend of them, "
                  "interpolated to every key.",
                  all_keys, even,
                  nullptr));

  const auto& late = c.ring_late;
  const std::string ring_from =
      "Derived: late slopes of the slowest out-of-phase motion of the coupled strings, from the early decays "
      "measured in " +
      std::string(kRecording) + ", scaled to span -64.618 to -0.341 dB/s, the 232 highest partials of each layer "
      "left out; the aftersound level from how long each key rings late, 10 dB at A0 to 0 at the top key";
  write(dir, "ring_grands.json", ring_text(ring_from + ".", late, after_levels(c, 1.0)));
  write(dir, "ring_grands_b.json",
        ring_text(ring_from + "; the aftersound of a second instrument, its strings detuned further.", late,
                  after_levels(c, 1.6)));
  write(dir, "ring_tone.json", ring_tone_text(c));
  write(dir, "ping_c5.json", ping_text(c));
  write(dir, "residual_c5.json", residual_text(c));
  return 0;
}
