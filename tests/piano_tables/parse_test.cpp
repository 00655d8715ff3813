// Reading the table texts: the reader's messages, the checks each table makes, and the derived
// tables (cleaned, evened, strike evened) against values worked out by hand.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tessaline-core/model/ping.hpp"
#include "tessaline-core/model/regulate.hpp"
#include "tessaline-core/model/residual.hpp"
#include "tessaline-core/model/ring.hpp"
#include "tessaline-core/model/tonematch.hpp"
#include "tessaline-core/model/touch.hpp"
#include "tessaline-core/model/voicing.hpp"
#include "tests/piano_tables/fixtures.hpp"

namespace {

using namespace piano_test;
using tessaline_core::ping::Ping;
using tessaline_core::regulate::Regulation;
using tessaline_core::residual::Residual;
using tessaline_core::ring::RingTable;
using tessaline_core::ring::RingTone;
using tessaline_core::tonematch::ToneMatch;
using tessaline_core::voicing::Decay;
using tessaline_core::voicing::Touch;
using tessaline_core::voicing::Voicing;
using ::testing::EndsWith;
using ::testing::HasSubstr;

// Small JSON fixtures are changed in one place, dumped to text and given to the table readers, and
// the tests then check either the exact message or the values that were read. Later tests build
// Voicing and Regulation values and compare the derived tables with numbers worked out by hand. A
// fixture is copied before it is changed, so no case sees another's damage. Notes are kept as a
// list of key and data pairs, and many checks address them by position in that list, not by key;
// this helper collects the keys so that the order can be checked too.
std::vector<int> keys_of(const Voicing& v) {
  std::vector<int> keys;
  for (const auto& [k, note] : v.notes) keys.push_back(k);
  return keys;
}

// A name counts when it reads as a number from 0 to 255, with a plus sign or leading zeros
// allowed. A bad name drops only its own note, and the table is refused when no note remains.
TEST(VoicingParse, NoteNamesConvertAsUnsignedDecimalsAndTheRestAreSkipped) {
  struct Case {
    std::vector<const char*> names;
    std::vector<int> keys;  // empty: "empty voicing table"
  };
  const Case cases[] = {
      {{"C4", "-60", "256"}, {}},
      {{"+60"}, {60}},
      {{"060"}, {60}},
      {{"72", "x", "60", ""}, {60, 72}},
      {{"255", "0"}, {0, 255}},
  };
  for (const Case& c : cases) {
    Json j = voicing_json();
    const Json note = j["notes"]["60"];
    // Emptied first, so that the fixture's own keys cannot hide a name that was skipped.
    j["notes"] = Json::object();
    for (const char* name : c.names) j["notes"][name] = note;
    const auto v = Voicing::parse_with(j.dump(), std::nullopt);
    SCOPED_TRACE(j["notes"].dump());
    if (c.keys.empty()) {
      ASSERT_FALSE(v);
      EXPECT_EQ(v.error(), "empty voicing table");
    } else {
      ASSERT_TRUE(v) << v.error();
      EXPECT_EQ(keys_of(*v), c.keys);
    }
  }
}

TEST(VoicingParse, TopTextReplacesNotesOfTheSameNameAndAddsItsOthers) {
  Json top = voicing_json();
  // Key 60 is now only in the base, 63 is in both with another frequency, and 81 is only in the
  // top text. The result must hold all three, with 261.0 kept for key 60 and 300.0 taken for key
  // 63.
  top["notes"].erase("60");
  top["notes"]["63"]["freq"] = {300.0, 600.0};
  top["notes"]["81"] = top["notes"]["63"];
  const auto v = Voicing::parse_with(voicing_json().dump(), top.dump());
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(keys_of(*v), (std::vector<int>{60, 63, 81}));
  EXPECT_EQ(v->notes[0].second.freq[0], 261.0);
  EXPECT_EQ(v->notes[1].second.freq[0], 300.0);
}

TEST(VoicingParse, TopTextWithOtherVelocitiesIsRefused) {
  Json top = voicing_json();
  // The lists differ from the base in a value, by being shorter and by being longer. The single
  // element needs Json::array, because Json{35} may be taken as the plain number.
  for (const Json& velocities : {Json{35, 62}, Json::array({35}), Json{35, 61, 91}}) {
    top["velocities"] = velocities;
    const auto v = Voicing::parse_with(voicing_json().dump(), top.dump());
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error(), "the two voicing tables have different velocity layers");
  }
}

TEST(TableReader, RecordsReadFromObjectsOrArraysWithTheReadersMessages) {
  struct Case {
    const char* what;
    // The first index of decay is the velocity layer and the second the partial. Null is accepted
    // here, since a partial may have no decay.
    Json decay;      // replaces the first decay of note 60
    std::string error;  // empty: reads
  };
  const Case cases[] = {
      {"array form", Json{0.5, 4.0, -20.0}, ""},
      {"null", nullptr, ""},
      {"short array", Json{0.5, 4.0}, "invalid length 2, expected struct Decay with 3 elements"},
      {"missing member", Json{{"sigma_after", 1.0}, {"after_db", 0.0}}, "missing field `prompt_ratio`"},
      {"text for a number", Json{{"sigma_after", "x"}, {"prompt_ratio", 1.0}, {"after_db", 0.0}},
       "invalid type: string \"x\", expected f64"},
      {"number for a record", Json(5), "invalid type: integer `5`, expected struct Decay with 3 elements"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json j = voicing_json();
    // Only this one record changes, so an error can come from nowhere else.
    j["notes"]["60"]["decay"][0][0] = c.decay;
    const auto v = Voicing::parse_with(j.dump(), std::nullopt);
    if (c.error.empty()) EXPECT_TRUE(v) << v.error();
    else {
      ASSERT_FALSE(v);
      EXPECT_EQ(v.error(), c.error);
    }
  }
  // The whole table as arrays of members.
  const Json note = Json::array({Json::array({261.0}), Json::array({Json::array({-10.0})}),
                                 Json::array({Json::array({Json::array({0.5, 4.0, -20.0})})})});
  // Members are then taken by position: velocities before notes, and within a note freq, amp_db
  // and decay. The notes stay an object, because their keys are names and not members.
  const auto v = Voicing::parse_with(Json::array({Json::array({35}), Json{{"60", note}}}).dump(), std::nullopt);
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->notes[0].second.decay[0][0], (Decay{0.5, 4.0, -20.0}));
}

TEST(TableReader, TextThatIsNotJsonNamesWhereReadingStopped) {
  const auto r = Regulation::parse("{\n  \"velocities\": [1,\n}");
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error(), HasSubstr("syntax error"));
  // The place is checked exactly, while the wording between it and "syntax error" is left open.
  EXPECT_THAT(r.error(), EndsWith(" at line 3 column 1"));
}

// The reader refuses a number too large for a double: the table is absent, its message the
// reader's with the number's place.
TEST(TableReader, NonFiniteNumberMakesTheTableAbsent) {
  Json j = regulation_json();
  std::string text = j.dump();
  // The text is edited because a JSON value cannot write out a number beyond the range of double,
  // which ends near 1.8e308. The fixture must contain "2.0": if find came back empty-handed,
  // replace would throw.
  text.replace(text.find("2.0"), 3, "1e999");
  const auto r = Regulation::parse(text);
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error(), HasSubstr("1e999"));
  EXPECT_THAT(r.error(), HasSubstr(" at line 1 column "));

  std::string ring = ring_json().dump();
  // The count has to match the length of the text searched for, here four characters, or the JSON
  // around it would be damaged. A large negative number is refused as well.
  ring.replace(ring.find("-6.0"), 4, "-1e999");
  EXPECT_FALSE(RingTable::read(ring));
  std::string voicing = voicing_json().dump();
  voicing.replace(voicing.find("261.0"), 5, "1E+400");
  EXPECT_FALSE(Voicing::parse_with(voicing, std::nullopt));
}

TEST(RegulationParse, NeedsEightyEightRowsOfOneValuePerVelocity) {
  const std::string shape = "regulation table: 88 keys of one value per velocity expected";
  EXPECT_TRUE(Regulation::parse(regulation_json().dump()));
  Json short_table = regulation_json();
  // This leaves 87 rows, each of the right width.
  short_table["db"].erase(0);
  Json short_row = regulation_json();
  short_row["db"][40] = {1.0};
  // Rows without values would agree with an empty velocity list, so this case shows that zero
  // velocities are refused in their own right.
  Json no_velocities = regulation_json(Json::array(), Json::array());
  for (const Json& j : {short_table, short_row, no_velocities}) {
    const auto r = Regulation::parse(j.dump());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), shape);
  }
}

TEST(ToneMatchParse, ChecksShapesAndAscendingPositiveRatios) {
  // Every call starts from a new fixture and makes one change, so each entry in the list breaks a
  // single rule.
  const auto broken = [](auto change) {
    Json j = tone_json();
    change(j);
    return j;
  };
  const Json bad[] = {
      broken([](Json& j) { j["keys"] = Json::array(); }),
      broken([](Json& j) { j["db"].erase(1); }),
      broken([](Json& j) { j["db"][1][0] = {1, 2}; }),
      broken([](Json& j) { j["level"][0] = {1}; }),
      broken([](Json& j) { j["ratios"] = {1, 3, 2}; }),  // not ascending
      broken([](Json& j) { j["ratios"] = {1, 1, 2}; }),  // not strictly
      broken([](Json& j) { j["ratios"] = {0, 1, 2}; }),  // not positive
      broken([](Json& j) { j["ratios"] = {-2, -1, 2}; }),
  };
  for (const Json& j : bad) {
    const auto t = ToneMatch::parse(j.dump());
    ASSERT_FALSE(t) << j.dump();
    EXPECT_EQ(t.error(), "tone match table: empty or inconsistent");
  }
  // The level member is optional. Without it the table still reads, and level_at answers 0.0
  // instead of reaching into an empty list.
  Json no_level = tone_json();
  no_level.erase("level");
  const auto t = ToneMatch::parse(no_level.dump());
  ASSERT_TRUE(t) << t.error();
  EXPECT_TRUE(t->level.empty());
  EXPECT_EQ(ToneMatch::level_at(*t, 22, 50.0), 0.0);
}

TEST(PingParse, KeysAndShapesAreCheckedNoteByNote) {
  Json five = {{"velocities", {35, 61, 91, 124}},
               {"bands", {{1500, 2500}, {2500, 4000}, {4000, 6000}, {6000, 8500}, {8500, 11000}}}};
  // A layer has one entry per band, and null stands for a band without a value. Only the middle
  // band is filled, which is enough for a valid layer.
  const Json layer = Json::array({nullptr, nullptr, Json{-20, 1}, nullptr, nullptr});
  struct Case {
    Json notes;
    std::string error;
  };
  // Unlike in the voicing table, one bad name refuses the whole table. The shape is checked before
  // the name: "6x" with a last layer of one band gets the shape message, while "x" with a full
  // shape gets the message about digits.
  const Case cases[] = {
      {{{"x", {layer, layer, layer, layer}}}, "invalid digit found in string"},
      {{{"", {layer, layer, layer, layer}}}, "cannot parse integer from empty string"},
      {{{"256", {layer, layer, layer, layer}}}, "number too large to fit in target type"},
      {{{"60", {layer, layer, layer}}}, "ping table: key 60 does not have 4 layers of 5 bands"},
      {{{"6x", {layer, layer, layer, Json::array({nullptr})}}}, "ping table: key 6x does not have 4 layers of 5 bands"},
      {Json::object(), "ping table: no notes"},
      {{{"+60", {layer, layer, layer, layer}}}, ""},
  };
  for (const Case& c : cases) {
    Json j = five;
    j["notes"] = c.notes;
    const auto p = Ping::parse(j.dump());
    if (c.error.empty()) {
      ASSERT_TRUE(p) << p.error();
      // The plus sign is accepted and the key is stored as the number 60.
      EXPECT_EQ(p->notes[0].first, 60);
    } else {
      ASSERT_FALSE(p);
      EXPECT_EQ(p.error(), c.error);
    }
  }
}

TEST(TableChecks, RingToneTouchAndResidualArePresentOrAbsent) {
  Json ring_87 = ring_json();
  // Removing one of the 88 rows must be enough to refuse the table; the tone and touch tables are
  // tried in the same way.
  ring_87["late"].erase(0);
  Json ring_no_after = ring_json();
  // This member may be left out: the table still reads and its list is empty.
  ring_no_after.erase("after");
  Json ring_no_velocities = ring_json();
  ring_no_velocities["velocities"] = Json::array();
  EXPECT_TRUE(RingTable::read(ring_json().dump()));
  EXPECT_FALSE(RingTable::read(ring_87.dump()));
  EXPECT_FALSE(RingTable::read(ring_no_velocities.dump()));
  const auto no_after = RingTable::read(ring_no_after.dump());
  ASSERT_TRUE(no_after);
  EXPECT_TRUE(no_after->after.empty());

  const Json tone = {{"partials", rows88({-1.0, -2.0})}};
  Json tone_87 = tone;
  tone_87["partials"].erase(0);
  EXPECT_TRUE(RingTone::read(tone.dump()));
  EXPECT_FALSE(RingTone::read(tone_87.dump()));

  const Json touch = {{"velocities", {5, 10}}, {"top", 35}, {"db", rows88({{1.0}, {2.0}})}};
  Json touch_87 = touch, touch_no_velocities = touch;
  touch_87["db"].erase(0);
  touch_no_velocities["velocities"] = Json::array();
  EXPECT_TRUE(Touch::read(touch.dump()));
  EXPECT_FALSE(Touch::read(touch_87.dump()));
  EXPECT_FALSE(Touch::read(touch_no_velocities.dump()));

  Json residual_24 = residual_json(), residual_no_key = residual_json();
  residual_24["band_edges_hz"].erase(0);
  // The only note has a name that is no number, so no usable key remains and the table is absent.
  residual_no_key["notes"] = {{"C4", residual_json()["notes"]["60"]}};
  EXPECT_TRUE(Residual::read(residual_json().dump()));
  EXPECT_FALSE(Residual::read(residual_24.dump()));
  EXPECT_FALSE(Residual::read(residual_no_key.dump()));
}

// Keys 78, 81 and 84, one layer, one partial.
Voicing three_keys(const Decay& d78, const Decay& d81, const Decay& d84) {
  Voicing v;
  v.velocities = {61};
  // The braces fill one note in the order freq, amp_db, decay. The keys are given in ascending
  // order, so positions 0, 1 and 2 below mean 78, 81 and 84.
  for (const auto& [key, d] : {std::pair{78, d78}, std::pair{81, d81}, std::pair{84, d84}})
    v.notes.emplace_back(key, tessaline_core::voicing::NoteData{{100.0}, {{-10.0}}, {{d}}});
  return v;
}

// Takes the first partial of the first layer; p is a position in notes, not a key. The optional is
// dereferenced without a check, so the decay must be present.
Decay decay_of(const Voicing& v, std::size_t p) { return *v.notes[p].second.decay[0][0]; }

TEST(DerivedTables, EvenedAveragesUpperKeysWithTheirNeighboursOnly) {
  // Prompt rates s x r: 2, 16 and 4.
  const Voicing src = three_keys({1.0, 2.0, -10.0}, {4.0, 4.0, -20.0}, {4.0, 1.0, -30.0});
  const Voicing e = Voicing::evened(src);
  EXPECT_EQ(decay_of(e, 0), decay_of(src, 0));  // MIDI 78 is left alone
  // 81: weights 1/4, 1/2, 1/4 in the logarithm. Rate 4^(3/4); prompt rate 2^(1/4) 16^(1/2) 4^(1/4).
  EXPECT_NEAR(decay_of(e, 1).sigma_after, 2.8284271247461903, 1e-12);
  // The evened ratio is the evened prompt rate divided by the evened rate, about 6.727 / 2.828 =
  // 2.378.
  EXPECT_NEAR(decay_of(e, 1).prompt_ratio, 6.727171322029716 / 2.8284271247461903, 1e-12);
  // The after level is averaged directly in decibels: -10/4 - 20/2 - 30/4 = -20.
  EXPECT_NEAR(decay_of(e, 1).after_db, -20.0, 1e-12);
  // 84, at the end: weights 1/3, 2/3. Prompt rate 16^(1/3) 4^(2/3) = 6.3496..., rate 4.
  EXPECT_NEAR(decay_of(e, 2).sigma_after, 4.0, 1e-12);
  EXPECT_NEAR(decay_of(e, 2).prompt_ratio, 6.3496042078727974 / 4.0, 1e-12);
  EXPECT_NEAR(decay_of(e, 2).after_db, -80.0 / 3.0, 1e-12);
}

TEST(DerivedTables, EvenedKeepsUnusableDecaysAndSkipsThemAsNeighbours) {
  // Key 78 has a rate of 0 and key 84 a negative prompt ratio, neither of which has a usable
  // logarithm. Key 81 is usable, but its after level of 5 is above 0.
  const Voicing src = three_keys({0.0, 2.0, -10.0}, {4.0, 4.0, 5.0}, {4.0, -1.0, -30.0});
  const Voicing e = Voicing::evened(src);
  // 81 evens with nobody: its own values, its after level held at 0.
  EXPECT_NEAR(decay_of(e, 1).sigma_after, 4.0, 1e-12);
  EXPECT_NEAR(decay_of(e, 1).prompt_ratio, 4.0, 1e-12);
  EXPECT_EQ(decay_of(e, 1).after_db, 0.0);
  EXPECT_EQ(decay_of(e, 2), decay_of(src, 2));  // prompt ratio not above 0: unchanged
  // A prompt ratio below 1 after averaging is held at 1.
  const Voicing fall = Voicing::evened(three_keys({1.0, 1.0, 0.0}, {8.0, 0.5, 0.0}, {1.0, 1.0, 0.0}));
  EXPECT_EQ(decay_of(fall, 1).prompt_ratio, 1.0);
}

TEST(DerivedTables, CleanedRemovesLevelsBelowMinus300WithTheirDecays) {
  Json j = voicing_json();
  j["notes"]["60"]["amp_db"][1] = {-355.2, -300.0};
  // Cleaning has to cope with a decay list that ends before the levels do, and must not lengthen
  // it.
  j["notes"]["60"]["decay"][1] = Json::array({nullptr});  // shorter than the levels
  j["notes"]["63"]["amp_db"][0] = {-301.0, -20.0};
  const auto v = Voicing::parse_with(j.dump(), std::nullopt);
  ASSERT_TRUE(v);
  // The result is a separate table, so v still holds the original values for the comparison in the
  // last check.
  const Voicing c = Voicing::cleaned(*v);
  const auto& n60 = c.notes[0].second;
  const auto& n63 = c.notes[1].second;
  EXPECT_FALSE(n60.amp_db[1][0]);
  EXPECT_EQ(n60.amp_db[1][1], -300.0);  // not below
  EXPECT_EQ(n60.decay[1].size(), 1u);
  EXPECT_FALSE(n63.amp_db[0][0]);
  // The decay goes together with its level, while the second partial, at -20 dB, keeps its own.
  EXPECT_FALSE(n63.decay[0][0]);
  EXPECT_TRUE(n63.decay[0][1]);
  EXPECT_EQ(c.notes[1].second.amp_db[1], v->notes[1].second.amp_db[1]);
}

TEST(DerivedTables, StrikeEvenedTakesA7KeyMedianThenA3KeyMean) {
  Regulation constant = *Regulation::parse(regulation_json({35, 61, 91}, {1.5, -2.0, 7.0}).dump());
  // Equality is exact: where all keys agree, evening must not disturb even the last digit.
  EXPECT_EQ(Regulation::evened(constant), constant);

  Regulation step = constant;
  // Column 0 steps from 0 to 6 at row 44, column 1 has a single 10 at row 40, and column 2 stays
  // at 0.
  for (std::size_t k = 0; k < 88; ++k) step.db[k] = {k < 44 ? 0.0 : 6.0, k == 40 ? 10.0 : 0.0, 0.0};
  const Regulation e = Regulation::evened(step);
  // Column 0: medians step at row 44, the mean spreads the step over two rows.
  EXPECT_EQ(e.db[42][0], 0.0);
  // The median of rows 40 to 46 is 0 (four zeros, three sixes) and that of rows 41 to 47 is 6. The
  // mean at row 43 is then (0 + 0 + 6) / 3 = 2, and at row 44 (0 + 6 + 6) / 3 = 4.
  EXPECT_NEAR(e.db[43][0], 2.0, 1e-12);
  EXPECT_NEAR(e.db[44][0], 4.0, 1e-12);
  EXPECT_EQ(e.db[45][0], 6.0);
  // The last row has no neighbours above it, yet the level must not sag towards 0 there.
  EXPECT_EQ(e.db[87][0], 6.0);
  // Column 1: a single spike is gone.
  for (std::size_t k = 0; k < 88; ++k) EXPECT_EQ(e.db[k][1], 0.0) << k;
  EXPECT_EQ(e.velocities, step.velocities);
}

}  // namespace
