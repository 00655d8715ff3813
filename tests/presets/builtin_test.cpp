// The built-in presets: the texts the program carries, their listing, and loose name lookup.
#include "tessaline/presets/builtin.hpp"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tessaline-core/params/params.hpp"
#include "tessaline-core/selections/selector.hpp"
#include "tessaline/presets/builtin_texts.hpp"
#include "tessaline/presets/engine_presets.hpp"
#include "tessaline/presets/preset_json.hpp"

namespace {

using tessaline_core::params::Params;

// One expected preset. The nine values line up by index with kColumns, and the reverb letter picks
// a row of kReverbSets, so a preset's whole expected record follows from one short line.
struct Row {
  const char* name;
  const char* family;
  // wind_inst, wind_ensemble, wind_players, wind_detune, wind_timing, wind_vibrato, wind_bright,
  // wind_swell, gain
  std::array<double, 9> values;
  // A capital from 'A' to 'D', turned into an index by subtracting 'A'. A fifth letter needs a
  // fifth row in kReverbSets, as the index is not checked.
  char reverb;
};

// Same order as Row::values. Swapping two names here without swapping the numbers in every row
// would compare values against the wrong parameter.
constexpr const char* kColumns[] = {"wind_inst",   "wind_ensemble", "wind_players",
                                    "wind_detune", "wind_timing",   "wind_vibrato",
                                    "wind_bright", "wind_swell",    "gain"};

// reverb_amount, reverb_decay, reverb_size, reverb_predelay, reverb_character, reverb_brightness
constexpr std::array<double, 6> kReverbSets[] = {{0.16, 1, 0.35, 10, 6, 0.55},
                                                 {0.22, 1.4, 0.45, 12, 8, 0.5},
                                                 {0.3, 2.3, 0.85, 22, 15, 0.45},
                                                 {0.28, 2.1, 0.8, 20, 14, 0.58}};
// Names for the six numbers of a kReverbSets row, matched by index: in set 'C' the second number,
// 2.3, is reverb_decay.
constexpr const char* kReverbKnobs[] = {"reverb_amount",   "reverb_decay",     "reverb_size",
                                        "reverb_predelay", "reverb_character", "reverb_brightness"};

// The order counts: rows are compared with built_ins() index by index, and the last row, Bagpipes,
// is also what FoundByLooseNames expects at the back of the list. A new preset needs its row at
// the same place as in the list.
constexpr Row kRows[] = {
    {"Horn Section", "Horns", {0, 1, 2, 5.5, 10, 0.5, 0, 1, 5.1}, 'A'},
    {"Trumpet", "Horns", {0, 0, 1, 5, 12, 0.8, 0, 1, 2.2}, 'A'},
    {"Tenor Sax", "Horns", {2, 0, 1, 5, 12, 1, 0, 1.1, 2.7}, 'B'},
    {"Trombone", "Horns", {1, 0, 1, 5, 12, 0.6, 0, 1, 2.4}, 'A'},
    {"Alto Sax", "Horns", {3, 0, 1, 5, 12, 1, 0, 1.1, 3.2}, 'B'},
    {"Baritone Sax", "Horns", {4, 0, 1, 5, 12, 0.5, 0, 1, 4.7}, 'A'},
    {"Soprano Sax", "Horns", {5, 0, 1, 5, 12, 1, 0, 1.1, 2.7}, 'B'},
    {"Sax Section", "Horns", {0, 2, 2, 5.5, 14, 0.7, 0, 1, 5.6}, 'A'},
    {"Trumpet Section", "Horns", {0, 0, 3, 6, 10, 0.5, 0, 1, 6}, 'A'},
    {"Harmon Mute Trumpet", "Horns", {23, 0, 1, 5, 12, 0.5, 0, 1.1, 2.4}, 'B'},
    {"Straight Mute Trumpet", "Horns", {24, 0, 1, 5, 12, 0.6, 0, 1, 0.8}, 'A'},
    {"Flugelhorn", "Horns", {20, 0, 1, 5, 12, 1, 0, 1.15, 4.6}, 'B'},
    {"Cornet", "Horns", {21, 0, 1, 5, 12, 0.85, 0, 1.05, 3.1}, 'A'},
    {"Big Band", "Horns", {0, 5, 2, 5.5, 12, 0.6, 0, 1, 5.3}, 'B'},
    {"Soul Horns", "Horns", {0, 6, 1, 5, 8, 0.45, 0, 1, 2.8}, 'A'},
    {"Latin Brass", "Horns", {0, 7, 2, 5, 8, 0.35, 0.4, 1, 4.9}, 'A'},
    {"Dixieland Band", "Horns", {0, 8, 1, 5, 10, 1.1, 0, 1, 3}, 'B'},
    {"French Horn", "Orchestral Brass", {6, 0, 1, 5, 12, 1, 0, 1.15, 3.9}, 'C'},
    {"Tuba", "Orchestral Brass", {7, 0, 1, 5, 12, 0.4, 0, 1, 5.6}, 'C'},
    {"Bass Trombone", "Orchestral Brass", {8, 0, 1, 5, 12, 0.45, 0, 1, 3.4}, 'C'},
    {"Euphonium", "Orchestral Brass", {22, 0, 1, 5, 12, 1, 0, 1.1, 4.9}, 'C'},
    {"Trombone Section", "Orchestral Brass", {1, 0, 3, 5.5, 14, 0.4, 0, 1, 5.9}, 'C'},
    {"Brass Section", "Orchestral Brass", {0, 3, 2, 5.5, 14, 0.4, 0, 1.1, 4.6}, 'C'},
    {"Flute", "Woodwinds", {9, 0, 1, 5, 12, 1, 0, 1, 2.5}, 'D'},
    {"Piccolo", "Woodwinds", {10, 0, 1, 5, 12, 1, 0, 1, 2.8}, 'D'},
    {"Alto Flute", "Woodwinds", {11, 0, 1, 5, 12, 1, 0, 1, 3.3}, 'D'},
    {"Bass Flute", "Woodwinds", {12, 0, 1, 5, 12, 1, 0, 1, 4.2}, 'D'},
    {"Clarinet", "Woodwinds", {13, 0, 1, 5, 12, 1, 0, 1.1, 2.4}, 'C'},
    {"Bass Clarinet", "Woodwinds", {14, 0, 1, 5, 12, 1, 0, 1.1, 3.7}, 'C'},
    {"Eb Clarinet", "Woodwinds", {15, 0, 1, 5, 12, 1, 0, 1, 2.2}, 'C'},
    {"Oboe", "Woodwinds", {16, 0, 1, 5, 12, 1, 0, 1.15, 0.7}, 'C'},
    {"English Horn", "Woodwinds", {17, 0, 1, 5, 12, 1, 0, 1.2, 1}, 'C'},
    {"Bassoon", "Woodwinds", {18, 0, 1, 5, 12, 1, 0, 1.05, 2.5}, 'C'},
    {"Contrabassoon", "Woodwinds", {19, 0, 1, 5, 12, 0.4, 0, 1, 2.4}, 'C'},
    {"Woodwind Section", "Woodwinds", {0, 4, 2, 5.5, 14, 1, 0, 1.1, 3.8}, 'D'},
    {"Accordion", "Free Reeds & Pipes", {25, 0, 1, 5, 12, 1, 0, 1.05, 2.8}, 'A'},
    {"Musette Accordion", "Free Reeds & Pipes", {26, 0, 1, 5, 12, 1, 0, 1.05, 2.3}, 'B'},
    {"Harmonica", "Free Reeds & Pipes", {27, 0, 1, 5, 12, 1, 0, 1.1, 0.1}, 'B'},
    {"Bagpipes", "Free Reeds & Pipes", {28, 0, 1, 5, 12, 1, 0, 1, -7.3}, 'D'},
};

// Builds the record a row stands for: catalogue defaults, then six settings shared by all rows,
// then the row's nine values, then its six reverb values. Since whole records are compared
// afterwards, a text that departs from the defaults in some other parameter fails too.
Params expected_record(const Row& row) {
  Params p;  // catalogue defaults, no curves
  // Only the first element spells out std::pair: the list's element type is deduced from it, and
  // the bare braces after it convert to that type.
  for (auto [name, v] : {std::pair{"bell", 0.6},
                         {"velocity_curve", -0.03},
                         {"mic_inside", 0.5},
                         {"mic_ambient", 0.3},
                         {"space_level", -0.2},
                         {"engine", 1.0}}) {
    // A name the catalogue lacks or a value out of range shows up here, at its cause, and not only
    // as two unequal records later.
    EXPECT_TRUE(p.set(name, v));
  }
  for (std::size_t i = 0; i < row.values.size(); ++i)
    EXPECT_TRUE(p.set(kColumns[i], row.values[i])) << kColumns[i];
  // For example 'B' - 'A' is 1, which gives amount 0.22, decay 1.4, size 0.45 and so on.
  const auto& set = kReverbSets[row.reverb - 'A'];
  for (std::size_t i = 0; i < set.size(); ++i) EXPECT_TRUE(p.set(kReverbKnobs[i], set[i]));
  return p;
}

TEST(BuiltIns, EveryTextReadsAsItsTableRow) {
  const auto list = tessaline::built_ins();
  // Must stop the test on a mismatch, because the loop runs to the list's size and indexes kRows
  // with it.
  ASSERT_EQ(list.size(), std::size(kRows));
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(kRows[i].name);
    EXPECT_EQ(list[i].name, kRows[i].name);
    EXPECT_EQ(list[i].family, kRows[i].family);
    // Parsed in full here, so that the description the listing holds, which may come from a
    // quicker reading of the first lines, is checked against the real JSON value.
    const auto value = nlohmann::json::parse(list[i].text);
    EXPECT_EQ(list[i].description, value.at("description").get<std::string>());
    EXPECT_GT(list[i].description.size(), 20u);
    // With every parameter named, nothing is left for the base preset or the upgrade of older
    // files to fill in. Such a full file also drops the base's curves, which is why
    // expected_record has none.
    EXPECT_EQ(value.at("params").size(), tessaline_core::params::kParamCount);
    const auto read = tessaline::preset_from_json(value, "default");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, expected_record(kRows[i]));
  }
}

// Checks the raw layout, which parsing would hide: the line ends, the name and description on the
// first lines after the brace, and an empty curves member.
TEST(BuiltIns, TextsAreLaidOutOneMemberPerLineWithCrLf) {
  for (const auto& b : tessaline::built_ins()) {
    SCOPED_TRACE(b.name);
    std::string_view t = b.text;
    EXPECT_GT(t.size(), 3000u);
    // Visits each LF in turn and looks at the byte before it. The test of at > 0 comes first so
    // that an LF at the very start fails the check and does not read before the text.
    for (std::size_t at = t.find('\n'); at != std::string_view::npos; at = t.find('\n', at + 1)) {
      ASSERT_TRUE(at > 0 && t[at - 1] == '\r') << "a bare LF at byte " << at;
    }
    EXPECT_TRUE(t.starts_with("{\r\n \"name\": \"" + b.name + "\",\r\n \"description\": \""));
    EXPECT_NE(t.find("\r\n \"base\": \"default\",\r\n \"params\": {\r\n  \"size\": "),
              std::string_view::npos);
    EXPECT_NE(t.find("\r\n },\r\n \"curves\": {}\r\n}"), std::string_view::npos);
  }
}

TEST(BuiltIns, EmbeddedTextsMatchTheDataFiles) {
  // The data files are read from the source tree when the test runs, so the test needs that tree
  // and not only the built program.
  const std::string dir = std::string(SORVANE_SOURCE_DIR) + "/data/presets/";
  for (const auto& e : tessaline::detail::builtin_texts()) {
    // Binary mode keeps the CR LF pairs as they are. In text mode Windows would turn them into LF,
    // and no file would equal its embedded text.
    std::ifstream in(dir + std::string(e.file), std::ios::binary);
    ASSERT_TRUE(in) << e.file;
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(file, e.text) << e.file << " differs from its embedded copy";
  }
}

// Case, spaces, hyphens, underscores and punctuation do not count, but the rest must match the
// whole name: "trumpet" finds Trumpet and not Trumpet Section. "FREE", the start of a family,
// finds nothing, and neither does a name with no letters left.
TEST(BuiltIns, FoundByLooseNames) {
  // The second member is the name expected, or nullptr where the lookup must find nothing.
  const std::pair<const char*, const char*> cases[] = {
      {"TENOR-SAX", "Tenor Sax"},
      {"tenorsax", "Tenor Sax"},
      {" Tenor  Sax! ", "Tenor Sax"},
      {"trumpet", "Trumpet"},
      {"trumpet section", "Trumpet Section"},
      {"eb_clarinet", "Eb Clarinet"},
      {"FREE", nullptr},
      {"", nullptr},
      {"-- ", nullptr},
  };
  for (const auto& [asked, found] : cases) {
    const auto* b = tessaline::built_in_named(asked);
    if (!found) {
      EXPECT_EQ(b, nullptr) << asked;
    } else {
      // Ends the test before the next line would read through a null pointer.
      ASSERT_NE(b, nullptr) << asked;
      EXPECT_EQ(b->name, found);
    }
  }
  // The same record as the list holds, not a copy.
  EXPECT_EQ(tessaline::built_in_named("Bagpipes"), &tessaline::built_ins().back());
}

// Two ways to the same record: texts laid out line by line are read from their first lines, and
// anything that way cannot settle goes through the JSON parser. Members that are missing or not
// strings come out empty.
TEST(BuiltIns, ListingFallsBackToAFullParse) {
  // Laid out as the built-ins are: read from the first lines.
  auto b = tessaline::built_in_from("{\n \"name\": \"A\",\n \"description\": \"B\",\n \"family\": \"C\"\n}");
  EXPECT_EQ(b.name, "A");
  EXPECT_EQ(b.description, "B");
  EXPECT_EQ(b.family, "C");
  // An escaped quote, a member on one line with others, a missing member: parsed.
  b = tessaline::built_in_from(R"({"name": "Horn \"A\"", "family": 5,
    "description": "D"})");
  EXPECT_EQ(b.name, "Horn \"A\"");
  EXPECT_EQ(b.description, "D");
  EXPECT_EQ(b.family, "");
  // The number is valid JSON syntax but too large for a double, so the parser refuses the whole
  // text and the name stays empty.
  EXPECT_EQ(tessaline::built_in_from(R"({"name": 1e999})").name, "");
  b = tessaline::built_in_from("not json");
  EXPECT_EQ(b.name, "");
  // Even a text that cannot be parsed is kept, so the caller still has what was given.
  EXPECT_EQ(b.text, "not json");
}

// Four threads ask for the list at about the same time. Equal data pointers show that they all got
// one list and that none built its own.
TEST(BuiltIns, ListIsBuiltOnceForConcurrentFirstCallers) {
  std::array<const tessaline::BuiltIn*, 4> seen{};
  std::vector<std::thread> threads;
  // Each thread writes its own element of seen, so no lock is needed. The elements are read only
  // after the joins.
  for (auto& s : seen) threads.emplace_back([&s] { s = tessaline::built_ins().data(); });
  for (auto& t : threads) t.join();
  for (const auto* s : seen) EXPECT_EQ(s, seen[0]);
  EXPECT_EQ(tessaline::built_ins().data(), seen[0]);
}

// An empty optional means the quick reader gives no answer, which differs from an empty string
// that was really read. The first line with the key decides: a number there is not skipped in
// favour of a string further down.
TEST(FastJsonStr, ReadsOnlyAPlainStringOnTheFirstMatchingLine) {
  struct Case {
    const char* what;
    std::string text;
    std::optional<std::string> result;
  };
  std::string thirteen;
  for (int i = 0; i < 12; ++i) thirteen += "\"x\": 1,\n";
  const Case cases[] = {
      {"no space after the colon", "{\n\"name\":\"Horn\",\n}", "Horn"},
      {"CR LF and indentation", "{\r\n \"name\": \"Horn\",\r\n}", "Horn"},
      {"Unicode white space around", "{\n\u3000\"name\":\u00a0\"Horn\"\u2003\n}", "Horn"},
      {"rest of the line ignored", " \"name\": \"Horn\" trailing words", "Horn"},
      {"empty value", "\"name\": \"\",", ""},
      {"escaped quote", "{\n \"name\": \"Horn \\\"A\\\"\",\n}", std::nullopt},
      {"backslash", "\"name\": \"C:\\\\x\"", std::nullopt},
      {"number value, later string line", "\"name\": 5,\n\"name\": \"Horn\"", std::nullopt},
      {"value on the next line", "\"name\":\n\"Horn\"", std::nullopt},
      {"no closing quote", "\"name\": \"Horn", std::nullopt},
      {"line 12", thirteen.substr(0, thirteen.size() - 8) + "\"name\": \"Horn\"", "Horn"},
      {"line 13", thirteen + "\"name\": \"Horn\"", std::nullopt},
      {"key is a prefix only", "\"names\": \"Horn\"", std::nullopt},
      {"no such key", "{}", std::nullopt},
      {"non-ASCII value", "\"name\": \"Cor anglais \u00e9\"", "Cor anglais \u00e9"},
  };
  for (const auto& c : cases) EXPECT_EQ(tessaline::fast_json_str(c.text, "name"), c.result) << c.what;
}

// Only the alias is translated. Other ids come back unchanged, the empty one included, so whether
// they exist is left to a later step.
TEST(EnginePresets, PresetIdMapsTheOneAlias) {
  EXPECT_EQ(tessaline::preset_id(tessaline::kDefaultAlias), "default");
  EXPECT_EQ(tessaline::preset_id("concert-grand"), "default");
  EXPECT_EQ(tessaline::preset_id("Trumpet"), "Trumpet");
  EXPECT_EQ(tessaline::preset_id("default"), "default");
  EXPECT_EQ(tessaline::preset_id(""), "");
}

// The expected record is made the long way, the engine's default preset with the "Studio"
// selection applied to it, and compared with what player_preset returns.
TEST(EnginePresets, PlayerStartsTheDefaultInTheStudio) {
  Params expected = tessaline_core::params::preset("default").value();
  const auto& space = tessaline_core::selections::space();
  space.apply(*space.find("Studio"), expected);
  const auto got = tessaline::player_preset("default");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, expected);
  EXPECT_EQ(got->get("mic_inside"), 1);
  EXPECT_EQ(got->get("space_level"), -0.2);
  // Shows that applying "Studio" really changes the default. Otherwise the comparison above would
  // hold even if player_preset applied nothing.
  EXPECT_NE(*got, tessaline_core::params::preset("default").value());

  // Other presets come through without the studio setting. The name must match exactly here,
  // unlike the loose lookup of the built-ins: "Default" is refused.
  EXPECT_EQ(tessaline::player_preset("upright").value(), tessaline_core::params::preset("upright").value());
  EXPECT_EQ(tessaline::player_preset("Default").error(),
            "unknown preset 'Default' (see `sorvane-cli presets`)");
}

}  // namespace
