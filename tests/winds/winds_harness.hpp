#pragma once
// A headless harness for the wind engine: presets by knob, timed events, offline renders and
// spectral probes (Goertzel at chosen frequencies).
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "tessaline-core/params/params.hpp"
#include "tessaline-core/stream/offline.hpp"
#include "tessaline-core/stream/winds/winds_engine.hpp"

namespace winds_test {

namespace midi = tessaline_core::midi;
namespace ts = tessaline_core::stream;
namespace tw = tessaline_core::stream::winds;

inline constexpr double kRate = 48000.0;

inline tessaline_core::params::Params knobs(std::initializer_list<std::pair<std::string_view, double>> set) {
  tessaline_core::params::Params p;
  EXPECT_TRUE(p.set("engine", 1.0).has_value());
  for (const auto& [name, value] : set) {
    auto ok = p.set(name, value);
    EXPECT_TRUE(ok.has_value()) << name << ": " << (ok ? "" : ok.error());
  }
  return p;
}

// A steady soloist: no vibrato, no intonation scatter, no swell.
inline tessaline_core::params::Params steady(std::size_t inst) {
  return knobs({{"wind_inst", static_cast<double>(inst)}, {"wind_vibrato", 0.0}, {"wind_intonation", 0.0},
                {"wind_swell", 0.0}});
}

inline midi::Event on(double t, std::uint8_t key, std::uint8_t vel = 100, std::uint8_t ch = 0) {
  return {midi::NoteOn{key, vel}, t, ch};
}
inline midi::Event off(double t, std::uint8_t key, std::uint8_t ch = 0) { return {midi::NoteOff{key}, t, ch}; }
inline midi::Event cc(double t, std::uint8_t number, std::uint8_t value, std::uint8_t ch = 0) {
  return {midi::Controller{number, value}, t, ch};
}

inline ts::OfflineRender render(tw::WindsEngine& e, const std::vector<midi::Event>& events, double tail) {
  auto r = ts::render_offline_timed(e, events, kRate, tail, nullptr);
  EXPECT_TRUE(r.has_value());
  return r ? std::move(*r) : ts::OfflineRender{};
}

// Magnitude of frequency f in x[from, from + len), Hann-windowed, normalised so that a sine of
// amplitude A reads about A.
inline double magnitude(std::span<const double> x, std::size_t from, std::size_t len, double f) {
  const double w = 2.0 * M_PI * f / kRate;
  double re = 0, im = 0, wsum = 0;
  for (std::size_t i = 0; i < len; ++i) {
    const double win = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(len - 1));
    const double v = x[from + i] * win;
    re += v * std::cos(w * static_cast<double>(i));
    im -= v * std::sin(w * static_cast<double>(i));
    wsum += win;
  }
  return 2.0 * std::hypot(re, im) / wsum;
}

// The frequency with the largest magnitude in [lo, hi], in steps of `step` Hz.
inline double peak_frequency(std::span<const double> x, std::size_t from, std::size_t len, double lo, double hi,
                             double step) {
  double best_f = lo, best = -1;
  for (double f = lo; f <= hi; f += step) {
    const double m = magnitude(x, from, len, f);
    if (m > best) {
      best = m;
      best_f = f;
    }
  }
  return best_f;
}

inline double energy(std::span<const double> x, std::size_t from, std::size_t len) {
  double s = 0;
  for (std::size_t i = from; i < from + len && i < x.size(); ++i) s += x[i] * x[i];
  return s;
}

}  // namespace winds_test
