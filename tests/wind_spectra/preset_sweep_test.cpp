// Every built-in wind preset renders its middle note audibly, below full scale and in tune: the
// pitch the analysis follows lies within 15 cents of the key's equal-tempered pitch, and the
// fundamental sounds.
#include <gtest/gtest.h>

#include <cmath>

#include "harmonics.hpp"
#include "tessaline-core/stream/offline.hpp"
#include "tessaline-core/stream/winds/instrument_table.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline/sound/sound_build.hpp"
#include "tessaline/presets/builtin.hpp"
#include "tessaline/sound/sound_options.hpp"
#include "tests/support/temp_home.hpp"

namespace {

namespace midi = tessaline_core::midi;
namespace tw = tessaline_core::stream::winds;
using tessaline_core::util::round_cast;

constexpr double kRate = 48000.0;

class BuiltInWindPresets : public sorvane_test::TempHome {};

TEST_F(BuiltInWindPresets, EveryOneRendersItsMiddleNoteInTune) {
  for (const tessaline::BuiltIn& b : tessaline::built_ins()) {
    SCOPED_TRACE(b.name);
    tessaline::SoundArgs args;
    args.preset = b.name;
    const auto layers = tessaline::chosen(args);
    // A failed ASSERT returns from the whole test, so the presets after it go unchecked; the
    // EXPECTs below let the loop go on to the next one.
    ASSERT_TRUE(layers.has_value()) << layers.error();
    const auto params = tessaline::sound_params(args, *layers);
    ASSERT_TRUE(params.has_value()) << params.error();
    auto engine = tessaline::sound_engine(args, *layers, *params, kRate);
    ASSERT_TRUE(engine.has_value()) << engine.error();
    // The engine also takes a wind_inst above 29 as 29, so the key range read here belongs to the
    // instrument that plays.
    const tw::Inst& in = tw::inst(round_cast<std::size_t>(std::fmin(params->get("wind_inst"), 29.0)));
    // An ensemble picks its part by key, so wind_inst's range says nothing about it and a fixed
    // key serves. Otherwise the midpoint rounds down: a range of 52 to 87 gives 69.
    const int key = params->get("wind_ensemble") >= 0.5 ? 67 : (in.low + in.high) / 2;
    const std::vector<midi::Event> events = {{midi::NoteOn{static_cast<std::uint8_t>(key), 80}, 0.0, 0},
                                             {midi::NoteOff{static_cast<std::uint8_t>(key)}, 1.0, 0}};
    const auto out = tessaline_core::stream::render_offline_timed(**engine, events, kRate, 0.2, nullptr);
    ASSERT_TRUE(out.has_value()) << out.error();
    // The analysis below reads up to sample 19200 + 24000 = 43200; a shorter render would put its
    // subspan out of bounds.
    ASSERT_GE(out->left.size(), 45600u);
    std::vector<float> mono(out->left.size());
    double peak = 0;
    for (std::size_t i = 0; i < mono.size(); ++i) {
      mono[i] = static_cast<float>(0.5 * (out->left[i] + out->right[i]));
      // Peak is taken per channel, since the average can hide an overload: 1.2 on one side and 0
      // on the other average to 0.6.
      peak = std::fmax(peak, std::fmax(std::abs(out->left[i]), std::abs(out->right[i])));
    }
    EXPECT_GT(peak, 0.01);
    EXPECT_LT(peak, 1.0);
    const double f0 = 440.0 * std::exp2((key - 69) / 12.0);
    // From 0.4 s to 0.9 s: past the note's start and before its note-off at 1 s.
    const auto a = wind_spectra::analyse_harmonics(std::span<const float>(mono).subspan(19200, 24000), kRate, f0, 20000.0);
    EXPECT_NEAR(1200.0 * std::log2(a.pitch_hz / f0), 0.0, 15.0) << "key " << key;
    // The following sees a semitone's error, not an octave's; a missing fundamental shows that.
    EXPECT_GT(wind_spectra::relative_to_strongest(a.levels)[0], -40.0) << "key " << key;
  }
}

}  // namespace
