#pragma once
// A headless harness for the piano engine: presets, timed events, offline renders and spectral
// probes.
#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <string_view>
#include <vector>

#include "tessaline-core/params/params.hpp"
#include "tessaline-core/stream/offline.hpp"
#include "tessaline-core/stream/synth/synth_engine.hpp"

namespace synth_test {

namespace midi = tessaline_core::midi;
namespace ts = tessaline_core::stream;
namespace ss = tessaline_core::stream::synth;
using tessaline_core::render::QualityLevel;

inline constexpr double kRate = 48000.0;

inline tessaline_core::params::Params preset(std::string_view name) {
  auto p = tessaline_core::params::preset(name);
  EXPECT_TRUE(p.has_value());
  return p ? *p : tessaline_core::params::Params{};
}

inline midi::Event on(double t, std::uint8_t note, std::uint8_t vel = 100) { return {midi::NoteOn{note, vel}, t, 0}; }
inline midi::Event off(double t, std::uint8_t note) { return {midi::NoteOff{note}, t, 0}; }
inline midi::Event sustain(double t, std::uint8_t v) { return {midi::Sustain{v}, t, 0}; }
inline midi::Event sostenuto(double t, std::uint8_t v) { return {midi::Sostenuto{v}, t, 0}; }

inline ts::OfflineRender render(ts::Engine& e, const std::vector<midi::Event>& events, double tail) {
  auto r = ts::render_offline_timed(e, events, kRate, tail, nullptr);
  EXPECT_TRUE(r.has_value());
  return r ? std::move(*r) : ts::OfflineRender{};
}

// Magnitude of frequency f in x[from, from + len), Hann-windowed; a sine of amplitude A reads A.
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

}  // namespace synth_test
