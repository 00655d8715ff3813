/*
 * Turns a preset name and a list of timed MIDI events into an offline render that a test can
 * measure. A failed lookup or render is recorded as a gtest failure and answered with a
 * default-constructed value, so the calling test runs on and has to check sizes before it indexes
 * samples.
 */
#pragma once
// A headless harness for the piano engine: presets, timed events and offline renders (the
// spectral probes are in tests/support/spectrum.hpp).
#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <string_view>
#include <vector>

#include "tessaline-core/params/params.hpp"
#include "tests/support/spectrum.hpp"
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

// The engine is taken by reference and keeps the state the render leaves in it, so runs that are
// to be compared need an engine each.
inline ts::OfflineRender render(ts::Engine& e, const std::vector<midi::Event>& events, double tail) {
  auto r = ts::render_offline_timed(e, events, kRate, tail, nullptr);
  EXPECT_TRUE(r.has_value());
  return r ? std::move(*r) : ts::OfflineRender{};
}

}  // namespace synth_test
