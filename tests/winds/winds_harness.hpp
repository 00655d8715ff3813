/*
 * Builds parameter sets and timed events, plays them through a wind engine offline and measures
 * the samples that come out. A test makes its parameters with knobs or steady, constructs an
 * engine from them, and hands that engine with its events to render. The probes then read a window
 * of one rendered channel, given as start and length in samples. Tests must construct the engine
 * at kRate too, since render and the probes assume it.
 */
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
#include "tests/support/spectrum.hpp"
#include "tessaline-core/stream/offline.hpp"
#include "tessaline-core/stream/winds/winds_engine.hpp"

namespace winds_test {

namespace midi = tessaline_core::midi;
namespace ts = tessaline_core::stream;
namespace tw = tessaline_core::stream::winds;

inline constexpr double kRate = 48000.0;

// A refused knob fails the test without stopping it: the remaining pairs are still applied and the
// set is returned.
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
  // EXPECT_TRUE does not return, so a failed render comes back empty; callers that index the
  // samples need their own size check.
  return r ? std::move(*r) : ts::OfflineRender{};
}

inline double magnitude(std::span<const double> x, std::size_t from, std::size_t len, double f) {
  return sorvane_test::magnitude_at(x, from, len, f, kRate);
}
inline double peak_frequency(std::span<const double> x, std::size_t from, std::size_t len, double lo, double hi,
                             double step) {
  return sorvane_test::peak_frequency_at(x, from, len, lo, hi, step, kRate);
}
using sorvane_test::energy;

}  // namespace winds_test
