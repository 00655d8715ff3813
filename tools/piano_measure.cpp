// Measures rendered piano notes for data/piano/measurements.json (run by tools/piano_data).
//   piano_measure <seconds per slot> <mezzo-forte .wav> <forte .wav> <output .json>
// Each file holds keys 21..108 in turn, one per slot. Only the first 1.3 s after each onset is
// read: the samples' loops and release envelopes are programmed, not recorded, and every
// recorded stretch of the font lasts longer than that (its loops start at 1.44 s or later). The
// early rates are fitted over the first 0.9 s, as they always were. Per key and layer it writes the
// fundamental and inharmonicity fitted to the partials found, the note's level, its strike (the
// high octaves' share of the first 25 ms, and those 25 ms' level against the ring's), and for the
// first partials their frequency, peak level, early decay rate and late level (0.9-1.3 s against
// the peak: where the recorded partial has got to, whether it fell straight or settled).
#include <fftw3.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tessaline-core/audio/audio_file.hpp"
#include "tessaline-core/util/number_text.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tools/rounding.hpp"

namespace {

using piano_tools::round_sig;
using piano_tools::round_to;
using tessaline_core::util::num_text;
using tessaline_core::util::sat_cast;

constexpr double kPi = 3.141592653589793;
constexpr std::size_t kPartials = 16;
constexpr double kRead = 1.3;               // seconds read after the onset
constexpr double kEarly = 0.9;              // seconds the early rate is fitted over
constexpr double kLateFrom = 0.9;           // the stretch the late level is the mean of
constexpr double kDbPerNeper = 8.685889638065035;

struct Found {
  double freq = 0, db = 0, rate = 0, late_db = 0;
};

// Octave bands of the strike's high share, Hz, and the stretch after the onset they are read over.
constexpr std::array<std::array<double, 2>, 3> kStrikeBands{{{2000, 4000}, {4000, 8000}, {8000, 16000}}};
constexpr double kStrikeSeconds = 0.025;

struct NoteMeasure {
  double f0 = 0, b = 0, level_db = 0;
  std::array<double, 3> strike_db{};  // each band's share of the strike's energy, dB
  double strike_level_db = 0;         // the strike's mean power against the ring's (0.05-0.5 s), dB
  std::vector<std::optional<Found>> partials;
};

// The spectrum of a real signal: in.size() / 2 + 1 bins.
std::vector<std::complex<double>> real_spectrum(std::vector<double>& in) {
  std::vector<std::complex<double>> out(in.size() / 2 + 1);
  fftw_plan p = fftw_plan_dft_r2c_1d(static_cast<int>(in.size()), in.data(),
                                     reinterpret_cast<fftw_complex*>(out.data()), FFTW_ESTIMATE);
  fftw_execute(p);
  fftw_destroy_plan(p);
  return out;
}

// The share (dB) of each strike band in the energy of x's first kStrikeSeconds.
std::array<double, 3> strike_shares(const std::vector<double>& x, double rate) {
  const std::size_t n = std::min(x.size(), sat_cast<std::size_t>(kStrikeSeconds * rate));
  const std::size_t size = 4096;
  std::vector<double> in(size, 0.0);
  std::copy(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n), in.begin());
  const std::vector<std::complex<double>> out = real_spectrum(in);
  double total = 0;
  std::array<double, 3> band{};
  for (std::size_t i = 1; i < out.size(); ++i) {
    const double e = std::norm(out[i]), f = static_cast<double>(i) * rate / static_cast<double>(size);
    total += e;
    for (std::size_t b = 0; b < band.size(); ++b)
      if (f >= kStrikeBands[b][0] && f < kStrikeBands[b][1]) band[b] += e;
  }
  std::array<double, 3> db{};
  for (std::size_t b = 0; b < band.size(); ++b) db[b] = 10.0 * std::log10((band[b] + 1e-30) / (total + 1e-30));
  return db;
}

// The mean power (dB) of x from `from` to `to` seconds.
double mean_power_db(const std::vector<double>& x, double from, double to, double rate) {
  const std::size_t a = std::min(x.size(), sat_cast<std::size_t>(from * rate));
  const std::size_t b = std::min(x.size(), sat_cast<std::size_t>(to * rate));
  double e = 0;
  for (std::size_t i = a; i < b; ++i) e += x[i] * x[i];
  return 10.0 * std::log10(e / static_cast<double>(std::max<std::size_t>(b - a, 1)) + 1e-30);
}

// The magnitude spectrum (dB) of a Hann-windowed stretch, zero-padded to `size` points.
std::vector<double> spectrum_db(const std::vector<double>& x, std::size_t size) {
  std::vector<double> in(size, 0.0);
  const std::size_t n = std::min(x.size(), size);
  for (std::size_t i = 0; i < n; ++i) in[i] = x[i] * (0.5 - 0.5 * std::cos(2 * kPi * static_cast<double>(i) / static_cast<double>(n)));
  const std::vector<std::complex<double>> out = real_spectrum(in);
  std::vector<double> db(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) db[i] = 20.0 * std::log10(std::abs(out[i]) + 1e-30);
  return db;
}

// Amplitude of frequency f in x[start .. start + len) under a Hann window.
double amplitude_at(const std::vector<double>& x, std::size_t start, std::size_t len, double f, double rate) {
  std::complex<double> acc = 0.0;
  double wsum = 0.0;
  const std::complex<double> step = std::polar(1.0, -2 * kPi * f / rate);
  std::complex<double> rot = 1.0;
  for (std::size_t i = 0; i < len && start + i < x.size(); ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * kPi * (static_cast<double>(i) + 0.5) / static_cast<double>(len));
    acc += w * x[start + i] * rot;
    wsum += w;
    rot *= step;
    if ((i & 255) == 255) rot /= std::abs(rot);
  }
  return wsum > 0 ? 2.0 * std::abs(acc) / wsum : 0.0;
}

// f0 and B of f_n = n f0 sqrt(1 + B n^2) fitted to the partials found: (f_n / n)^2 is linear in n^2.
void fit_string(const std::vector<std::pair<double, double>>& nf, double& f0, double& b) {
  if (nf.empty()) return;
  if (nf.size() == 1) {
    f0 = nf[0].second / nf[0].first;
    b = 0;
    return;
  }
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const auto& [n, f] : nf) {
    const double x = n * n, y = (f / n) * (f / n);
    sx += x, sy += y, sxx += x * x, sxy += x * y;
  }
  const double m = static_cast<double>(nf.size());
  const double slope = (m * sxy - sx * sy) / (m * sxx - sx * sx);
  const double icpt = (sy - slope * sx) / m;
  if (icpt > 0) {
    f0 = std::sqrt(icpt);
    b = std::max(slope / icpt, 0.0);
  }
}

NoteMeasure measure(const std::vector<double>& mono, double rate, std::size_t slot_start, int key) {
  NoteMeasure out;
  // Onset: the first sample above a tenth of the note's early peak.
  const std::size_t search = sat_cast<std::size_t>(0.2 * rate);
  double peak = 0;
  for (std::size_t i = slot_start; i < std::min(mono.size(), slot_start + search); ++i) peak = std::max(peak, std::fabs(mono[i]));
  std::size_t onset = slot_start;
  while (onset < mono.size() && std::fabs(mono[onset]) < 0.1 * peak) ++onset;
  const std::size_t len = sat_cast<std::size_t>(kRead * rate);
  std::vector<double> x(mono.begin() + static_cast<std::ptrdiff_t>(std::min(onset, mono.size())),
                        mono.begin() + static_cast<std::ptrdiff_t>(std::min(onset + len, mono.size())));
  double energy = 0;
  const std::size_t early = std::min(x.size(), sat_cast<std::size_t>(0.5 * rate));
  for (std::size_t i = 0; i < early; ++i) energy += x[i] * x[i];
  out.level_db = 10.0 * std::log10(energy / static_cast<double>(std::max<std::size_t>(early, 1)) + 1e-30);
  out.strike_db = strike_shares(x, rate);
  out.strike_level_db = mean_power_db(x, 0.0, kStrikeSeconds, rate) - mean_power_db(x, 0.05, 0.5, rate);

  const double nominal = 440.0 * std::pow(2.0, (key - 69) / 12.0);
  const std::size_t fft = 1 << 17;
  const std::vector<double> db = spectrum_db(std::vector<double>(x.begin() + static_cast<std::ptrdiff_t>(std::min(x.size(), sat_cast<std::size_t>(0.02 * rate))), x.begin() + static_cast<std::ptrdiff_t>(std::min(x.size(), sat_cast<std::size_t>(0.6 * rate)))), fft);
  const double bin_hz = rate / static_cast<double>(fft);
  double f0 = nominal, b = 0;
  std::vector<std::pair<double, double>> found;
  const std::size_t frame = std::max<std::size_t>(2048, sat_cast<std::size_t>(std::ceil(4.0 * rate / nominal)));
  const std::size_t hop = frame / 4;
  const std::size_t early_len = std::min(x.size(), sat_cast<std::size_t>(kEarly * rate));
  for (std::size_t n = 1; n <= kPartials; ++n) {
    const double nn = static_cast<double>(n);
    const double predicted = nn * f0 * std::sqrt(1 + b * nn * nn);
    if (predicted > 0.45 * rate) {
      out.partials.emplace_back();
      continue;
    }
    const double radius = 0.3 * nominal;
    const std::size_t lo = sat_cast<std::size_t>((predicted - radius) / bin_hz);
    const std::size_t hi = std::min(db.size() - 2, sat_cast<std::size_t>((predicted + radius) / bin_hz));
    std::size_t best = lo;
    for (std::size_t i = lo; i <= hi; ++i)
      if (db[i] > db[best]) best = i;
    std::vector<double> around(db.begin() + static_cast<std::ptrdiff_t>(lo), db.begin() + static_cast<std::ptrdiff_t>(hi + 1));
    std::nth_element(around.begin(), around.begin() + static_cast<std::ptrdiff_t>(around.size() / 2), around.end());
    const double floor_db = around[around.size() / 2];
    if (best == 0 || db[best] - floor_db < 12.0) {
      out.partials.emplace_back();
      continue;
    }
    // Parabolic refinement of the peak bin.
    const double a = db[best - 1], c = db[best], d = db[best + 1];
    const double shift = (a - d) / (2.0 * (a - 2 * c + d));
    const double freq = (static_cast<double>(best) + (std::isfinite(shift) ? shift : 0.0)) * bin_hz;
    // Level per frame at that frequency, and the early decay after the attack.
    struct Frame {
      double t, l;
      bool fitted;  // within the first kEarly seconds
    };
    std::vector<Frame> track;
    for (std::size_t s = 0; s + frame <= x.size(); s += hop) {
      const double amp = amplitude_at(x, s, frame, freq, rate);
      track.push_back({(static_cast<double>(s) + 0.5 * static_cast<double>(frame)) / rate,
                       20 * std::log10(amp + 1e-30), s + frame <= early_len});
    }
    double top = -1e300;
    for (const auto& [t, l, fitted] : track)
      if (fitted) top = std::max(top, l);
    double st = 0, sl = 0, stt = 0, stl = 0, m = 0, late = 0, late_m = 0;
    for (const auto& [t, l, fitted] : track) {
      if (t >= kLateFrom) late += std::max(l, -160.0), late_m += 1;
      if (!fitted || t < 0.1 || l < top - 40 || l < -110) continue;
      st += t, sl += l, stt += t * t, stl += t * l, m += 1;
    }
    if (m < 3) {
      out.partials.emplace_back();
      continue;
    }
    const double slope = (m * stl - st * sl) / (m * stt - st * st);
    out.partials.push_back(Found{freq, top, std::max(-slope / kDbPerNeper, 0.01), late_m > 0 ? late / late_m - top : -160.0});
    found.emplace_back(nn, freq);
    fit_string(found, f0, b);
  }
  out.f0 = f0;
  out.b = b;
  return out;
}

std::vector<double> mono_of(const char* path, double& rate) {
  auto audio = tessaline_core::audio::read_audio_file(path);
  if (!audio) {
    std::fprintf(stderr, "piano_measure: %s\n", audio.error().c_str());
    std::exit(1);
  }
  rate = audio->rate;
  std::vector<double> mono(audio->left.size());
  for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = 0.5 * (double(audio->left[i]) + double(audio->right[i]));
  return mono;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: piano_measure <seconds per slot> <mezzo-forte .wav> <forte .wav> <output .json>\n");
    return 2;
  }
  const double slot = std::atof(argv[1]);
  const int velocities[] = {63, 127};
  std::vector<std::vector<NoteMeasure>> layers;
  double rate = 0;
  for (int l = 0; l < 2; ++l) {
    const auto mono = mono_of(argv[2 + l], rate);
    std::vector<NoteMeasure> notes;
    for (int key = 21; key <= 108; ++key)
      notes.push_back(measure(mono, rate, sat_cast<std::size_t>(std::round((key - 21) * slot * rate)), key));
    layers.push_back(std::move(notes));
  }
  std::string s = "{\n  \"source\": \"Measured by tools/piano_measure from FluidSynth renders (reverb and chorus off) of "
                  "the grand piano of Debian's musescore-general-soundfont (Public Domain samples): the first 1.3 s of "
                  "each key at MIDI velocities 63 (mezzo-forte samples) and 127 (forte samples). Per partial: "
                  "frequency Hz, peak level dBFS, early amplitude decay rate 1/s (fitted over 0.1-0.9 s), late "
                  "level (the mean from 0.9 to 1.3 s against the peak) dB. strike_db: the share of the bands "
                  "2-4, 4-8 and 8-16 kHz in the energy of the first 25 ms, dB; strike_level_db: the mean power of the first "
       "25 ms against that from 0.05 to 0.5 s, dB.\",\n";
  s += fmt::format("  \"velocities\": [{}, {}],\n  \"notes\": [\n", velocities[0], velocities[1]);
  for (int key = 21; key <= 108; ++key) {
    s += fmt::format("    {{\"key\": {}, \"layers\": [", key);
    for (int l = 0; l < 2; ++l) {
      const NoteMeasure& m = layers[l][static_cast<std::size_t>(key - 21)];
      s += fmt::format(
          "{}\n      {{\"f0\": {}, \"b\": {}, \"level_db\": {}, \"strike_db\": [{}, {}, {}], \"strike_level_db\": {}, "
          "\"partials\": [",
          l ? "," : "", num_text(round_to(m.f0, 3)), num_text(round_sig(m.b, 4)), num_text(round_to(m.level_db, 2)),
          num_text(round_to(m.strike_db[0], 2)), num_text(round_to(m.strike_db[1], 2)),
          num_text(round_to(m.strike_db[2], 2)), num_text(round_to(m.strike_level_db, 2)));
      for (std::size_t n = 0; n < m.partials.size(); ++n) {
        if (n) s += ", ";
        const auto& p = m.partials[n];
        s += p ? fmt::format("[{}, {}, {}, {}]", num_text(round_to(p->freq, 2)), num_text(round_to(p->db, 2)),
                             num_text(round_sig(p->rate, 4)), num_text(round_to(p->late_db, 2)))
               : std::string("null");
      }
      s += "]}";
    }
    s += fmt::format("]}}{}\n", key < 108 ? "," : "");
  }
  s += "  ]\n}\n";
  std::ofstream out(argv[4], std::ios::binary);
  out << s;
  return out ? 0 : 1;
}
