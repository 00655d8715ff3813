/*
 * Pins what the slider panels show: which knobs each slider set and instrument brings up, in which
 * order, and how their names and values read. The expected lists and counts are written out, so
 * adding, moving or renaming a knob in the groups means changing them here too. Knobs are looked
 * up by name through knob_spec, which stops the program on an unknown one. The last test covers
 * byte_at, which turns a character position in typed text into a byte offset.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tessaline-core/params/params.hpp"
#include "tessaline/knobs/knob_groups.hpp"
#include "tessaline/live/knob_steps.hpp"
#include "tessaline/knobs/label.hpp"
#include "tessaline/live/panels.hpp"
#include "tessaline/vary/vary.hpp"

namespace {

using namespace tessaline::live;
using Names = std::vector<std::string_view>;

// Each instrument starts with an empty set, so a knob may appear for both piano and winds but not
// in two groups of the same one.
TEST(Panels, EverySliderIsACatalogueParameterShownOnce) {
  for (bool winds : {false, true}) {
    std::set<std::string_view> seen;
    for (const tessaline::knobs::KnobGroup& g : tessaline::knobs::groups(winds)) {
      for (std::string_view k : g.knobs) {
        EXPECT_TRUE(tessaline_core::params::Params::index(k)) << k;
        EXPECT_TRUE(seen.insert(k).second) << k << " twice";
      }
    }
  }
}

// Sets 0 and 1 show nothing, 2 shows the bottom row and 3 shows everything; 7 gives the same piano
// sliders as 3. The counts are totals over the visible groups, so a new knob changes them.
TEST(Panels, VisibleCountsPerSliderSet) {
  struct Case {
    std::uint8_t set;
    bool winds;
    std::size_t count;
    std::string_view first;
  };
  const Case cases[] = {
      {0, false, 0, ""},           {1, false, 0, ""},           {1, true, 0, ""},
      {2, false, 30, "mic_inside"}, {3, false, 79, "size"},      {2, true, 15, "reverb_amount"},
      {3, true, 29, "wind_inst"},  {7, false, 79, "size"},
  };
  for (const Case& c : cases) {
    const auto shown = visible_knobs(c.set, c.winds);
    // The set is a std::uint8_t, which a stream would print as a character, hence the int.
    EXPECT_EQ(shown.size(), c.count) << int(c.set) << (c.winds ? " winds" : " piano");
    if (!shown.empty()) {
      EXPECT_EQ(shown.front(), c.first);
    }
  }
  // The bottom row ends with Touch & pedals: the winds' has Dynamic range alone.
  EXPECT_EQ(visible_knobs(2, true).back(), "dynamic_range");
  EXPECT_EQ(visible_knobs(2, false).back(), "una_corda");
}

// The comparison covers order as well as membership, so moving a knob within its group can fail
// here.
TEST(Panels, SoundSlidersLeaveOutTuningCalibrationAndChoices) {
  const Names piano{"size",          "strike_position", "hammer_weight", "tone",          "hardness",
                    "tone_match",    "attack",          "onset",         "transient",     "strike",
                    "strike_level",  "unison_strike",   "even_keys",     "impact",        "knock",
                    "hammer_noise",  "ping",            "stretch",       "unison",        "beating",
                    "treble_motion", "purity",          "unison_register", "polarization", "rattle",
                    "phantom",       "sustain",         "hf_ceiling",    "hf_sustain",    "hf_register",
                    "prompt_ratio",  "aftersound",      "bell",          "treble_fall",   "body",
                    "body_low",      "body_ring",       "soundboard",    "phase_scatter", "resonance",
                    "resonance_tone"};
  const Names winds{"wind_players", "wind_detune",  "wind_timing", "wind_intonation", "wind_swell",       "wind_breath",
                    "wind_attack",  "wind_release", "wind_bright", "wind_vibrato",    "wind_vibrato_rate"};
  // begin and end come from separate calls, so sound_knobs has to return a view of the same
  // storage each time.
  EXPECT_EQ(Names(tessaline::knobs::sound_knobs(false).begin(), tessaline::knobs::sound_knobs(false).end()), piano);
  EXPECT_EQ(Names(tessaline::knobs::sound_knobs(true).begin(), tessaline::knobs::sound_knobs(true).end()), winds);
  // Variation of the sound options works over the same list.
  const auto varied = tessaline::vary::knobs();
  EXPECT_EQ(Names(varied.begin(), varied.end()), winds);
}

// The label table and rule are tested with the label itself; here what the panels add.
TEST(SliderLabels, EverySliderShownReadsAsWords) {
  EXPECT_EQ(tessaline::knobs::label("wind"), "Wind");  // no underscore: nothing dropped
  EXPECT_EQ(tessaline::knobs::label("wind_legato"), "Joined notes");
  for (bool winds : {false, true}) {
    for (std::string_view k : visible_knobs(3, winds)) {
      const std::string l = tessaline::knobs::label(k);
      // Neither the separator nor the "wind" prefix of a parameter name may reach the screen; the
      // bare "wind" above keeps its word because it has no prefix to drop.
      EXPECT_EQ(l.find('_'), std::string::npos) << k;
      EXPECT_FALSE(l.starts_with("Wind")) << k;
    }
  }
}

struct TextCase {
  std::string_view name;
  double value;
  std::string_view text;
};

// The fine step alone doesn't settle the decimals. Gain has a fine step of 0.1, yet 12 reads
// "12.0" and 0.7 reads "0.70"; character steps by 1 and shows 25 as "25" but 2.5 as "2.50". Large
// seeds are written out in digits, without an exponent.
TEST(SliderText, FmtKnobShowsTheDecimalsOfTheFineStep) {
  const TextCase cases[] = {
      {"hardness", 0.5, "0.50"},       {"strike_position", 0.12, "0.120"}, {"eq_1k", -3.5, "-3.50"},
      {"gain", 12, "12.0"},            {"reverb_decay", 1.6, "1.60"},      {"hf_ceiling", 4500, "4500"},
      {"tuning", 440, "440.0"},        {"aftersound", -21.99, "-22.0"},    {"gain", 0.7, "0.70"},
      {"gain", -40, "-40.0"},          {"seed", 1e12, "1000000000000"},    {"character", 25, "25"},
      {"character", 2.5, "2.50"},      {"phantom", 0.2, "0.200"},          {"hf_ceiling", 12.34, "12.3"},
      {"wind_players", 3, "3.00"},     {"reverb_predelay", 12.34, "12.3"}, {"gain", 123.456, "123.456"},
      {"wind_inst", 3, "3.00"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(fmt_knob(c.value, knob_spec(c.name)), c.text) << c.name << " " << c.value;
}

// The value is rounded and then held within the list: 6.4 picks index 6, -1 the first name, and 31
// the last of the 30, the same as 29. A knob without choices, such as gain, falls back to its
// number.
TEST(SliderText, ChoiceSlidersShowTheirChoice) {
  const TextCase cases[] = {
      {"wind_inst", 31, "Bagpipe Drones"}, {"wind_inst", 29, "Bagpipe Drones"}, {"wind_inst", -1, "Trumpet"},
      {"wind_inst", 6.4, "French Horn"},   {"wind_legato", 0.6, "Slurred"},     {"wind_legato", 0.4, "Tongued"},
      {"wind_ensemble", 8, "Dixieland"},   {"wind_ensemble", 1, "Horn section"}, {"gain", 0.7, "0.70"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(knob_text(c.value, knob_spec(c.name)), c.text) << c.name << " " << c.value;
  EXPECT_EQ(choice_names("wind_inst").size(), 30u);
  EXPECT_EQ(choice_names("wind_ensemble").size(), 9u);
}

TEST(Panels, SliderSetTexts) {
  EXPECT_EQ(slider_set_text(0), "hidden");
  EXPECT_EQ(slider_set_text(1), "hidden");
  EXPECT_EQ(slider_set_text(2), "mix & touch (the bottom row)");
  EXPECT_EQ(slider_set_text(3), "all");
}

// Names the instrument lacks are dropped and the rest keep their order, so the winds lose "Mics"
// but keep "Reverb & output". The result may be empty.
TEST(Panels, ListPanelsKeepsWhatTheInstrumentHas) {
  const Names mics_reverb{"Mics", "Reverb & output"};
  const Names build_character{"Build", "Character"};
  EXPECT_EQ(list_panels(mics_reverb, false), mics_reverb);
  EXPECT_EQ(list_panels(mics_reverb, true), Names{"Reverb & output"});
  EXPECT_EQ(list_panels(build_character, false), build_character);
  EXPECT_TRUE(list_panels(build_character, true).empty());
  const Names winds_own{"EQ", "Instrument", "Touch & pedals"};
  EXPECT_EQ(list_panels(winds_own, true), winds_own);
}

// A position past the end gives the size of the text, so the result can be used as an insertion
// point without another check.
TEST(TypedText, ByteAtCountsCharacters) {
  const std::string_view text = "a\xC3\xA9 b";  // a, é, blank, b
  EXPECT_EQ(byte_at(text, 0), 0u);
  EXPECT_EQ(byte_at(text, 1), 1u);
  // The é takes two bytes, so character 2, the blank, starts at byte 3 and not 2.
  EXPECT_EQ(byte_at(text, 2), 3u);
  EXPECT_EQ(byte_at(text, 3), 4u);
  EXPECT_EQ(byte_at(text, 4), 5u);
  EXPECT_EQ(byte_at("ab", 5), 2u);
  EXPECT_EQ(byte_at("", 1), 0u);
  // A cut sequence at the end never gives an offset past the text.
  EXPECT_EQ(byte_at("a\xE2\x82", 2), 3u);
  EXPECT_EQ(byte_at("\xF0\x9F\x8E\xB9x", 1), 4u);
}

}  // namespace
