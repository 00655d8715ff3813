/*
 * Exercises the parameter record: a vector of values in catalogue order plus a sparse list of
 * per-knob keyboard curves. Values and curves enter through set() and set_curve(), or as text
 * through apply_override() and apply_curve(), and a refused input must leave the record equal to
 * what it was. Two derived copies are checked next: on_key() folds the curves into the values for
 * one key, and resolved() applies the tone and resonance_mix macros. The last tests write the
 * public fields directly, to cover records that the setters would not produce.
 */
#include "tessaline-core/params/params.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace tp = tessaline_core::params;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// One bar per C from C1 to C8, added to the knob's value. The steps between bars are uneven, so
// interpolating between the wrong pair of bars gives a visibly different result.
constexpr tp::Bars kDamperCurve{-0.1, -0.2, -0.25, -0.3, -0.35, -0.4, -0.45, -0.7};

// For names known to be in the catalogue only: the optional is dereferenced without a check.
std::size_t idx(std::string_view name) { return *tp::Params::index(name); }
}  // namespace

TEST(Params, FreshRecordHoldsEveryDefaultAndNoCurve) {
  const tp::Params p;
  ASSERT_EQ(p.values.size(), tp::kParamCount);
  for (std::size_t i = 0; i < tp::kParamCount; ++i) EXPECT_EQ(p.values[i], tp::catalogue()[i].default_value);
  EXPECT_TRUE(p.curves.empty());
  EXPECT_EQ(p.get("aftersound"), -21.99);
}

// Writes through an alias land in the row it stands for, so "room" fills slot 113 and "reverb_mix"
// reads the same slot back. Both ends of a range are themselves allowed.
TEST(Params, SetStoresTheValueUnchangedAtBothEndsAndThroughAliases) {
  tp::Params p;
  ASSERT_TRUE(p.set("gain", 12));
  EXPECT_EQ(p.get("gain"), 12);
  ASSERT_TRUE(p.set("gain", -40));
  EXPECT_EQ(p.values[idx("gain")], -40);
  ASSERT_TRUE(p.set("room", 0.3));
  EXPECT_EQ(p.values[113], 0.3);
  EXPECT_EQ(p.get("reverb_mix"), 0.3);
  ASSERT_TRUE(p.set("room_size", 0.9));
  EXPECT_EQ(p.values[115], 0.9);
  ASSERT_TRUE(p.set("seed", 123456789012.0));
  EXPECT_EQ(p.get("seed"), 123456789012.0);
}

// The name "pattern" has no row, so there is no range to check and even NaN passes. The match is
// exact: with a trailing space it is an unknown name like any other.
TEST(Params, PatternIsAcceptedAndIgnored) {
  tp::Params p;
  const tp::Params before = p;
  EXPECT_TRUE(p.set("pattern", 7));
  EXPECT_TRUE(p.set("pattern", kNaN));
  EXPECT_EQ(p, before);
  EXPECT_EQ(p.set("pattern ", 1).error(), "unknown parameter 'pattern ' (see `sorvane-cli params`)");
}

TEST(Params, SetRefusesUnknownNamesAndValuesOutsideTheRowAndLeavesTheRecordAlone) {
  struct Case { const char* name; double value; const char* message; };
  // The message quotes the name as the caller typed it, so "room" is not turned into
  // "reverb_amount", and large bounds are printed as plain digits rather than with an exponent.
  const Case cases[] = {
      {"gain", 13, "parameter 'gain' = 13 out of range [-40, 12]"},
      {"gain", -40.5, "parameter 'gain' = -40.5 out of range [-40, 12]"},
      {"tuning", kNaN, "parameter 'tuning' = NaN out of range [415, 466]"},
      {"tuning", kInf, "parameter 'tuning' = inf out of range [415, 466]"},
      {"strike_position", 0.05, "parameter 'strike_position' = 0.05 out of range [0.06, 0.2]"},
      {"seed", -1, "parameter 'seed' = -1 out of range [0, 1000000000000]"},
      {"room", 2, "parameter 'room' = 2 out of range [0, 1]"},
      {"Gain", 0, "unknown parameter 'Gain' (see `sorvane-cli params`)"},
      {"", 0, "unknown parameter '' (see `sorvane-cli params`)"},
  };
  for (const auto& c : cases) {
    tp::Params p;
    const auto r = p.set(c.name, c.value);
    // Must stop the test on an unexpected success, since error() is read next and only a failed
    // result has one.
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.message);
    EXPECT_EQ(p, tp::Params{}) << c.name;
  }
}

TEST(Params, IterPairsNamesWithValuesUpToTheShorterLength) {
  tp::Params p;
  auto all = p.iter();
  ASSERT_EQ(all.size(), tp::kParamCount);
  EXPECT_EQ(all[119].first, "gain");
  EXPECT_EQ(all[119].second, 0.7);
  // With three values left the pairs end at index 2, although the catalogue still has more names.
  p.values.resize(3);
  all = p.iter();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2].first, "build_model");
}

TEST(ParamsDeathTest, GetOfANameOutsideTheCatalogueStopsTheProgram) {
  // The threadsafe style runs the death test in a freshly started process instead of continuing
  // from a bare fork, so threads in the parent cannot upset it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const tp::Params p;
  EXPECT_DEATH((void)p.get("loudness"), "unknown param loudness");
}

TEST(Curves, OnlyTheSevenCurveKnobsTakeOneByExactName) {
  const std::string tail =
      " takes no curve (those that do: hardness, strike, aftersound, sustain, damper, velocity_brightness, knock)";
  // A known knob without a curve, an alias and an unknown name all get the same answer, so
  // set_curve() does not report "nope" as an unknown parameter.
  for (const char* name : {"tone", "room", "gain", "nope"}) {
    tp::Params p;
    EXPECT_EQ(p.set_curve(name, kDamperCurve).error(), "'" + std::string(name) + "'" + tail);
  }
  for (const char* name : {"hardness", "strike", "aftersound", "sustain", "damper", "velocity_brightness", "knock"}) {
    tp::Params p;
    // One bar has to be non-zero, because eight zero bars mean "remove the curve" and curve()
    // would then return nothing. 0.1 fits the span of all seven knobs.
    EXPECT_TRUE(p.set_curve(name, {0.1, 0, 0, 0, 0, 0, 0, 0})) << name;
    EXPECT_EQ(p.curve(name), (tp::Bars{0.1, 0, 0, 0, 0, 0, 0, 0})) << name;
  }
}

TEST(Curves, BarsMayReachTheSpanWithinATolerance) {
  struct Case { const char* name; double bar; const char* message; };  // message null: accepted
  // A bar is an offset, so its limit is the width of the row's range in either direction:
  // aftersound runs from -36 to -6, which allows 30 and refuses -31. An excess of 5e-10 is let
  // through, 0.01 is not.
  const Case cases[] = {
      {"damper", 1.0000000005, nullptr},
      {"damper", -1.0, nullptr},
      {"damper", 1.01, "curve of 'damper': a bar beyond the slider's range of 1"},
      {"damper", -1.01, "curve of 'damper': a bar beyond the slider's range of 1"},
      {"damper", kNaN, "curve of 'damper': a bar beyond the slider's range of 1"},
      {"aftersound", 30, nullptr},
      {"aftersound", -31, "curve of 'aftersound': a bar beyond the slider's range of 30"},
      {"strike", kInf, "curve of 'strike': a bar beyond the slider's range of 4"},
      {"sustain", 2.6, "curve of 'sustain': a bar beyond the slider's range of 2.5"},
  };
  for (const auto& c : cases) {
    tp::Params p;
    // A curve is already in place before the attempt, so a refusal that cleared or changed
    // existing curves would be noticed.
    ASSERT_TRUE(p.set_curve("knock", {0.2, 0, 0, 0, 0, 0, 0, 0}));
    const tp::Params before = p;
    // The bad bar last: every bar is checked, not only the first.
    const auto r = p.set_curve(c.name, {0, 0, 0, 0, 0, 0, 0, c.bar});
    if (c.message == nullptr) {
      EXPECT_TRUE(r) << c.name << " " << c.bar;
    } else {
      ASSERT_FALSE(r) << c.name << " " << c.bar;
      EXPECT_EQ(r.error(), c.message);
      EXPECT_EQ(p, before);
    }
  }
}

TEST(Curves, EntriesStayInIndexOrderOnePerKnobAndZeroBarsRemoveThem) {
  tp::Params p;
  // Inserted as knock, hardness, damper, yet stored by catalogue index as 3, 11, 18. The order of
  // calls therefore does not affect whether two records compare equal.
  ASSERT_TRUE(p.set_curve("knock", {0.1, 0, 0, 0, 0, 0, 0, 0}));
  ASSERT_TRUE(p.set_curve("hardness", {0.2, 0, 0, 0, 0, 0, 0, 0}));
  ASSERT_TRUE(p.set_curve("damper", kDamperCurve));
  ASSERT_EQ(p.curves.size(), 3u);
  EXPECT_EQ(p.curves[0].first, 3u);
  EXPECT_EQ(p.curves[1].first, 11u);
  EXPECT_EQ(p.curves[2].first, 18u);

  ASSERT_TRUE(p.set_curve("hardness", {0.3, 0, 0, 0, 0, 0, 0, 0}));  // replaces, keeps its place
  ASSERT_EQ(p.curves.size(), 3u);
  EXPECT_EQ(p.curves[0].first, 3u);
  EXPECT_EQ(p.curves[0].second[0], 0.3);

  // Removing the middle entry moves knock from position 2 to 1, so a position in curves is not a
  // lasting handle to a knob.
  ASSERT_TRUE(p.set_curve("damper", tp::Bars{}));
  ASSERT_EQ(p.curves.size(), 2u);
  EXPECT_EQ(p.curves[1].first, 18u);
  EXPECT_FALSE(p.curve("damper"));
  ASSERT_TRUE(p.set_curve("sustain", tp::Bars{}));  // removing what is not there
  EXPECT_EQ(p.curves.size(), 2u);
  EXPECT_FALSE(p.curve("nope"));
  EXPECT_FALSE(p.curve("room"));
}

TEST(OnKey, CurvesFoldInAlongTheKeyboardAndAreClamped) {
  tp::Params p;
  ASSERT_TRUE(p.set_curve("damper", kDamperCurve));
  struct Case { std::uint8_t key; double damper; };
  // Bars sit at keys 24, 36 and so on up to 108, with straight lines between them and the end bars
  // held outside. Key 30 is halfway between -0.1 and -0.2, so the damper reads 1 - 0.15 = 0.85.
  // Key 107 is 11/12 of the way from -0.45 to -0.7.
  const Case cases[] = {
      {0, 0.9}, {21, 0.9}, {24, 0.9}, {30, 0.85}, {36, 0.8}, {42, 0.775},
      {60, 0.7}, {102, 0.425}, {107, 1 - (0.45 + 0.25 * 11.0 / 12.0)}, {108, 0.3}, {120, 0.3}, {255, 0.3},
  };
  for (const auto& c : cases) {
    const auto k = p.on_key(c.key);
    EXPECT_NEAR(k.get("damper"), c.damper, 1e-12) << int(c.key);
    // The folded copy carries no curves; otherwise folding it again would add the bars a second
    // time.
    EXPECT_TRUE(k.curves.empty());
  }
  // The sum is clamped to the row's range: 0.2 - 0.7 gives 0, and below -21.99 + 30 stops at the
  // maximum of -6.
  ASSERT_TRUE(p.set("damper", 0.2));
  EXPECT_EQ(p.on_key(108).get("damper"), 0);
  ASSERT_TRUE(p.set_curve("aftersound", {30, 30, 30, 30, 30, 30, 30, 30}));
  EXPECT_EQ(p.on_key(60).get("aftersound"), -6);
}

TEST(OnKey, FoldsEveryCurveAndLeavesOtherKnobsAlone) {
  tp::Params p;
  ASSERT_TRUE(p.set_curve("hardness", {0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1}));
  // Key 60 is C4, the fourth bar, so exactly -0.2 applies and knock goes from 0.35 to 0.15.
  ASSERT_TRUE(p.set_curve("knock", {0, 0, 0, -0.2, 0, 0, 0, 0}));
  const auto k = p.on_key(60);
  EXPECT_DOUBLE_EQ(k.get("hardness"), 0.6);
  EXPECT_DOUBLE_EQ(k.get("knock"), 0.15);
  tp::Params expected;
  // The two folded values are copied over so that the whole-record comparison tests only the rest:
  // the other knobs at their defaults and no curves left.
  expected.values[3] = k.values[3];
  expected.values[18] = k.values[18];
  EXPECT_EQ(k, expected);
  EXPECT_EQ(tp::Params{}.on_key(60), tp::Params{});
}

// Tone is neutral at 0.5 and resonance_mix at 1. Unlike on_key(), resolved() keeps the curves, so
// the result can equal the input even with one set.
TEST(Resolved, NeutralMacrosChangeNothing) {
  tp::Params p;
  ASSERT_TRUE(p.set_curve("damper", kDamperCurve));
  ASSERT_TRUE(p.set("body", 0.9));
  EXPECT_EQ(p.resolved(), p);
}

TEST(Resolved, ToneMovesItsSixKnobsAndHighSustain) {
  // The tone's distance from 0.5 sets the shift, so at 1 hardness rises by 0.25 and aftersound by
  // 4, while hf_sustain is multiplied by 2^1.3 instead of being shifted. Tone 0 mirrors this, with
  // hardness down by 0.25 and a factor of 2^-1.3.
  tp::Params bright;
  ASSERT_TRUE(bright.set("tone", 1));
  const auto r = bright.resolved();
  EXPECT_DOUBLE_EQ(r.get("hardness"), 0.75);
  EXPECT_EQ(r.get("transient"), 1);  // 0.8 + 0.3, clamped
  EXPECT_DOUBLE_EQ(r.get("string_ring"), 0.7);
  EXPECT_DOUBLE_EQ(r.get("aftersound"), -17.99);
  EXPECT_DOUBLE_EQ(r.get("treble_taper"), 0.65);
  EXPECT_DOUBLE_EQ(r.get("hammer_noise"), 0.65);
  EXPECT_DOUBLE_EQ(r.get("hf_sustain"), std::pow(2.0, 1.3));
  EXPECT_EQ(r.get("tone"), 1);  // the macro itself stays
  EXPECT_EQ(r.get("body"), 0.45);

  tp::Params warm;
  ASSERT_TRUE(warm.set("tone", 0));
  ASSERT_TRUE(warm.set("hf_sustain", 0.3));
  const auto w = warm.resolved();
  EXPECT_EQ(w.get("hf_sustain"), 0.25);  // 0.3 * 2^-1.3 = 0.12, clamped
  EXPECT_EQ(w.get("hardness"), 0.25);
  EXPECT_DOUBLE_EQ(tp::Params{}.resolved().get("hf_sustain"), 1.0);
  ASSERT_TRUE(warm.set("hf_sustain", 1));
  EXPECT_DOUBLE_EQ(warm.resolved().get("hf_sustain"), std::pow(2.0, -1.3));
}

TEST(Resolved, ResonanceMixScalesTheFourResonanceKnobsAfterTheTone) {
  tp::Params p;
  // The mix is a plain factor on the stored values: body 0.45 becomes 0.9, and the 0.6 set below
  // would become 1.2 and is clamped to 1.
  ASSERT_TRUE(p.set("resonance_mix", 2));
  auto r = p.resolved();
  EXPECT_DOUBLE_EQ(r.get("body"), 0.9);
  EXPECT_DOUBLE_EQ(r.get("soundboard"), 1.0);
  EXPECT_EQ(r.get("resonance"), 1);  // 1.3, clamped
  EXPECT_DOUBLE_EQ(r.get("string_ring"), 0.8);
  ASSERT_TRUE(p.set("body", 0.6));
  EXPECT_EQ(p.resolved().get("body"), 1);

  // Shows the order of the two macros. Scaling before the tone shift would give string_ring 0.4 *
  // 0.5 + 0.3 = 0.5 rather than 0.35.
  tp::Params both;
  ASSERT_TRUE(both.set("tone", 1));
  ASSERT_TRUE(both.set("resonance_mix", 0.5));
  r = both.resolved();
  EXPECT_DOUBLE_EQ(r.get("string_ring"), 0.35);  // (0.4 + 0.3) * 0.5
  EXPECT_DOUBLE_EQ(r.get("body"), 0.225);
  EXPECT_EQ(r.get("resonance_mix"), 0.5);
}

TEST(OutputGain, SumsTheFourLevels) {
  tp::Params p;
  // A fresh record gives the gain default alone, so the other three levels add nothing until they
  // are set. The sum below is -3 + 1.5 - 2 + 4 = 0.5.
  EXPECT_DOUBLE_EQ(p.output_gain_db(), 0.7);
  ASSERT_TRUE(p.set("gain", -3));
  ASSERT_TRUE(p.set("piano_level", 1.5));
  ASSERT_TRUE(p.set("style_level", -2));
  ASSERT_TRUE(p.set("space_level", 4));
  EXPECT_DOUBLE_EQ(p.output_gain_db(), 0.5);
}

TEST(OptionText, OverridesReadNameEqualsValue) {
  struct Case { const char* text; const char* error; double gain; };  // error null: gain expected
  // The text is split at the first '=', so "gain=1=2" leaves "1=2", which is no number. Number
  // errors quote the whole text with its blanks, while an unknown name is quoted trimmed. "nan"
  // does parse as a number and is refused later by the range check.
  const Case cases[] = {
      {" gain = -3 ", nullptr, -3},
      {"gain=+1.5", nullptr, 1.5},
      {"gain=1e1", nullptr, 10},
      {"\tgain\u00a0=\u30002", nullptr, 2},  // Unicode blanks are trimmed too
      {"gain", "expected key=value, got 'gain'", 0},
      {"", "expected key=value, got ''", 0},
      {"gain=loud", "invalid number in 'gain=loud'", 0},
      {" gain= ", "invalid number in ' gain= '", 0},
      {"gain=1=2", "invalid number in 'gain=1=2'", 0},
      {"gain=13", "parameter 'gain' = 13 out of range [-40, 12]", 0},
      {"gain=nan", "parameter 'gain' = NaN out of range [-40, 12]", 0},
      {" loud = 1", "unknown parameter 'loud' (see `sorvane-cli params`)", 0},
      // A cut-off blank's lead bytes before a letter are no blank: the letter stays in the name.
      {"\xE2\x80gain=1", "unknown parameter '\xE2\x80gain' (see `sorvane-cli params`)", 0},
  };
  for (const auto& c : cases) {
    tp::Params p;
    const auto r = p.apply_override(c.text);
    if (c.error == nullptr) {
      // The streamed r.error() is evaluated only when the assertion fails, so a successful result
      // is not asked for its error.
      ASSERT_TRUE(r) << c.text << ": " << r.error();
      EXPECT_EQ(p.get("gain"), c.gain) << c.text;
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error(), c.error);
      EXPECT_EQ(p, tp::Params{}) << c.text;
    }
  }
  tp::Params p;
  // Overrides follow the rules of set(): aliases work, and "pattern" is accepted without effect.
  ASSERT_TRUE(p.apply_override("room=0.25"));
  EXPECT_EQ(p.get("reverb_amount"), 0.25);
  EXPECT_TRUE(p.apply_override("pattern=3"));
}

TEST(OptionText, CurvesReadNameEqualsEightBars) {
  struct Case { const char* text; const char* error; };  // error null: the damper curve below
  // Pieces are parsed before they are counted, so a trailing comma reports the empty ninth piece
  // as an invalid number, not a wrong count. Eight zeros for "tone" still fail: the knob is
  // checked before zero bars are taken as a removal.
  const Case cases[] = {
      {"damper=-0.1,-0.2,-0.25,-0.3,-0.35,-0.4,-0.45,-0.7", nullptr},
      {" damper = -0.1 , -0.2,-0.25 ,-0.3,-0.35,-0.4,-0.45, -0.7 ", nullptr},
      {"damper=0,0,0,0,0,0,0", "a curve has 8 bars (C1 to C8): 'damper=0,0,0,0,0,0,0'"},
      {"damper=0,0,0,0,0,0,0,0,0", "a curve has 8 bars (C1 to C8): 'damper=0,0,0,0,0,0,0,0,0'"},
      {"damper=0,0,0,0,0,0,0,0,", "invalid number in 'damper=0,0,0,0,0,0,0,0,'"},
      {"damper=0,0,x,0,0,0,0", "invalid number in 'damper=0,0,x,0,0,0,0'"},  // read before the count
      {"damper=", "invalid number in 'damper='"},
      {"damper", "expected knob=b1,...,b8, got 'damper'"},
      {"damper=0,0,0,0,0,0,0,2", "curve of 'damper': a bar beyond the slider's range of 1"},
      {"tone=0,0,0,0,0,0,0,0",
       "'tone' takes no curve (those that do: hardness, strike, aftersound, sustain, damper, "
       "velocity_brightness, knock)"},
  };
  for (const auto& c : cases) {
    tp::Params p;
    const auto r = p.apply_curve(c.text);
    if (c.error == nullptr) {
      ASSERT_TRUE(r) << c.text << ": " << r.error();
      EXPECT_EQ(p.curve("damper"), kDamperCurve);
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error(), c.error);
      EXPECT_EQ(p, tp::Params{}) << c.text;
    }
  }
  tp::Params p;
  ASSERT_TRUE(p.apply_curve("knock=0.1,0,0,0,0,0,0,0"));
  ASSERT_TRUE(p.apply_curve("knock=0,0,0,0,0,0,0,0"));
  EXPECT_TRUE(p.curves.empty());
}

TEST(DebugText, NamesTheRecordAndBothFields) {
  tp::Params p;
  // The field is replaced by five values only, so debug() has to print what the record holds and
  // not the full catalogue. Whole numbers keep a ".0", and a curve shows its catalogue index
  // instead of the knob's name.
  p.values = {2.0, 0.06, -21.99, kNaN, 1e12};
  p.curves = {{11, kDamperCurve}};
  EXPECT_EQ(p.debug(),
            "Params { values: [2.0, 0.06, -21.99, NaN, 1000000000000.0], curves: [(11, [-0.1, -0.2, -0.25, "
            "-0.3, -0.35, -0.4, -0.45, -0.7])] }");
  p.values.clear();
  p.curves.clear();
  EXPECT_EQ(p.debug(), "Params { values: [], curves: [] }");
}

// The fields are public, so a record may come cut short or with a stray curve index: every
// operation still has a defined result (missing values read as their defaults).
TEST(Params, ARecordCutShortStillReadsAndFoldsSafely) {
  tp::Params p;
  p.values.resize(5);
  // Index 500 lies beyond the catalogue, so folding has to skip that entry and still apply the one
  // for hardness at index 3.
  p.curves = {{3, {0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1}}, {500, {1, 1, 1, 1, 1, 1, 1, 1}}};
  EXPECT_EQ(p.get("gain"), 0.7);
  EXPECT_DOUBLE_EQ(p.output_gain_db(), 0.7);
  EXPECT_DOUBLE_EQ(p.on_key(60).get("hardness"), 0.6);
  // Tone is row 55, so set() grows the five values to 56. The slots between must be filled with
  // defaults, not zeros, and gain at 119 stays beyond the end and is read from the catalogue.
  ASSERT_TRUE(p.set("tone", 1));
  EXPECT_EQ(p.values.size(), 56u);
  EXPECT_DOUBLE_EQ(p.resolved().get("hardness"), 0.75);
}

TEST(Params, ANanStoredThroughTheFieldStaysNaNWhenFoldedOrResolved) {
  tp::Params p;
  // Written straight into the field because set() refuses NaN. Clamping must let it pass instead
  // of turning it into a bound, so a bad value stays visible. A NaN tone also spreads to the knobs
  // it moves, such as hf_sustain, but not to body, which only resonance_mix scales.
  p.values[idx("hardness")] = kNaN;
  p.values[idx("tone")] = kNaN;
  ASSERT_TRUE(p.set_curve("hardness", {0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1}));
  EXPECT_TRUE(std::isnan(p.on_key(60).get("hardness")));
  const auto r = p.resolved();
  EXPECT_TRUE(std::isnan(r.get("hardness")));
  EXPECT_TRUE(std::isnan(r.get("hf_sustain")));
  EXPECT_EQ(r.get("body"), 0.45);
}
