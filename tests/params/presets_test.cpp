/*
 * Checks the built-in presets: which names exist, how a lookup fails, and which values each preset
 * changes. The helper `changed` reduces a preset to a map of its differences from the catalogue,
 * so a case compares the whole set at once and an unlisted change fails like a wrong value. The
 * last two tests also go through resolved(), where the tone value is worked into the values it
 * drives.
 */
#include "tessaline-core/params/params.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

namespace tp = tessaline_core::params;

namespace {
// The indices where a record's values differ from the catalogue defaults, with the new values.
std::map<std::string, double> changed(const tp::Params& p) {
  std::map<std::string, double> out;
  // The comparison is exact, so a preset that lists a value equal to its default leaves no entry
  // here.
  for (const auto& [name, value] : p.iter())
    if (value != tp::catalogue()[*tp::Params::index(name)].default_value) out.emplace(name, value);
  return out;
}
}  // namespace

TEST(Presets, ListingHoldsTheEightInOrderAndEachBuilds) {
  const char* names[] = {"default", "forward_grand", "warm_grand", "bright_grand",
                         "satin", "warm_concert", "bell_concert", "upright"};
  const auto list = tp::builtin_presets();
  // Asserted because the loop indexes both lists with the same i.
  ASSERT_EQ(list.size(), std::size(names));
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].name, names[i]);
    EXPECT_FALSE(list[i].description.empty());
    const auto p = tp::preset(list[i].name);
    ASSERT_TRUE(p) << names[i];
    EXPECT_EQ(p->values.size(), tp::kParamCount);
    // Entry 0, default, is the one preset that carries a curve.
    if (i > 0) {
      EXPECT_TRUE(p->curves.empty()) << names[i];
    }
  }
  EXPECT_EQ(list[0].description, "Concert grand, balanced voicing");
  EXPECT_EQ(list[7].description, "Upright piano: shorter strings, boxier body, shorter sustain");
}

TEST(Presets, NamesAreExactWithNoFoldingOrTrimming) {
  for (const char* name : {"Default", "default ", " default", "room", "", "upright\n"}) {
    const auto p = tp::preset(name);
    ASSERT_FALSE(p) << name;
    // The message quotes the name as it was given, spaces and newline included.
    EXPECT_EQ(p.error(), "unknown preset '" + std::string(name) + "' (see `sorvane-cli presets`)");
  }
}

TEST(Presets, DefaultDiffersOnlyByItsDamperCurve) {
  const auto p = *tp::preset("default");
  EXPECT_EQ(p.values, tp::Params{}.values);
  ASSERT_EQ(p.curves.size(), 1u);
  EXPECT_EQ(p.curve("damper"), (tp::Bars{-0.1, -0.2, -0.25, -0.3, -0.35, -0.4, -0.45, -0.7}));
  // Both readings fit a base of 1.0 plus an outer bar: 1.0 - 0.1 at key 24 and 1.0 - 0.7 at key
  // 108.
  EXPECT_DOUBLE_EQ(p.on_key(24).get("damper"), 0.9);
  EXPECT_DOUBLE_EQ(p.on_key(108).get("damper"), 0.3);
}

TEST(Presets, EachDiffersFromTheDefaultsByWhatItLists) {
  using M = std::map<std::string, double>;
  struct Case { const char* name; M diff; };
  const Case cases[] = {
      {"warm_grand", M{{"hardness", 0.3}, {"velocity_brightness", 0.5}, {"knock", 0.15}}},
      {"bright_grand", M{{"hardness", 0.75}, {"velocity_brightness", 0.7}, {"knock", 0.25}}},
      {"warm_concert", M{{"tone", 0.25}}},
      {"bell_concert", M{{"tone", 0.8}}},
      {"upright", M{{"size", 0.2}, {"sustain", 0.3}, {"body", 0.6}, {"unison", 2.3}, {"width", 0.4}}},
      // stereo_low 0.35 and tone 0.5 are listed too but equal the defaults.
      {"forward_grand",
       M{{"tone_match", 0}, {"even_keys", 0}, {"body_low", 1}, {"presence", 5}, {"damper_drop", 0},
         {"resonance_model", 0}, {"resonance", 0.35}, {"regulation", 0}, {"regulation_model", 0},
         {"purity_model", 0}, {"key_phases", 0}, {"impact", 0}, {"measured_strike", 0}, {"build_model", 0},
         {"treble_motion", 0}, {"knock", 0.3}, {"hammer_noise", 0.3}, {"beat_model", 0}, {"ring_model", 0},
         {"hardness_model", 0}}},
  };
  for (const auto& c : cases) EXPECT_EQ(changed(*tp::preset(c.name)), c.diff) << c.name;
}

TEST(Presets, SatinTurnsTheRealismFeaturesOff) {
  const auto p = *tp::preset("satin");
  const auto diff = changed(p);
  // 67 pairs listed; 15 of them repeat the defaults (size, hardness, tone, damper, body...).
  EXPECT_EQ(diff.size(), 52u);
  for (const char* off : {"movement_model", "soft_model", "ring_even", "top_decay", "tuning_model", "hammer_model",
                          "residual", "tone_match", "beat_model", "ring_model", "hardness_model", "hf_ceiling"})
    EXPECT_EQ(p.get(off), 0) << off;
  EXPECT_EQ(p.get("gain"), 0);
  EXPECT_EQ(p.get("dynamic_range"), 34);
  EXPECT_EQ(p.get("polarization"), 0.69);
  EXPECT_EQ(p.get("body_ring"), 0.3);
  EXPECT_EQ(p.get("aftersound"), -18);
  // Resolving leaves this record as it is, so the values read above are also the ones in effect.
  EXPECT_EQ(p.resolved(), p);  // tone 0.5, resonance_mix 1
}

TEST(Presets, ToneLeaningPresetsWorkThroughTheMacro) {
  const auto bell = tp::preset("bell_concert")->resolved();
  // Together with the warm case below this fits 0.5 + 0.5 * (tone - 0.5): 0.65 at tone 0.8 and
  // 0.375 at tone 0.25.
  EXPECT_DOUBLE_EQ(bell.get("hardness"), 0.65);
  // The sum is left open to show the shift: a tone of 0.8 adds 2.4 to -21.99.
  EXPECT_DOUBLE_EQ(bell.get("aftersound"), -21.99 + 2.4);
  EXPECT_DOUBLE_EQ(bell.get("hf_sustain"), std::pow(2.0, 0.78));
  const auto warm = tp::preset("warm_concert")->resolved();
  EXPECT_DOUBLE_EQ(warm.get("hardness"), 0.375);
  EXPECT_DOUBLE_EQ(warm.get("treble_taper"), 1.0);  // 1 + 0.175, clamped
}
