/*
 * Pins the parameter catalogue, the table of rows with name, help text, range and default, and the
 * lookup from a name to a row's index. Properties that must hold for the whole table are checked
 * in a loop, while positions, bounds and help texts are sampled against literals. Adding a row
 * breaks the literal count, and inserting one near the top also shifts the sampled positions.
 */
#include "tessaline-core/params/params.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tp = tessaline_core::params;

TEST(Catalogue, RowsAreUniqueWellFormedAndInRange) {
  const auto cat = tp::catalogue();
  ASSERT_EQ(cat.size(), 139u);
  ASSERT_EQ(cat.size(), tp::kParamCount);
  std::set<std::string_view> names;
  for (const auto& row : cat) {
    // The insert reports false when the name is already in the set, which is how a duplicate
    // shows.
    EXPECT_TRUE(names.insert(row.name).second) << "duplicate " << row.name;
    EXPECT_EQ(row.name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"), std::string_view::npos)
        << row.name;
    EXPECT_FALSE(row.help.empty()) << row.name;
    // Together with the next check this also gives min <= max, and a NaN in any of the three
    // fields fails because it compares false.
    EXPECT_LE(row.min, row.default_value) << row.name;
    EXPECT_LE(row.default_value, row.max) << row.name;
  }
}

// A row's index is its identity in stored presets: rows that other modules read by position.
TEST(Catalogue, RowsKeepTheirPlaces) {
  struct Row { std::size_t index; const char* name; double min, max, def; };
  const Row rows[] = {
      {0, "size", 0, 1.5, 1},          {3, "hardness", 0, 1, 0.5},
      {10, "aftersound", -36, -6, -21.99}, {11, "damper", 0, 1, 1},
      {18, "knock", 0, 1, 0.35},       {27, "strike_position", 0.06, 0.2, 0.12},
      {41, "seed", 0, 1e12, 0},        {55, "tone", 0, 1, 0.5},
      {66, "stereo_low", 0.35, 1, 0.35}, {83, "strike", 0, 4, 1.2},
      {96, "tuning", 415, 466, 440},   {104, "eq_63", -12, 12, 0},
      {111, "eq_8k", -12, 12, 0},      {113, "reverb_amount", 0, 1, 0},
      {117, "reverb_character", 0, 64, 15}, {119, "gain", -40, 12, 0.7},
      {124, "engine", 0, 1, 0},        {131, "wind_vibrato_rate", 3.5, 7.5, 4.9},
      {138, "wind_swell", 0, 2, 1},
  };
  const auto cat = tp::catalogue();
  // The bounds are compared exactly, so widening a range or nudging a default fails here even when
  // the row stays in place.
  for (const auto& r : rows) {
    const auto& row = cat[r.index];
    EXPECT_EQ(row.name, r.name) << r.index;
    EXPECT_EQ(row.min, r.min) << r.name;
    EXPECT_EQ(row.max, r.max) << r.name;
    EXPECT_EQ(row.default_value, r.def) << r.name;
  }
}

TEST(Catalogue, HelpTextsThatUsersReadAsStatedAreExact) {
  // The optional is dereferenced unchecked, so the name passed in must be one that index() knows.
  const auto help = [](std::string_view name) { return tp::catalogue()[*tp::Params::index(name)].help; };
  EXPECT_EQ(help("damper"),
            "Damper strength on every key, the top ones too (1 = the full damper: a released note stops at "
            "once; lower = it rings on longer, each step heard: 0.75 about twice as long, 0.5 four times, "
            "0.25 almost undamped; 0 = no damper, the note rings out by itself). Takes a curve along the "
            "keyboard");
  EXPECT_EQ(help("space_level"),
            "Level (dB) that comes with the Space list's choice, so that the choices are equally loud (set "
            "by the list, not a panel knob; added to the output gain)");
  EXPECT_EQ(help("eq_8k"),
            "Equaliser, everything over about 5.7 kHz (a shelf): air and sparkle. dB; 0 = untouched. After "
            "the microphones, before the room");
  EXPECT_EQ(help("wind_legato"),
            "Winds: 1 = a note played while exactly one other is held on its channel is slurred to (no new "
            "attack); 0 = every note tongued");
}

TEST(Catalogue, IndexFindsExactNamesAndTheThreeAliases) {
  struct Case { const char* name; std::optional<std::size_t> index; };
  // Aliases resolve to the row they stand for: "room" and "reverb_mix" both give 113. Case, a
  // trailing space or a mere prefix such as "eq" gives no index, and neither does "pattern",
  // although set() accepts that name.
  const Case cases[] = {
      {"size", 0},          {"wind_swell", 138},  {"room", 113},        {"reverb_mix", 113},
      {"room_size", 115},   {"reverb_size", 115}, {"gain", 119},        {"Gain", std::nullopt},
      {"gain ", std::nullopt}, {"pattern", std::nullopt}, {"", std::nullopt}, {"eq", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(tp::Params::index(c.name), c.index) << '"' << c.name << '"';
}
