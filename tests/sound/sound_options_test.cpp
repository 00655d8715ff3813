/*
 * Follows the sound options from their text form to a playable engine. chosen turns a preset name
 * or file into layers, adjust then changes a set of parameters by the lists, single settings,
 * curves and variation asked for, and EngineSpec builds the engine from the result. Errors come
 * back as text in the result. The tests build the expected parameters by direct calls and compare
 * them whole, so a knob changed by mistake fails too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "tessaline-core/params/params.hpp"
#include "tessaline-core/selections/selector.hpp"
#include "tessaline/presets/builtin.hpp"
#include "tessaline-core/stream/synth/synth_engine.hpp"
#include "tessaline/sound/engine_spec.hpp"
#include "tessaline/sound/sound_options.hpp"
#include "tessaline/vary/vary.hpp"
#include "tests/support/temp_home.hpp"

namespace {

using tessaline::adjust;
using tessaline::chosen;
using tessaline::SoundArgs;
using tessaline_core::params::Params;

// Dereferences without a check, so the name must be an existing engine preset.
Params preset(const char* name) { return *tessaline_core::params::preset(name); }

class SoundOptions : public sorvane_test::TempHome {
 protected:
  std::filesystem::path file(const std::string& text) {
    const auto path = root() / "mine.json";
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the path is returned. A second call would overwrite the same file.
    std::ofstream(path) << text;
    return path;
  }
};

TEST_F(SoundOptions, NothingIsChosenForAnEnginePresetName) {
  const SoundArgs defaults;
  const auto none = chosen(defaults);
  // The outer value says there was no error, the inner one whether any layers were chosen. An
  // engine preset name gives success with nothing inside.
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
}

TEST_F(SoundOptions, BuiltInNamesAreFoundLoosely) {
  SoundArgs args;
  args.preset = "horn section";
  const auto got = chosen(args);
  // The message asks for the error only when there is one; a success without layers prints
  // "nothing chosen".
  ASSERT_TRUE(got.has_value() && got->has_value()) << (got ? "nothing chosen" : got.error());
  const auto direct = tessaline::preset_layers(tessaline::built_in_named("Horn Section")->text, "Horn Section", "default");
  EXPECT_EQ(**got, *direct);
}

TEST_F(SoundOptions, APresetFileStartsFromTheEnginePresetUnlessABuiltInIsNamed) {
  SoundArgs args;
  // The file holds one parameter, so all the others show which preset it started from.
  args.preset_file = file(R"({"params": {"gain": 3}})");
  Params expected = preset("default");
  ASSERT_TRUE(expected.set("gain", 3).has_value());

  args.preset = "Horn Section";  // a built-in, no engine preset: the file starts from "default"
  auto got = chosen(args);
  ASSERT_TRUE(got.has_value() && got->has_value()) << (got ? "nothing chosen" : got.error());
  EXPECT_EQ((*got)->layers.at(0).params, expected);

  // This name is an engine preset, so the same file now starts from it instead of "default".
  args.preset = "upright";
  expected = preset("upright");
  ASSERT_TRUE(expected.set("gain", 3).has_value());
  got = chosen(args);
  ASSERT_TRUE(got.has_value() && got->has_value());
  EXPECT_EQ((*got)->layers.at(0).params, expected);

  // A missing file is an error, even though the preset name alone would be valid.
  args.preset_file = root() / "missing.json";
  EXPECT_FALSE(chosen(args).has_value());
}

TEST_F(SoundOptions, AdjustAppliesListsThenSetsThenCurvesAndStopsAtTheFirstError) {
  namespace sel = tessaline_core::selections;
  SoundArgs args;
  // Taken by position, so the test does not depend on what the first piano is called.
  args.piano = sel::piano().choices[0].name;
  // Curves are filled in before sets here, but adjust applies its options in its own order, which
  // the expected parameters below repeat.
  args.curves = {"hardness=0.1,0,0,0,0,0,0,0.2"};
  args.sets = {"gain=2", "gain=-1"};  // later sets win
  Params p = preset("default");
  ASSERT_TRUE(adjust(args, p).has_value());
  Params expected = preset("default");
  sel::piano().apply(sel::piano().choices[0], expected);
  ASSERT_TRUE(expected.set("gain", -1).has_value());
  ASSERT_TRUE(expected.apply_curve("hardness=0.1,0,0,0,0,0,0,0.2").has_value());
  EXPECT_EQ(p, expected);

  // A style the list lacks: the error names the list, the piano choice stays applied.
  args = SoundArgs{};
  args.piano = sel::piano().choices[0].name;
  args.style = "No Such Style";
  p = preset("default");
  // adjust works on p in place and does not undo earlier steps when a later one fails, so a caller
  // that needs the old values has to keep a copy.
  const auto failed = adjust(args, p);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "no style called 'No Such Style' (see `sorvane-cli selections`)");
  Params piano_only = preset("default");
  sel::piano().apply(sel::piano().choices[0], piano_only);
  EXPECT_EQ(p, piano_only);

  struct Case {
    std::vector<std::string> sets, curves;
    std::string error;
  };
  const Case cases[] = {
      {{"gain"}, {}, "expected key=value, got 'gain'"},
      {{"gain=loud"}, {}, "invalid number in 'gain=loud'"},
      {{"nope=1"}, {}, "unknown parameter 'nope' (see `sorvane-cli params`)"},
      {{}, {"hardness"}, "expected knob=b1,...,b8, got 'hardness'"},
      {{}, {"hardness=1,2"}, "a curve has 8 bars (C1 to C8): 'hardness=1,2'"},
  };
  // Each case has a single fault and starts from fresh options, so the message can only come from
  // that fault.
  for (const Case& c : cases) {
    args = SoundArgs{};
    args.sets = c.sets;
    args.curves = c.curves;
    p = preset("default");
    const auto r = adjust(args, p);
    ASSERT_FALSE(r.has_value()) << c.error;
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST_F(SoundOptions, VariationScalesWithItsAmountAndNeverTouchesThePlayers) {
  const Params base = tessaline::preset_layers(tessaline::built_in_named("Big Band")->text, "Big Band", "default")->layers[0].params;
  // The seed has a default, so calls that differ only in the amount use the same roll.
  const auto varied = [&](std::uint8_t amount, std::uint64_t seed = 7) {
    SoundArgs args;
    args.variation = SoundArgs::Variation{seed, amount};
    Params p = base;
    EXPECT_TRUE(adjust(args, p).has_value());
    return p;
  };
  // An amount of zero must give back the base exactly, not just nearly.
  EXPECT_EQ(varied(0), base);
  // Up to 40 the values fit 0.0025 for each percent: 40 * 0.0025 = 0.1. At 100 that would give
  // 0.25, but the spread is 0.5, so it rises faster higher up, and it stays at 0.5 beyond 100.
  EXPECT_DOUBLE_EQ(tessaline::vary::spread(1), 0.0025);
  EXPECT_DOUBLE_EQ(tessaline::vary::spread(40), 0.1);
  EXPECT_DOUBLE_EQ(tessaline::vary::spread(100), 0.5);
  EXPECT_DOUBLE_EQ(tessaline::vary::spread(255), 0.5);

  // From 100 % on the roll is the Randomize roll over the same knobs (wind_players aside).
  std::vector<std::string_view> knobs;
  // The direct roll must use the same knobs as adjust to be comparable, and wind_players is the
  // one left out.
  for (auto k : tessaline::vary::knobs()) if (k != "wind_players") knobs.push_back(k);
  Params randomized = base;
  tessaline::vary::apply_to(randomized, 7, knobs);
  EXPECT_EQ(varied(100), randomized);
  EXPECT_EQ(varied(255), randomized);

  // Small amounts stay inside the caps and move less than large ones.
  double small_moved = 0, large_moved = 0;
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    const Params s = varied(10, seed), l = varied(90, seed);
    EXPECT_EQ(s.get("wind_players"), base.get("wind_players"));
    EXPECT_EQ(l.get("wind_players"), base.get("wind_players"));
    for (auto k : knobs) {
      const auto [lo, hi] = tessaline::vary::allowed(k, 10);
      // The base may already lie outside the caps, so the bounds are widened to include it. With a
      // lower cap of 2 and a base of 1, anything from 1 up is accepted.
      EXPECT_GE(s.get(k), std::fmin(lo, base.get(k))) << k;
      EXPECT_LE(s.get(k), std::fmax(hi, base.get(k))) << k;
      const auto [rlo, rhi] = tessaline::vary::roll_range(k);
      // Dividing by the roll range turns each move into a share of that range, so knobs with large
      // numbers do not outweigh the others.
      small_moved += std::abs(s.get(k) - base.get(k)) / (rhi - rlo);
      large_moved += std::abs(l.get(k) - base.get(k)) / (rhi - rlo);
    }
  }
  // Summed over 20 seeds and all the knobs, so one small roll at 90 % cannot decide the result.
  EXPECT_LT(small_moved * 3, large_moved);
}

TEST(EngineSpec, EngineParameterChoosesTheEngineAndDynamicsOverridesACopy) {
  Params p = tessaline::preset_layers(tessaline::built_in_named("Trumpet")->text, "Trumpet", "default")->layers[0].params;
  tessaline::EngineSpec spec;
  // Exactly 0.5 still chooses the winds; 0.49 further down gives the piano.
  ASSERT_TRUE(p.set("engine", 0.5).has_value());
  auto winds = spec.build(p, 48000);
  ASSERT_TRUE(winds.has_value()) << winds.error();
  EXPECT_NE(*winds, nullptr);

  // Zero, negative and NaN values must build as well as 18. As -3 is outside the range of 0 to 60
  // that refuses 75 below, it cannot reach the parameter as it stands.
  for (double dynamics : {0.0, -3.0, std::numeric_limits<double>::quiet_NaN(), 18.0}) {
    spec.dynamics = dynamics;
    const Params before = p;
    EXPECT_TRUE(spec.build(p, 48000).has_value());
    EXPECT_EQ(p, before);
  }
  spec.dynamics = 75;
  const auto refused = spec.build(p, 48000);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "parameter 'dynamics' = 75 out of range [0, 60]");

  // Below 0.5 the piano plays.
  spec.dynamics = 0;
  spec.quality = tessaline_core::render::QualityLevel::Draft;
  ASSERT_TRUE(p.set("engine", 0.49).has_value());
  const auto piano = spec.build(p, 48000);
  ASSERT_TRUE(piano.has_value()) << piano.error();
  // The cast gives null for any other engine type, so the check after it proves that the piano was
  // built. The engine still belongs to the result, and the pointer is good only as long as that
  // lives.
  const auto* offline = dynamic_cast<tessaline_core::stream::synth::SynthEngine*>(piano->get());
  ASSERT_NE(offline, nullptr);
  EXPECT_EQ(offline->ahead(), nullptr) << "only the live player's engines start prefetch workers";
  spec.use = tessaline::EngineUse::Live;
  const auto live = spec.build(p, 48000);
  ASSERT_TRUE(live.has_value()) << live.error();
  const auto* played = dynamic_cast<tessaline_core::stream::synth::SynthEngine*>(live->get());
  ASSERT_NE(played, nullptr);
  EXPECT_NE(played->ahead(), nullptr);
}

}  // namespace
