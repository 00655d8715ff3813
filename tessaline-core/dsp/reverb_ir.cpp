/*
 * Turns a ReverbSpec into impulse responses and keeps recent ones in memory. irs searches a small
 * list and, on a miss, asks cached_irs outside the lock and stores the answer. synthesise_irs
 * works without that list: a character found in the table goes to named_room, which derives decay
 * times, geometry, early reflections and tail in that order because later steps read earlier
 * results; other characters get two runs of the generic spec.ir. The sound for a given seed
 * depends on the order of random draws, so reordering those loops changes it.
 */
#include "tessaline-core/dsp/reverb_ir.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <numbers>
#include <utility>

#include "tessaline-core/dsp/reverb_cache.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline-core/util/pi.hpp"

namespace tessaline_core::dsp {

namespace {

// By character: kReverbRooms[n - 1] belongs to kReverbTypeRows[n - 1].
constexpr std::array<ReverbRoom, kReverbTypeCount> kReverbRooms{{
    {1.4, 1.1, 1, 0.9, 0.7, 0.5, 0.9, 120, 1, false, false},       // 1 Ambience
    {1.3, 1, 0.8, 0.95, 0.75, 0.25, 1, 110, 1, false, false},      // 2 Practice Room
    {1.5, 1.1, 0.8, 0.95, 0.7, 0.4, 1, 100, 1, false, false},      // 3 Small Room
    {1.6, 1.2, 0.75, 1, 0.55, 0.5, 1, 90, 1, false, false},        // 4 Living Room
    {1.5, 1.1, 0.9, 1, 0.85, 0.6, 1.1, 90, 1, false, false},       // 5 Wood Room
    {1.5, 1.2, 0.8, 0.85, 0.7, 0.6, 0.8, 100, 1, false, false},    // 6 Studio
    {1.6, 1.2, 0.9, 0.95, 0.8, 0.55, 1, 90, 1, false, false},      // 7 Live Room
    {1.7, 1.1, 0.8, 1.05, 0.65, 0.5, 1.1, 85, 1, false, false},    // 8 Salon
    {1.6, 1.3, 0.45, 0.95, 0.55, 0.6, 0.9, 100, 1, false, false},  // 9 Jazz Club
    {1.8, 1.1, 0.9, 1.05, 0.75, 0.5, 1.1, 85, 1, false, false},    // 10 Chamber
    {1.5, 1.3, 0.7, 1, 0.75, 0.6, 1, 85, 1, false, false},         // 11 Scoring Stage
    {2, 1.1, 0.9, 1.1, 0.75, 0.5, 1.2, 80, 1, false, false},       // 12 Chamber Hall
    {1.7, 1.4, 1.1, 1, 0.65, 0.6, 1.3, 85, 1, false, false},       // 13 Opera House
    {2.4, 1, 0.9, 1.15, 0.78, 0.45, 1.4, 75, 1, false, false},     // 14 Shoebox Hall
    {2, 1.2, 0.85, 1.15, 0.75, 0.5, 1.4, 75, 1, false, false},     // 15 Concert Hall
    {1.4, 1.3, 0.7, 1.05, 0.8, 0.6, 1.1, 85, 1, false, false},     // 16 Modern Hall
    {2, 1.2, 0.9, 1.1, 0.9, 0.45, 1.3, 80, 1, false, false},       // 17 Bright Hall
    {2, 1.3, 0.85, 1.25, 0.6, 0.6, 1.5, 70, 1, false, false},      // 18 Dark Hall
    {2.1, 1.3, 0.9, 1.2, 0.72, 0.5, 1.6, 70, 1, false, false},     // 19 Large Hall
    {2.2, 0.9, 1.1, 1.15, 0.85, 0.3, 1.5, 80, 1, false, false},    // 20 Chapel
    {2.5, 1, 1.1, 1.2, 0.85, 0.3, 1.8, 75, 1, false, false},       // 21 Church
    {3, 1.1, 1.3, 1.3, 0.8, 0.3, 2.2, 70, 1, false, false},        // 22 Cathedral
    {1, 1, 1, 1.25, 0.8, 0, 1, 110, 1, true, false},               // 23 Plate
    {1, 1, 1, 1.15, 0.6, 0, 1, 110, 1, true, false},               // 24 Dark Plate
    {1.5, 1, 0.4, 0.95, 0.85, 0.15, 1.3, 85, 1, false, false},     // 25 School Gym
    {1.6, 1, 0.2, 1, 0.55, 0.6, 1.2, 90, 1, false, false},         // 26 Banquet Hall
    {1.3, 1, 0.25, 1, 0.6, 0.3, 0.6, 100, 40, false, true},        // 27 Stadium
    {2.2, 1.4, 0.8, 1.3, 0.6, 0.8, 2.2, 65, 8, false, false},      // 28 Cavern
}};

// Correlation between the two microphones' tails, by band: nearly alike in the bass, nearly
// independent at the top. late_tail takes sqrt(1 - c * c), so values must stay within -1 to 1.
constexpr std::array<double, kReverbBands> kRoomCoherence{0.95, 0.85, 0.6, 0.35, 0.15, 0.08, 0.05, 0.05, 0.05};
constexpr std::array<double, kReverbBands> kPlateCoherence{0.6, 0.45, 0.3, 0.2, 0.1, 0.05, 0.05, 0.05, 0.05};
// Air absorption per metre, by band.
constexpr std::array<double, kReverbBands> kAirPerMetre{0.00002, 0.0001,  0.0003, 0.0006, 0.00107,
                                                        0.00227, 0.00677, 0.024,  0.069};
constexpr std::array<double, kReverbBands> kTrebleExponent{0, 0, 0, 0, 0, 0.5, 1, 1.6, 2.2};

constexpr double kSpeedOfSound = 343.0;
constexpr double kLn1000 = 6.9078;  // a 60 dB fall in amplitude
constexpr double kMaxSeconds = 14.0;
constexpr std::size_t kCacheSize = 6;
constexpr std::size_t kDecayAnchor = 256;

// XORed into the caller's seed so that the generic channels, the scatter and the two sources'
// tails draw different sequences from it. Changing a value changes the sound of existing seeds.
constexpr std::uint64_t kGenericLeftSeed = 0x200411;
constexpr std::uint64_t kGenericRightSeed = 0x200422;
constexpr std::uint64_t kScatterSeed = 0x9e3779b99beb7c15ULL;
constexpr std::uint64_t kTailSeedA = 0x9e3779b9055b7c15ULL;
constexpr std::uint64_t kTailSeedB = 0x9e3779b9055b6c15ULL;

struct Vec3 {
  double x, y, z;
};

std::vector<float> to_f32(const std::vector<double>& v) { return std::vector<float>(v.begin(), v.end()); }

std::size_t floor_index(double v) { return util::sat_cast<std::size_t>(std::floor(v)); }

// Adds v at index i of out when i (a signed position) lies inside it.
void add_at(std::vector<double>& out, std::int64_t i, double v) {
  if (i >= 0 && static_cast<std::uint64_t>(i) < out.size()) out[static_cast<std::size_t>(i)] += v;
}

// In place, from rest: the audio-cookbook high-pass, direct form I.
void high_pass(std::vector<double>& x, double f0, double fs) {
  // Q is 1/sqrt(2), so the response has no peak near the corner. f0 must stay below fs / 2;
  // named_room caps it at 0.45 fs.
  const double w0 = 2.0 * util::kPi * f0 / fs;
  const double cw = std::cos(w0);
  const double alpha = std::sin(w0) / (2.0 * (1.0 / std::numbers::sqrt2));
  const double a0 = 1.0 + alpha;
  const double b0 = (1.0 + cw) / 2.0 / a0;
  const double b1 = -(1.0 + cw) / a0;
  const double b2 = b0;
  const double a1 = -2.0 * cw / a0;
  const double a2 = (1.0 - alpha) / a0;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  // Input and output share the vector, so the old sample must reach y and x1 before s is
  // overwritten.
  for (double& s : x) {
    const double y = b0 * s + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = s;
    y2 = y1;
    y1 = y;
    s = y;
  }
}

// Room geometry and absorption (Sabine), the floor absorbing more than the rest; two sources and
// two cardioid microphones, aimed back toward the sources and 60 degrees outward.
struct RoomLayout {
  double volume, L, W, H;
  // Amplitude left after one bounce; its square is the share of energy kept. The ceiling counts as
  // wall.
  double beta_floor, beta_wall;
  double r_crit, dist, tau_d, early_window;
  std::array<Vec3, 2> sources, mics;
  std::array<double, 2> aim_y;
};

RoomLayout room_layout(const ReverbSpec& spec, const ReverbRoom& room, double rt_mid) {
  RoomLayout g;
  // Size acts exponentially: with a volume factor of 1, size 0 gives 30 cubic metres, 0.5 gives
  // 900 and 1 gives 27000. The cube root then scales the proportions so that L * W * H equals that
  // volume.
  g.volume = 30.0 * room.volume * std::pow(900.0, util::clamp(spec.size, 0.0, 1.0));
  const double volume = g.volume;
  const double scale = std::cbrt(volume / (room.length * room.width * room.height));
  g.L = room.length * scale;
  g.W = room.width * scale;
  g.H = room.height * scale;
  const double L = g.L, W = g.W, H = g.H;
  const double surface = 2.0 * (L * W + L * H + W * H);
  const double alpha = util::clamp(0.161 * volume / (rt_mid * surface), 0.03, 0.8);
  const double floor_abs = room.open ? 0.97 : util::nan_min(2.5 * alpha, 0.8);
  // Walls and ceiling absorb what the floor leaves of the total alpha * surface. The lower bound
  // covers a floor that already takes more than that total, as an open room's can.
  const double wall_abs = util::clamp((alpha * surface - L * W * floor_abs) / (surface - L * W), 0.02, 0.8);
  g.beta_floor = std::sqrt(1.0 - floor_abs);
  g.beta_wall = std::sqrt(1.0 - wall_abs);

  g.r_crit = 0.057 * std::sqrt(volume / rt_mid);
  // For 900 cubic metres and a 1 s decay, r_crit is 0.057 * 30 = 1.71 m. With the sources at 0.22
  // L, the upper limit keeps the microphones short of the far wall.
  g.dist = util::clamp(room.distance * g.r_crit, 1.0, 0.55 * L);
  g.tau_d = room.plate ? 0.002 : util::clamp(0.001 * std::sqrt(volume), 0.004, 0.2);
  g.early_window = util::nan_max(4.0 * g.tau_d, 0.06);

  const double xs = 0.22 * L;
  const double zs = util::nan_min(H - 0.3, 1.0);
  // Keeps a position margin metres off both side walls. The bounds are sorted because in a room
  // narrower than two margins W - margin would fall below margin.
  auto across = [&](double y, double margin) {
    return util::clamp(y, util::nan_min(W - margin, margin), util::nan_max(W - margin, margin));
  };
  g.sources = {Vec3{xs, across(W / 2 - 1, 0.3), zs}, Vec3{xs, across(W / 2 + 1, 0.3), zs}};
  const double xr = util::nan_min(xs + g.dist, L - 0.3);
  const double zr = util::nan_min(H - 0.2, 1.5);
  g.mics = {Vec3{xr, across(W / 2 - 0.15, 0.2), zr}, Vec3{xr, across(W / 2 + 0.15, 0.2), zr}};
  // The y parts of the microphones' axes, sin 60 degrees to either side; early_reflections
  // supplies the matching x part, -0.5.
  g.aim_y = {-0.866, 0.866};
  return g;
}

// One reflection's specular pulse: a Gaussian that widens with the order and with darkness,
// centred on sample `mu`.
void add_specular(std::vector<double>& out, double mu, int order, double bright, double fs, double specular) {
  const double centre = std::round(mu);
  const std::int64_t c = util::sat_cast<std::int64_t>(centre);
  // Width in samples: order 1 at bright 0.5 and 48 kHz gives 5e-5 * 48000 = 2.4, so the loops
  // reach 11 samples either way. Order is at least 1 and bright at most 1, so sigma stays above
  // zero.
  const double sigma = (3e-5 * order + 2e-5) * (1.5 - bright) * fs;
  const std::int64_t h = util::sat_cast<std::int64_t>(std::ceil(4.0 * sigma));
  double sum = 0.0;
  for (std::int64_t o = -(h + 1); o <= h + 1; ++o) {
    const double x = centre + static_cast<double>(o) - mu;
    sum += std::exp(-0.5 * (x * x) / (sigma * sigma));
  }
  // Dividing by the sum makes the pulse add up to specular whatever its width or fractional
  // position. Samples that add_at drops still count in the sum, so a pulse cut by an edge is not
  // boosted.
  sum = util::nan_max(sum, 1e-12);
  for (std::int64_t o = -(h + 1); o <= h + 1; ++o) {
    const double x = centre + static_cast<double>(o) - mu;
    add_at(out, c + o, std::exp(-0.5 * (x * x) / (sigma * sigma)) / sum * specular);
  }
}

// One reflection's scattered part: noise low-passed by `q`, decaying behind the pulse at `c`.
void add_scatter(std::vector<double>& out, util::SplitMix64& rng, std::int64_t c, int order, double amp,
                 const ReverbSpec& spec, const ReverbRoom& room, double q, double fs) {
  // Decay in samples, longer for higher orders and bigger rooms: order 1 at size 0.4 and 48 kHz
  // gives 0.0035 * 48000 = 168. The burst stops after five of these, about 840 samples.
  const double tau = (0.002 * order + 0.0015) * (0.6 + spec.size) * fs;
  const std::size_t m = floor_index(5.0 * tau);
  double env_sum = 0.0;
  for (std::size_t jj = 0; jj < m; ++jj) env_sum += std::exp(-static_cast<double>(jj) / tau);
  env_sum = util::nan_max(env_sum, 1e-12);
  const double gain = amp * std::sqrt(room.scatter / (env_sum * (1.0 - q) * (1.0 - q)));
  double v = 0.0;
  for (std::size_t jj = 0; jj < m; ++jj) {
    // Draws once per step even when add_at discards the sample, so the noise of later reflections
    // does not depend on the buffer's length.
    v = v * q + rng.gauss() * (1.0 - q);
    add_at(out, c + static_cast<std::int64_t>(jj), v * std::exp(-static_cast<double>(jj) / tau) * gain);
  }
}

// Besides the signals, this carries what later steps need: earliest places the start of the tail,
// and energy lets level_early scale the passes. With no reflection, earliest stays infinite and
// energy zero.
struct EarlyReflections {
  std::array<std::vector<double>, 4> passes;  // in response order
  double earliest = std::numeric_limits<double>::infinity();
  std::array<double, 4> energy{};
};

// Early reflections (image sources up to the third order), one pass per source and microphone
// in response order. A plate has none.
EarlyReflections early_reflections(const ReverbSpec& spec, const ReverbRoom& room, const RoomLayout& g, double bright,
                                   double fs, std::uint64_t seed) {
  EarlyReflections er;
  if (room.plate) return er;
  const std::size_t early_len = floor_index((g.early_window + spec.predelay + 0.03) * fs) + 2;
  // The scatter noise's one-pole low-pass, its corner at (brightness + 0.5) x 5 kHz.
  const double q = std::exp(-(spec.brightness + 0.5) * (10000.0 * util::kPi) / fs);
  for (std::size_t si = 0; si < 2; ++si) {
    for (std::size_t mi = 0; mi < 2; ++mi) {
      const std::size_t pass = 2 * si + mi;
      std::vector<double>& out = er.passes[pass];
      out.assign(early_len, 0.0);
      // The last term is 0, 1, 256 or 257, so each pass has its own noise, whatever the others
      // drew.
      util::SplitMix64 rng((seed ^ kScatterSeed) ^ (mi + 256 * si));
      const Vec3 s = g.sources[si];
      const Vec3 r = g.mics[mi];
      for (int i = -2; i <= 2; ++i)
        for (int j = -2; j <= 2; ++j)
          for (int k = -1; k <= 1; ++k)
            for (int px = 0; px <= 1; ++px)
              for (int py = 0; py <= 1; ++py)
                for (int pz = 0; pz <= 1; ++pz) {
                  // Bounces on the way from this image: i, j and k repeat the room along x, y and
                  // z, while px, py and pz mirror the source. So i = 0, px = 1 is one bounce off
                  // the wall at x = 0, and k = 0, pz = 1 is one off the floor. Ceiling bounces are
                  // the |k| in n_wall, which is why an open room keeps only k = 0.
                  const int n_floor = std::abs(k - pz);
                  const int n_wall = std::abs(i) + std::abs(i - px) + std::abs(j) + std::abs(j - py) + std::abs(k);
                  const int order = n_floor + n_wall;
                  if (order < 1 || order > 3) continue;  // the direct sound is not part of it
                  if (room.open && k != 0) continue;
                  const double dx = (1 - 2 * px) * s.x + 2 * i * g.L - r.x;
                  const double dy = (1 - 2 * py) * s.y + 2 * j * g.W - r.y;
                  const double dz = (1 - 2 * pz) * s.z + 2 * k * g.H - r.z;
                  const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
                  // Delay behind the direct sound, which is time zero before pre-delay. The 0.4 ms
                  // minimum keeps a reflection from landing on or ahead of it.
                  const double t = util::nan_max((d - g.dist) / kSpeedOfSound, 0.0004);
                  if (t > g.early_window) continue;
                  // Cardioid gain for the image's direction, one beta per bounce, then the
                  // 1/distance fall relative to g.dist, so that direct sound on axis at g.dist
                  // would have amplitude 1.
                  const double amp = (0.5 + 0.5 * (-0.5 * dx + g.aim_y[mi] * dy) / d) *
                                     std::pow(g.beta_floor, n_floor) * std::pow(g.beta_wall, n_wall) * g.dist / d;
                  er.earliest = util::nan_min(er.earliest, t);
                  er.energy[pass] += amp * amp;
                  const double mu = (t + spec.predelay) * fs;
                  add_specular(out, mu, order, bright, fs, amp * std::sqrt(1.0 - room.scatter));
                  if (room.scatter > 0.0) {
                    add_scatter(out, rng, util::sat_cast<std::int64_t>(std::round(mu)), order, amp, spec, room, q, fs);
                  }
                }
    }
  }
  return er;
}

// Early level: the reflections carry the energy the tail would have had over the diffusion time.
void level_early(EarlyReflections& er, const ReverbRoom& room, const RoomLayout& g, double tail_gain, double rt_mid,
                 double fs) {
  const double mean_energy = (er.energy[0] + er.energy[1] + er.energy[2] + er.energy[3]) / 4.0;
  if (room.plate || !(mean_energy > 0.0)) return;
  const double ramp = fs * g.tau_d;
  const std::size_t m = floor_index(ramp);
  double p = 0.0;
  for (std::size_t j = 0; j < m; ++j) {
    const double jd = static_cast<double>(j);
    // late_tail rises as jd / ramp, so one minus its square is the share of tail energy missing at
    // this sample. The sum is what the rise withholds, and the reflections are scaled to supply
    // it, less so for a larger room.distance.
    p += (1.0 - (jd / ramp) * (jd / ramp)) * (tail_gain * tail_gain) * std::exp(-2.0 * kLn1000 * jd / (rt_mid * fs));
  }
  const double level = std::sqrt(p / (room.distance * room.distance) / mean_energy);
  for (auto& e : er.passes)
    for (double& v : e) v *= level;
}

// Late tail: per band, two noises mixed to the band's coherence, rising over the diffusion time
// and decaying at the band's reverberation time, into `out` from `tail_start` seconds.
void late_tail(std::array<std::vector<double>, 4>& out, const ReverbSpec& spec, const ReverbRoom& room,
               const RoomLayout& g, const std::array<double, kReverbBands>& rt, double tail_start, double tail_gain,
               double fs, std::uint64_t seed) {
  const std::size_t len = out[0].size();
  const auto& coherence = room.plate ? kPlateCoherence : kRoomCoherence;
  // A negative pre-delay (not reachable from the parameters) would start the tail before sample 0.
  const std::int64_t start_index = std::max<std::int64_t>(0, util::sat_cast<std::int64_t>(std::floor(tail_start * fs)));
  const std::int64_t total = static_cast<std::int64_t>(len);
  for (std::size_t pair = 0; pair < 2; ++pair) {
    // One stream per source, used by its bands in turn, so a band's noise depends on what the
    // bands before it drew.
    util::SplitMix64 rng(seed ^ (pair == 0 ? kTailSeedA : kTailSeedB));
    std::vector<double>& first = out[2 * pair];
    std::vector<double>& second = out[2 * pair + 1];
    for (std::size_t k = 0; k < kReverbBands; ++k) {
      // A plate's low bands arrive later.
      const std::int64_t delay =
          room.plate ? util::sat_cast<std::int64_t>(
                           std::floor(std::sqrt(1000.0 / kReverbBandHz[k]) * (spec.size + 0.5) * 0.004 * fs))
                     : 0;
      const std::int64_t s_k = start_index + delay;
      // A band runs 15% past its 60 dB time plus the rise, or to the end of the buffer. This limit
      // is what lets the inner loop index without a check. A band starting beyond the end is
      // skipped and draws nothing.
      const std::int64_t n_k =
          std::min(util::sat_cast<std::int64_t>(std::floor((1.15 * rt[k] + g.tau_d) * fs)), total - s_k);
      if (n_k <= 0) continue;
      const std::size_t n = static_cast<std::size_t>(n_k);
      const std::vector<double> a = band_noise(rng, n, fs, k);
      const std::vector<double> b = band_noise(rng, n, fs, k);
      const double c = coherence[k];
      // Gives the second signal the strength of the first and a correlation of c with it, provided
      // a and b are independent and equally strong: c = 0.6 gives c_rest = 0.8, and 0.36 + 0.64 =
      // 1.
      const double c_rest = std::sqrt(1.0 - c * c);
      const double rate = -kLn1000 / (rt[k] * fs);
      const double step = std::exp(rate);
      const double ramp = fs * g.tau_d;
      double decay = 1.0;
      for (std::size_t j = 0; j < n; ++j) {
        const double jd = static_cast<double>(j);
        // Re-anchored exactly every 256 samples so that the running product cannot drift.
        decay = j % kDecayAnchor == 0 ? std::exp(-kLn1000 * jd / (rt[k] * fs)) : decay * step;
        const double w = util::nan_min(jd / ramp, 1.0) * tail_gain * decay;
        const std::size_t at = static_cast<std::size_t>(s_k) + j;
        first[at] += a[j] * w;
        second[at] += w * (c * a[j] + c_rest * b[j]);
      }
    }
  }
}

// Fade the last twentieth out so that the cut is not heard.
void fade_end(std::array<std::vector<double>, 4>& out) {
  const std::size_t len = out[0].size();
  if (len < 20) return;
  // For 48000 samples this is 2400. The gain is 0 on the last sample (q = 0) and nears 1 where the
  // fade begins.
  const std::size_t fade = len / 20;
  for (auto& r : out)
    for (std::size_t q = 0; q < fade; ++q)
      r[len - 1 - q] *= 0.5 - 0.5 * std::cos(util::kPi * static_cast<double>(q) / static_cast<double>(fade));
}

// Unit mean energy per channel for one signal fed to both sources, as 32-bit samples.
IrFour normalised(const std::array<std::vector<double>, 4>& out) {
  const std::size_t len = out[0].size();
  double e1 = 0.0, e2 = 0.0;
  for (std::size_t j = 0; j < len; ++j) {
    const double l = out[0][j] + out[2][j];
    const double r = out[1][j] + out[3][j];
    e1 += l * l;
    e2 += r * r;
  }
  // One factor for all four responses keeps the balance between sources and microphones. The
  // minimum leaves silence at zero instead of dividing by zero.
  const double norm = 1.0 / util::nan_max(std::sqrt((e1 + e2) / 2.0), 1e-12);
  IrFour result;
  for (std::size_t i = 0; i < 4; ++i) {
    result.responses[i].resize(len);
    for (std::size_t j = 0; j < len; ++j) result.responses[i][j] = static_cast<float>(out[i][j] * norm);
  }
  return result;
}

IrFour named_room(const ReverbSpec& spec, const ReverbRoom& room, double fs, std::uint64_t seed) {
  const std::array<double, kReverbBands> rt = band_rt(room, spec.decay, spec.brightness);
  const double rt_mid = (rt[3] + rt[4]) / 2.0;
  const double bright = util::clamp(spec.brightness, 0.0, 1.0);
  const RoomLayout g = room_layout(spec, room, rt_mid);
  EarlyReflections early = early_reflections(spec, room, g, bright, fs, seed);

  // The tail begins halfway to the first reflection, or to tau_d if that is sooner or there is no
  // reflection.
  const double tail_start = spec.predelay + (room.plate ? 0.0 : 0.5 * util::nan_min(early.earliest, g.tau_d));
  const double rt_max = *std::max_element(rt.begin(), rt.end());
  const std::size_t len = floor_index(util::nan_min(1.15 * rt_max + g.tau_d + tail_start, kMaxSeconds) * fs) + 1;
  // A 60 dB decay over rt_mid sums to about rt_mid * fs / 13.8 in energy, so with unit-variance
  // noise the tail gets (dist / r_crit)^2 / 3 against a direct sound of 1. The third is a
  // cardioid's share of a diffuse field.
  const double tail_gain = std::sqrt((g.dist / g.r_crit) * (g.dist / g.r_crit) * 13.8 / 3.0 / (rt_mid * fs));
  level_early(early, room, g, tail_gain, rt_mid, fs);

  std::array<std::vector<double>, 4> out;
  for (auto& r : out) r.assign(len, 0.0);
  late_tail(out, spec, room, g, rt, tail_start, tail_gain, fs, seed);
  // Done before the reflections are added, so that only the tail is faded.
  fade_end(out);
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t n = std::min(early.passes[i].size(), len);
    for (std::size_t j = 0; j < n; ++j) out[i][j] += early.passes[i][j];
  }
  // Filtering removes energy, so it must come before normalised.
  const double corner = util::nan_min(room.low_cut / fs, 0.45) * fs;
  for (auto& r : out) high_pass(r, corner, fs);
  return normalised(out);
}

struct CacheKey {
  double decay, size, predelay, brightness;
  std::uint64_t character;
  double fs;
  std::uint64_t seed;

  // Compares bit patterns so that a NaN field matches itself rather than missing on every call;
  // 0.0 and -0.0 are different keys.
  bool operator==(const CacheKey& o) const {
    return util::same_bits(decay, o.decay) && util::same_bits(size, o.size) && util::same_bits(predelay, o.predelay) &&
           util::same_bits(brightness, o.brightness) && character == o.character && util::same_bits(fs, o.fs) &&
           seed == o.seed;
  }
};

struct Cache {
  std::mutex lock;
  // Touched only under lock. Hits do not reorder it, so the entry inserted first leaves first; a
  // caller's shared_ptr keeps an evicted result alive.
  std::deque<std::pair<CacheKey, std::shared_ptr<const Irs>>> entries;  // oldest first
};

Cache& cache() {
  static Cache c;
  return c;
}

}  // namespace

Irs synthesise_irs(const ReverbSpec& spec, double fs, std::uint64_t seed) {
  if (const ReverbRoom* room = reverb_room(spec.character)) return named_room(spec, *room, fs, seed);
  return IrPair{to_f32(spec.ir(fs, seed ^ kGenericLeftSeed)), to_f32(spec.ir(fs, seed ^ kGenericRightSeed))};
}

const ReverbRoom* reverb_room(std::uint64_t character) noexcept {
  // Character 0 must stop here, since character - 1 would wrap round. The pointer leads into a
  // constant table and stays valid for the whole run.
  if (character < 1 || character > kReverbTypeCount) return nullptr;
  return &kReverbRooms[character - 1];
}

std::array<double, kReverbBands> band_rt(const ReverbRoom& room, double decay, double brightness) {
  const double t = util::nan_max(decay, 0.05);
  // Brightness 0.5 applies the table's treble as it stands (p = 1), 1 cancels it and 0 squares it.
  // At 0.5, treble 0.7 shortens the 8 kHz band to 0.7^1.6, about 0.57.
  const double p = 2.0 * (1.0 - util::clamp(brightness, 0.0, 1.0));
  const double b = room.bass;
  const std::array<double, kReverbBands> bass{std::pow(b, 1.2), b, std::sqrt(b), 1, 1, 1, 1, 1, 1};
  std::array<double, kReverbBands> rt{};
  for (std::size_t k = 0; k < kReverbBands; ++k) {
    const double dry = t * bass[k] * std::pow(room.treble, kTrebleExponent[k] * p);
    // Decay rates add, so air limits long decays: at 16 kHz 343 * 0.069 / 13.8 is about 1.7, which
    // holds the band under 0.6 s however long dry is.
    rt[k] = room.plate ? dry : 1.0 / (1.0 / dry + kSpeedOfSound * kAirPerMetre[k] / 13.8);
  }
  return rt;
}

std::shared_ptr<const Irs> irs(const ReverbSpec& spec, double fs, std::uint64_t seed) {
  const CacheKey key{spec.decay, spec.size, spec.predelay, spec.brightness, spec.character, fs, seed};
  Cache& c = cache();
  {
    std::lock_guard lock(c.lock);
    for (const auto& [k, v] : c.entries)
      if (k == key) return v;
  }
  // Made outside the lock so that other threads can still search meanwhile. The list is not
  // searched again, so a key made by two threads at once is stored twice and the older copy is
  // found first.
  auto made = std::make_shared<const Irs>(cached_irs(spec, fs, seed));
  std::lock_guard lock(c.lock);
  if (c.entries.size() >= kCacheSize) c.entries.pop_front();
  c.entries.emplace_back(key, made);
  return made;
}

}  // namespace tessaline_core::dsp
