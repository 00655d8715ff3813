// Reading one preset object: base, damper scale conversion, curves, parameters and the upgrade of
// files saved before later parameters existed.
#include "tessaline/presets/preset_json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tessaline-core/params/params.hpp"

namespace {

using nlohmann::json;
using tessaline::preset_from_json;
using tessaline_core::params::Bars;
using tessaline_core::params::Params;

// Returns the engine's own preset as the reference to compare with. An unknown name makes value()
// throw, which fails the test that asked.
Params engine(const char* name) { return tessaline_core::params::preset(name).value(); }

// A "params" object naming every catalogue parameter at its default, less `missing`.
json every_param(std::initializer_list<const char*> missing = {}) {
  // Fills in the whole catalogue first and then takes names away, so a parameter added to the
  // catalogue later is covered without a change here. Erasing a name that is not there does
  // nothing.
  json p = json::object();
  for (const auto& s : tessaline_core::params::catalogue()) p[std::string(s.name)] = s.default_value;
  for (const char* m : missing) p.erase(m);
  return p;
}

// A file that counts as full, less the parameters a test wants missing. The extra members go in
// last, so they can replace a default value or add an older name the catalogue no longer has, such
// as "size_model".
json full_file(std::initializer_list<const char*> missing = {}, json extra = json::object()) {
  json p = every_param(missing);
  for (auto& [k, v] : extra.items()) p[k] = v;
  return json{{"base", "default"}, {"params", p}};
}

// For files that must be accepted. The error is only asked for when the check fails, and the test
// then goes on with catalogue defaults in place of the missing record.
Params read(const json& v, const char* base = "default") {
  auto r = preset_from_json(v, base);
  EXPECT_TRUE(r.has_value()) << r.error();
  return r.value_or(Params{});
}

// For files that must be refused. The text returned for an accepted file equals none of the
// expected messages, so a missing refusal shows up as a plain mismatch.
std::string error_of(const json& v) {
  auto r = preset_from_json(v, "default");
  return r ? std::string("(no error)") : r.error();
}

TEST(PresetFromJson, ValuesThatAreNoPresetAreRefusedAndTheBaseIsTheDefaultsUnlessNamed) {
  for (const json& v : {json::array({1, 2}), json(5), json(nullptr), json("text"), json(true)})
    EXPECT_EQ(error_of(v), "preset file: a preset must be a JSON object") << v.dump();
  EXPECT_EQ(error_of(json::parse(R"({"params": [1, 2, 3]})")), "preset file: 'params' must be an object");
  // The base argument is a fallback: it is used when the object names no base, or names one that
  // is not a string, as in the next line. A base given as a string wins over it and must match a
  // preset name exactly.
  EXPECT_EQ(read(json::object(), "upright"), engine("upright"));
  EXPECT_EQ(read(json::parse(R"({"base": 5})"), "satin"), engine("satin"));
  EXPECT_EQ(read(json::parse(R"({"base": "upright"})")), engine("upright"));
  EXPECT_EQ(error_of(json::parse(R"({"base": "Upright"})")),
            "unknown preset 'Upright' (see `sorvane-cli presets`)");
}

TEST(PresetFromJson, LeavesItsArgumentUnchanged) {
  // The input touches each place where reading rewrites members: the old damper value, its curve,
  // and an older parameter name.
  const json v = json::parse(
      R"({"params": {"damper": 0.25, "seed_voice": 1}, "curves": {"damper": [0.5,0,0,0,0,0,0,0]}})");
  const json copy = v;
  (void)preset_from_json(v, "default");
  EXPECT_EQ(v, copy);
}

// An input with both values expected from it, as the conversion changes the damper and sets the
// scale together.
struct DamperCase {
  const char* what;
  const char* text;
  double damper;
  double damper_scale;
};

// A file with "damper" but no "damper_scale" is on the old scale. Its value is limited to 0 to 1
// and its square root taken, and the scale becomes 1: 0.25 gives 0.5, 2.0 gives 1 and -1 gives 0.
// Naming the scale, even as 0, turns this off.
TEST(PresetFromJson, OldDamperScaleIsConverted) {
  const double scale_default = Params().get("damper_scale");
  const DamperCase cases[] = {
      {"old knob squared back", R"({"params": {"damper": 0.25}})", 0.5, 1},
      {"old knob above 1", R"({"params": {"damper": 2.0}})", 1, 1},
      {"old knob below 0", R"({"params": {"damper": -1}})", 0, 1},
      {"integer old knob", R"({"params": {"damper": 1}})", 1, 1},
      {"scale present, even 0", R"({"params": {"damper": 0.25, "damper_scale": 0}})", 0.25, 0},
      {"scale present alone", R"({"params": {"damper_scale": 1}})", 1, 1},
      {"no damper at all", R"({"params": {"gain": 1}})", 1, scale_default},
  };
  for (const auto& c : cases) {
    const Params p = read(json::parse(c.text));
    EXPECT_DOUBLE_EQ(p.get("damper"), c.damper) << c.what;
    EXPECT_DOUBLE_EQ(p.get("damper_scale"), c.damper_scale) << c.what;
  }
}

// Curve values are offsets from the damper value, and a square root does not keep distances. Each
// offset is therefore added to the old reference, the root taken, and the converted reference
// subtracted again.
TEST(PresetFromJson, OldDamperCurveIsConvertedAroundItsReference) {
  // Reference: the file's own old damper value.
  Params p = read(json::parse(
      R"({"params": {"damper": 0.25}, "curves": {"damper": [0.5, 0, "x", -0.25, 0, 0, 0, 0, 0]}})"));
  auto bars = p.curve("damper");
  ASSERT_TRUE(bars);
  // The old reference is 0.25 and its root 0.5. The offset 0.5 gives the root of 0.75 less 0.5,
  // about 0.366.
  EXPECT_DOUBLE_EQ((*bars)[0], std::sqrt(0.75) - 0.5);
  EXPECT_DOUBLE_EQ((*bars)[1], 0.0);
  EXPECT_DOUBLE_EQ((*bars)[2], -0.5);  // the string was dropped, so -0.25 is the third offset

  // Reference: the engine preset's damper (1), since the file names none.
  p = read(json::parse(R"({"curves": {"damper": [-0.19, 0, 0, 0, 0, 0, 0, 0]}})"));
  bars = p.curve("damper");
  ASSERT_TRUE(bars);
  // From a reference of 1, the offset -0.19 leads to 0.81, whose root 0.9 lies 0.1 below 1. The
  // comparison allows for rounding in the root.
  EXPECT_NEAR((*bars)[0], -0.1, 1e-15);
  EXPECT_EQ(p.get("damper"), engine("default").get("damper"));

  // With the scale named, the curve is taken as it stands.
  p = read(
      json::parse(R"({"params": {"damper_scale": 1}, "curves": {"damper": [-0.19, 0, 0, 0, 0, 0, 0, 0]}})"));
  EXPECT_EQ(p.curve("damper"), (Bars{-0.19, 0, 0, 0, 0, 0, 0, 0}));
}

// Fullness is judged on the number of members after the damper conversion has added
// "damper_scale", not on what the file held: 40 members are too few and 41 are enough.
TEST(PresetFromJson, ConversionCanMakeAFileFull) {
  // 40 members with "damper" and without "damper_scale": 41 after the conversion.
  json p = json::object();
  p["damper"] = 0.25;
  std::size_t n = 1;
  for (const auto& s : tessaline_core::params::catalogue()) {
    if (n == 40) break;
    // "damper_scale" must stay out or no conversion would happen. "tone_match" must stay out
    // because its being set to 0 is the sign, checked below, that the file was taken as full.
    if (s.name == "damper" || s.name == "damper_scale" || s.name == "tone_match") continue;
    p[std::string(s.name)] = s.default_value;
    ++n;
  }
  ASSERT_EQ(p.size(), 40u);
  const Params r = read(json{{"params", p}});
  EXPECT_EQ(r.get("tone_match"), 0.0);  // set only in full files
  EXPECT_TRUE(r.curves.empty());        // the base's damper curve was cleared
}

TEST(PresetFromJson, FullFilesCarryTheirOwnCurves) {
  // The default preset must have a curve of its own. Without one, the next check could not tell
  // dropped curves from curves that were never there.
  ASSERT_FALSE(engine("default").curves.empty());
  EXPECT_TRUE(read(full_file()).curves.empty());

  // The first 40 catalogue entries, one short of a full file, so the base's curves have to survive
  // an empty "curves" object.
  json forty = json::object();
  for (const auto& s : tessaline_core::params::catalogue()) {
    if (forty.size() == 40) break;
    forty[std::string(s.name)] = s.default_value;
  }
  // If the scale were not among the 40, the conversion would add it as the 41st member and the
  // file would count as full after all.
  ASSERT_TRUE(forty.contains("damper_scale"));
  EXPECT_EQ(read(json{{"params", forty}, {"curves", json::object()}}).curves, engine("default").curves);

  // A file that is not full replaces only the curves it names; eight zeros remove one.
  Params p = read(json::parse(R"({"curves": {"strike": [0.1, 0, 0, 0, 0, 0, 0, 0]}})"));
  // The damper curve was not named, so it comes from the base as it is. Only curves written in the
  // file go through the conversion.
  EXPECT_EQ(p.curve("damper"), engine("default").curve("damper"));
  EXPECT_EQ(p.curve("strike"), (Bars{0.1, 0, 0, 0, 0, 0, 0, 0}));
  p = read(json::parse(R"({"params": {"damper_scale": 1}, "curves": {"damper": [0, 0, 0, 0, 0, 0, 0, 0]}})"));
  // Removing the damper curve leaves none, so it is the only curve the default preset has. The
  // scale is named so that the zeros are taken as they stand.
  EXPECT_TRUE(p.curves.empty());
}

// Members that are not numbers are dropped before the count. Nine entries with one string or null
// among them therefore make a valid curve of eight, and the numbers after the gap move up by one
// place.
TEST(PresetFromJson, CurveShapes) {
  EXPECT_EQ(read(json::parse(R"({"curves": {"strike": [0, 0, "x", 0, 0, 0, 0, 0, 0]}})")).curve("strike"),
            std::nullopt);
  EXPECT_EQ(read(json::parse(R"({"curves": {"strike": [0.5, 1, null, 0, 0, 0, 0, 0, 0]}})")).curve("strike"),
            (Bars{0.5, 1, 0, 0, 0, 0, 0, 0}));
  // A "curves" member that is not an object is ignored, not refused, unlike "params", where an
  // array is an error.
  EXPECT_TRUE(read(json::parse(R"({"curves": []})")) == engine("default"));
  EXPECT_TRUE(read(json::parse(R"({"curves": {}})")) == engine("default"));
}

TEST(PresetFromJson, ErrorsNameTheFirstBadMemberInByteOrder) {
  // These two go through set_curve to obtain the expected messages, so the test checks that its
  // error is passed on word for word without repeating the wording.
  const Bars zeros{};
  const Bars wide{5, 0, 0, 0, 0, 0, 0, 0};
  // JSON objects are walked in the byte order of their keys, not in the order written: "gain" is
  // reported before the equally bad "zz", "yyy" before "zzz", and "Zed" before "zzz" before a key
  // starting with a non-ASCII letter. The size_model case is reported as build_model, since older
  // names are replaced before the range check. The huge negative number is rounded to a double,
  // hence its different last digits.
  const std::pair<const char*, std::string> cases[] = {
      {R"({"curves": {"strike": [0, 0, 0, 0, 0, 0, 0]}})",
       "preset file: the curve of 'strike' must be 8 numbers"},
      {R"({"curves": {"strike": 0.5}})", "preset file: the curve of 'strike' must be 8 numbers"},
      {R"({"curves": {"strike": [0, 0, 0, 0, 0, 0, 0, 0, 0]}})",
       "preset file: the curve of 'strike' must be 8 numbers"},
      {R"({"curves": {"zz": [1], "gain": [0, 0, 0, 0, 0, 0, 0, 0]}})",
       Params().set_curve("gain", zeros).error()},
      {R"({"curves": {"hardness": [5, 0, 0, 0, 0, 0, 0, 0]}})", Params().set_curve("hardness", wide).error()},
      {R"({"curves": {"nothing": [0, 0, 0, 0, 0, 0, 0, 0]}})", Params().set_curve("nothing", zeros).error()},
      {R"({"params": {"gain": "loud"}})", "preset file: 'gain' must be a number"},
      {R"({"params": {"gain": null}})", "preset file: 'gain' must be a number"},
      {R"({"params": {"gain": true}})", "preset file: 'gain' must be a number"},
      {R"({"params": {"gain": 1, "zzz": 1}})", "unknown parameter 'zzz' (see `sorvane-cli params`)"},
      {R"({"params": {"zzz": 1, "yyy": "x"}})", "preset file: 'yyy' must be a number"},
      {R"({"params": {"\u00e9t\u00e9": 1, "zzz": 1, "Zed": 1}})",
       "unknown parameter 'Zed' (see `sorvane-cli params`)"},
      {R"({"params": {"\u00e9t\u00e9": 1, "zzz": 1}})", "unknown parameter 'zzz' (see `sorvane-cli params`)"},
      {R"({"params": {"gain": 99}})", "parameter 'gain' = 99 out of range [-40, 12]"},
      {R"({"params": {"gain": -18446744073709551615}})",
       "parameter 'gain' = -18446744073709552000 out of range [-40, 12]"},
      {R"({"params": {"character": -1}})", "parameter 'character' = -1 out of range [0, 100]"},
      {R"({"params": {"size_model": 3}})", "parameter 'build_model' = 3 out of range [0, 1]"},
      // Curves are read before parameters.
      {R"({"params": {"zzz": 1}, "curves": {"gain": [0, 0, 0, 0, 0, 0, 0, 0]}})",
       Params().set_curve("gain", zeros).error()},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(error_of(json::parse(text)), message) << text;
}

TEST(PresetFromJson, ValuesBuiltInMemoryThatAreNotFiniteAreRefused) {
  // Parsed text cannot hold NaN, but a value built by a caller can; the limit on "character"
  // must not turn it into 100.
  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  EXPECT_EQ(error_of(json{{"params", {{"character", nan}}}}),
            "parameter 'character' = NaN out of range [0, 100]");
  EXPECT_EQ(error_of(json{{"params", {{"gain", -inf}}}}), "parameter 'gain' = -inf out of range [-40, 12]");
  // NaN comes through the conversion from the old damper scale still as NaN, so the range check
  // refuses it. Infinity, further down, is limited to 1 and accepted.
  EXPECT_EQ(error_of(json{{"params", {{"damper", nan}}}}), "parameter 'damper' = NaN out of range [0, 1]");
  EXPECT_EQ(
      error_of(json{{"params", {{"damper_scale", 1}}}, {"curves", {{"strike", {inf, 0, 0, 0, 0, 0, 0, 0}}}}}),
      Params().set_curve("strike", Bars{inf, 0, 0, 0, 0, 0, 0, 0}).error());
  EXPECT_EQ(read(json{{"params", {{"damper", inf}}}}).get("damper"), 1.0);  // the old scale is limited to 1
}

TEST(PresetFromJson, OlderNamesAndLimits) {
  // Only the upper end is forgiving: 400 becomes 100, while -1 is refused as out of range in the
  // error cases above.
  Params p = read(json::parse(R"({"params": {"character": 400}})"));
  EXPECT_EQ(p.get("character"), 100);
  p = read(json::parse(R"({"params": {"pattern": 3, "room": 0.3, "room_size": 0.7}})"));
  EXPECT_EQ(p.get("reverb_amount"), 0.3);
  EXPECT_EQ(p.get("reverb_size"), 0.7);
  p = read(json::parse(R"({"params": {"size_model": 0.3}})"));
  EXPECT_EQ(p.get("build_model"), 0.3);
  // When a file holds both the older and the newer name, the value under the older one wins.
  p = read(json::parse(R"({"params": {"size_model": 0.3, "build_model": 0.9}})"));
  EXPECT_EQ(p.get("build_model"), 0.3);
  // The older seed_voice is moved to seed_range before the rules for missing parameters run. In
  // the other order, seed_range would be found missing and set to 0.
  p = read(full_file({"seed_range"}, {{"seed_voice", 1.5}}));
  EXPECT_EQ(p.get("seed_range"), 1.5);
  p = read(json::parse(R"({"params": {"gain": 3}})"));
  EXPECT_EQ(p.get("gain"), 3.0);
}

// A file with the few parameters its rule affects. The number that starts most descriptions is the
// rule's place in the upgrade, which matters because later rules read what earlier ones have set.
struct UpgradeCase {
  const char* what;
  json file;
  std::vector<std::pair<const char*, double>> expected;
};

// Parameters a file does not name get the values that keep the sound it was saved with.
TEST(PresetFromJson, OlderFilesAreUpgraded) {
  // Where a rule must not apply, the expected value is the base's own and not a fixed number, so
  // those cases still hold if the default preset is retuned.
  const Params defaults = engine("default");
  const auto small = [](const char* text) { return json::parse(text); };
  // Some rules derive their value. damper_drop becomes 11 times tone_match, so 0.5 gives 5.5, and
  // a missing tone_match is first set to 0 and then gives 0. measured_strike follows impact but
  // stops at 1: 0.4 stays 0.4 and 1.7 gives 1. Most rules need a full file, yet those for
  // seed_knobs, reverb_character and measured_strike also apply to a small file that names a
  // related knob, under its older name too.
  const UpgradeCase cases[] = {
      {"1 purity", full_file({"purity"}), {{"purity", 0}}},
      {"2 seed_knobs, full", full_file({"character", "seed_knobs"}), {{"seed_knobs", 1}}},
      {"2 seed_knobs, a seed knob named", small(R"({"params": {"seed_depth": 0.5}})"), {{"seed_knobs", 1}}},
      {"2 seed_knobs, older seed name",
       small(R"({"params": {"seed_voice": 0.5}})"),
       {{"seed_knobs", 1}, {"seed_range", 0.5}}},
      {"2 seed_knobs, character named",
       full_file({"seed_knobs"}),
       {{"seed_knobs", defaults.get("seed_knobs")}}},
      {"2 seed_knobs, nothing seeded",
       small(R"({"params": {"gain": 1}})"),
       {{"seed_knobs", defaults.get("seed_knobs")}}},
      {"3 treble_motion", full_file({"treble_motion"}), {{"treble_motion", 0}}},
      {"4 treble_fall", full_file({"treble_fall"}), {{"treble_fall", 0}}},
      {"5 top_balance", full_file({"top_balance"}), {{"top_balance", 0}}},
      {"6 build_model, full", full_file({"build_model"}), {{"build_model", 0}}},
      {"6 build_model from size_model",
       full_file({"build_model"}, {{"size_model", 0.4}}),
       {{"build_model", 0.4}}},
      {"7 purity_model", full_file({"purity_model"}), {{"purity_model", 0}}},
      {"8 key_phases", full_file({"key_phases"}), {{"key_phases", 0}}},
      {"9 even_keys", full_file({"even_keys"}), {{"even_keys", 0}}},
      {"10 movement_model", full_file({"movement_model"}), {{"movement_model", 0}}},
      {"11 soft_model", full_file({"soft_model"}), {{"soft_model", 0}}},
      {"12 ring_even", full_file({"ring_even"}), {{"ring_even", 0}}},
      {"13 top_decay", full_file({"top_decay"}), {{"top_decay", 0}}},
      {"14 tuning_model", full_file({"tuning_model"}), {{"tuning_model", 0}}},
      {"15 prompt_model", full_file({"prompt_model"}), {{"prompt_model", 0}}},
      {"16 top_dampers", full_file({"top_dampers"}), {{"top_dampers", 0}}},
      {"17 between_keys", full_file({"between_keys"}), {{"between_keys", 0}}},
      {"18 even_tone", full_file({"even_tone"}), {{"even_tone", 0}}},
      {"19 body_low", full_file({"body_low"}), {{"body_low", 1}}},
      {"20 regulation_model", full_file({"regulation_model"}), {{"regulation_model", 0}}},
      {"21 reverb_character, full", full_file({"reverb_character"}), {{"reverb_character", 0}}},
      {"21 reverb_character, a reverb knob",
       small(R"({"params": {"reverb_size": 0.3}})"),
       {{"reverb_character", 0}}},
      {"21 reverb_character, reverb_mix",
       small(R"({"params": {"reverb_mix": 0.3}})"),
       {{"reverb_character", 0}}},
      {"21 reverb_character, room_size",
       small(R"({"params": {"room_size": 0.3}})"),
       {{"reverb_character", 0}}},
      {"21 reverb_character, room", small(R"({"params": {"room": 0.3}})"), {{"reverb_character", 0}}},
      {"21 reverb_character, no reverb",
       small(R"({"params": {"gain": 1}})"),
       {{"reverb_character", defaults.get("reverb_character")}}},
      {"22 impact", full_file({"impact", "measured_strike"}), {{"impact", 0}, {"measured_strike", 0}}},
      {"23 measured_strike, full",
       full_file({"measured_strike"}, {{"impact", 0.4}}),
       {{"measured_strike", 0.4}}},
      {"23 measured_strike, impact named", small(R"({"params": {"impact": 1.7}})"), {{"measured_strike", 1}}},
      {"23 measured_strike, neither",
       small(R"({"params": {"gain": 1}})"),
       {{"measured_strike", defaults.get("measured_strike")}}},
      {"24 strike", full_file({"strike"}), {{"strike", 0}}},
      {"25 release_cutoff", full_file({"release_cutoff"}), {{"release_cutoff", -50}}},
      {"26 ping", full_file({"ping"}), {{"ping", 0}}},
      {"27 bell", full_file({"bell"}), {{"bell", 0}}},
      {"28 regulation", full_file({"regulation"}), {{"regulation", 0}}},
      {"29 seed_range", full_file({"seed_range"}), {{"seed_range", 0}}},
      {"30 resonance_model", full_file({"resonance_model"}), {{"resonance_model", 0}}},
      {"31 stereo_low", full_file({"stereo_low"}), {{"stereo_low", 0.35}}},
      {"32 damper_drop", full_file({"damper_drop"}, {{"tone_match", 0.5}}), {{"damper_drop", 5.5}}},
      {"32 damper_drop, no tone_match",
       full_file({"damper_drop", "tone_match"}),
       {{"tone_match", 0}, {"damper_drop", 0}}},
      {"32 damper_drop, tone_match 1",
       full_file({"damper_drop"}, {{"tone_match", 1}}),
       {{"damper_drop", 11}}},
      {"33 beat_model", full_file({"beat_model"}), {{"beat_model", 0}}},
      {"34 ring_model", full_file({"ring_model"}), {{"ring_model", 0}}},
      {"a full file naming everything keeps it",
       full_file(),
       {{"purity", defaults.get("purity")}, {"damper_drop", 11}, {"ring_model", 1}}},
  };
  for (const auto& c : cases) {
    const Params p = read(c.file);
    // Checks continue after a mismatch, so the message has to carry both the case and the
    // parameter to show which rule went wrong.
    for (const auto& [name, value] : c.expected) EXPECT_EQ(p.get(name), value) << c.what << ": " << name;
  }
}

TEST(PresetFromJson, ANotFullFileStopsBeforeTheFullFileRules) {
  // Without "impact" and "measured_strike" reading ends after rule 21; the later rules need a
  // full file anyway, so the record is the base with the file's own members.
  Params expected = engine("default");
  ASSERT_TRUE(expected.set("strike", 0.7));
  // The whole record is compared, so one later rule setting a missing parameter to its old-file
  // value would be enough to fail this.
  EXPECT_EQ(read(json::parse(R"({"params": {"strike": 0.7}})")), expected);
}

// A filled curve list replaces the "curves" member as a whole, so the "old" entry is gone
// afterwards, while an empty list leaves the object as it was.
TEST(WithCurves, WritesCurvesInNameOrderAndLeavesObjectsWithoutCurvesAlone) {
  json preset = json::parse(R"({"name": "x", "curves": {"old": [1]}})");
  tessaline::with_curves(preset, {});
  EXPECT_EQ(preset.at("curves"), json::parse(R"({"old": [1]})"));

  Params p;
  ASSERT_TRUE(p.set_curve("strike", Bars{0.1, 0, 0, 0, 0, 0, 0, 0.2}));
  ASSERT_TRUE(p.set_curve("hardness", Bars{-0.1, 0, 0, 0, 0, 0, 0, 0}));
  auto curves = p.curves;
  // The last curve is "strike" although "hardness" was added after it, because the record keeps
  // its curves in name order. The NaN is put into a copy directly, past the checks of set_curve.
  curves.back().second[3] = std::nan("");
  tessaline::with_curves(preset, curves);
  // JSON has no NaN, so the library writes null in its place.
  EXPECT_EQ(preset.at("curves").dump(),
            R"({"hardness":[-0.1,0.0,0.0,0.0,0.0,0.0,0.0,0.0],"strike":[0.1,0.0,0.0,null,0.0,0.0,0.0,0.2]})");
  EXPECT_EQ(preset.at("name"), "x");

  // What is written reads back.
  json saved = json::parse(R"({"params": {"damper_scale": 1}})");
  // Uses the record's own curves, not the copy with the NaN: its null would be dropped on reading
  // and leave seven numbers, which is refused.
  tessaline::with_curves(saved, p.curves);
  const Params back = read(saved);
  EXPECT_EQ(back.curve("hardness"), p.curve("hardness"));
  EXPECT_EQ(back.curve("strike"), p.curve("strike"));
}

}  // namespace
