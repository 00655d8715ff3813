// The three listings as tools and people read them: line layout, counts, and JSON whose keys are
// sorted and whose values are the engine's own tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "tessaline-core/params/params.hpp"
#include "tessaline-core/selections/selector.hpp"
#include "tessaline/text/json_text.hpp"
#include "tessaline/presets/builtin.hpp"
#include "tessaline/presets/engine_presets.hpp"
#include "tests/cli/cli_run.hpp"

namespace cli_test {
namespace {

using nlohmann::json;
using tessaline_core::params::Params;

// The line breaks are dropped and the last one opens no further entry: "a\nb\n" gives two lines,
// so sizes can be compared directly with the number of rows.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto nl = text.find('\n', at);
    out.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return out;
}

// Keys of the first object in a JSON text, in the order written.
std::vector<std::string> first_object_keys(const std::string& text, int depth) {
  std::vector<std::string> keys;
  // The parsed document yields the names of the keys but not their order in the text, because
  // nlohmann::json keeps its objects sorted. The order has to come from positions in the raw text.
  const json doc = json::parse(text);
  json first = doc[0];
  std::vector<std::pair<std::size_t, std::string>> at;
  const std::string indent(static_cast<std::size_t>(2 * depth), ' ');
  // Anchoring on a line break and exactly 2 * depth blanks skips keys nested deeper. With depth 2,
  // for objects inside a top-level array, that is four blanks. The first match belongs to the
  // first object, as its text comes first.
  for (const auto& [k, v] : first.items()) at.emplace_back(text.find("\n" + indent + "\"" + k + "\": "), k);
  // Pairs compare by position first, which puts the keys in written order.
  std::sort(at.begin(), at.end());
  for (const auto& [pos, k] : at) keys.push_back(k);
  return keys;
}

class Listings : public CliTest {};

TEST_F(Listings, ParamsTextHasOneAlignedLinePerParameter) {
  const Outcome r = run({"params"});
  ASSERT_EQ(r.status, 0);
  const auto ls = lines(r.out);
  const auto rows = tessaline_core::params::catalogue();
  // Must stop the test on a mismatch, because the loop below indexes the lines by catalogue row.
  ASSERT_EQ(ls.size(), rows.size());
  // The fixed number catches a parameter added or lost by accident, which comparing with the
  // catalogue alone would not. The JSON tests below repeat it, so a deliberate change has to be
  // made there too.
  EXPECT_EQ(ls.size(), 139u);
  EXPECT_TRUE(ls[0].starts_with("size                       1 [0 .. 1.5]  Build: the piano's size.")) << ls[0];
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The default column starts after exactly one blank, however long the name.
    const std::size_t name_w = std::max<std::size_t>(20, rows[i].name.size());
    EXPECT_TRUE(ls[i].starts_with(std::string(rows[i].name))) << ls[i];
    // After the name column comes one blank, then the default in 7 columns, ending at name_w + 7.
    // For "size" the width is 20, so the blank is at index 20 and the default 1 at index 27.
    EXPECT_EQ(ls[i][name_w], ' ') << ls[i];
    EXPECT_NE(ls[i][name_w + 7], ' ') << ls[i];  // right-aligned in 7 columns
    EXPECT_TRUE(ls[i].ends_with("]  " + std::string(rows[i].help))) << ls[i];
  }
}

TEST_F(Listings, ParamsJsonCarriesLabelsPanelsAndThePlayersPreset) {
  const Outcome r = run({"params", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.ends_with("}\n]\n"));
  EXPECT_EQ(first_object_keys(r.out, 2),
            (std::vector<std::string>{"curve", "default", "hint", "label", "max", "min", "name", "panel", "wendmark",
                                      "wendmark_curve"}));
  const json doc = json::parse(r.out);
  ASSERT_EQ(doc.size(), 139u);

  // The expected values come from this preset, whose `values` are in catalogue order; that is why
  // one index serves the document, the catalogue and the preset.
  const auto player = tessaline::player_preset("default");
  ASSERT_TRUE(player);

  std::size_t in_panel = 0, curve_knobs = 0, with_curve = 0;
  for (std::size_t i = 0; i < doc.size(); ++i) {
    const auto& o = doc[i];
    const auto& row = tessaline_core::params::catalogue()[i];
    EXPECT_EQ(o["name"], std::string(row.name));
    EXPECT_EQ(o["default"].get<double>(), row.default_value);
    EXPECT_EQ(o["wendmark"].get<double>(), player->values[i]) << row.name;
    in_panel += !o["panel"].is_null();
    curve_knobs += o["curve"].get<bool>();
    if (!o["wendmark_curve"].is_null()) {
      ++with_curve;
      const auto bars = player->curve(row.name);
      ASSERT_TRUE(bars) << row.name;
      // The preset stores each of the 8 bars as an offset from the knob's value, and the listing
      // prints the sum: a value of 3 with an offset of -0.5 appears as 2.5.
      for (std::size_t k = 0; k < 8; ++k) EXPECT_EQ(o["wendmark_curve"][k].get<double>(), (*bars)[k] + player->values[i]);
    }
  }
  EXPECT_EQ(in_panel, 93u);
  EXPECT_EQ(curve_knobs, 7u);
  // The loop looks only at curves the document has; equal counts show that none of the preset's is
  // missing. The next check makes sure there was at least one to compare.
  EXPECT_EQ(with_curve, player->curves.size());
  EXPECT_GT(with_curve, 0u);

  const auto find = [&](std::string_view name) {
    for (const auto& o : doc)
      if (o["name"] == name) return o;
    return json();
  };
  EXPECT_EQ(find("eq_1k")["label"], "EQ 1 kHz");
  EXPECT_EQ(find("reverb_amount")["label"], "Reverb amount");
  EXPECT_EQ(find("reverb_amount")["panel"], "Reverb & output");
  EXPECT_EQ(find("wind_vibrato_rate")["label"], "Vibrato rate");
  EXPECT_EQ(find("wind_vibrato_rate")["panel"], "Vibrato");
  EXPECT_TRUE(find("build_model")["panel"].is_null());
  EXPECT_EQ(find("damper")["curve"], true);
}

TEST_F(Listings, SelectionsTextAndJson) {
  const Outcome text = run({"selections"});
  ASSERT_EQ(text.status, 0);
  const auto ls = lines(text.out);
  // Three headings and 5, 12 and 12 choices, 32 lines in all. The headings therefore stand at 0,
  // at 1 + 5 = 6 and at 7 + 12 = 19, the indexes used below.
  ASSERT_EQ(ls.size(), 3u + 5 + 12 + 12);
  EXPECT_EQ(ls[0], "Piano (--piano): sets Build, Character");
  EXPECT_TRUE(ls[1].starts_with("  Grand           ")) << ls[1];
  EXPECT_TRUE(ls[6].starts_with("Style (--style): sets Hammer, ")) << ls[6];
  EXPECT_TRUE(ls[19].starts_with("Space (--space): sets ")) << ls[19];

  const Outcome j = run({"selections", "--json"});
  ASSERT_EQ(j.status, 0);
  EXPECT_EQ(first_object_keys(j.out, 2), (std::vector<std::string>{"choices", "name", "panels"}));
  const json doc = json::parse(j.out);
  ASSERT_EQ(doc.size(), 3u);
  const auto selectors = tessaline_core::selections::selectors();
  for (std::size_t s = 0; s < 3; ++s) {
    EXPECT_EQ(doc[s]["name"], std::string(selectors[s].name));
    ASSERT_EQ(doc[s]["choices"].size(), selectors[s].choices.size());
    for (std::size_t c = 0; c < selectors[s].choices.size(); ++c) {
      const auto& choice = selectors[s].choices[c];
      const auto& o = doc[s]["choices"][c];
      EXPECT_EQ(o["name"], std::string(choice.name));
      EXPECT_EQ(o["about"], std::string(choice.description));
      // Building the whole object and comparing it at once also catches a knob too many or too
      // few; the order of the pairs does not matter.
      json knobs = json::object();
      for (const auto& [k, v] : selectors[s].values(choice)) knobs[std::string(k)] = v;
      EXPECT_EQ(o["knobs"], knobs) << choice.name;
    }
  }
}

TEST_F(Listings, EnginePresetsJsonHoldsEveryValue) {
  const Outcome r = run({"presets", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(first_object_keys(r.out, 2), (std::vector<std::string>{"description", "name", "params"}));
  const json doc = json::parse(r.out);
  const auto presets = tessaline_core::params::builtin_presets();
  ASSERT_EQ(doc.size(), presets.size());
  EXPECT_EQ(doc[0]["name"], "default");
  for (std::size_t i = 0; i < presets.size(); ++i) {
    const auto p = tessaline_core::params::preset(presets[i].name);
    ASSERT_TRUE(p);
    EXPECT_EQ(doc[i]["name"], std::string(presets[i].name));
    EXPECT_EQ(doc[i]["description"], std::string(presets[i].description));
    // The loop below visits the engine's values only, so an extra key in the document would go
    // unseen without this count.
    ASSERT_EQ(doc[i]["params"].size(), 139u);
    for (const auto& [name, value] : p->iter()) EXPECT_EQ(doc[i]["params"][std::string(name)].get<double>(), value);
  }
}

}  // namespace
}  // namespace cli_test

namespace cli_test {
namespace {

TEST_F(Listings, SorvanesPresetListAsTextAndJson) {
  const auto built = tessaline::built_ins();
  const Outcome text = run({"presets"});
  ASSERT_EQ(text.status, 0);
  const auto ls = lines(text.out);
  ASSERT_EQ(ls.size(), built.size() + 1);
  EXPECT_EQ(ls[0], "Sorvane's presets (--preset \"Horn Section\"):");
  for (std::size_t i = 0; i < built.size(); ++i) {
    // A name longer than 20 widens its own column, so the subtraction below cannot go under zero.
    // A name of 12 characters gets 8 blanks of padding and one more before the description.
    const std::size_t w = std::max<std::size_t>(20, built[i].name.size());
    EXPECT_EQ(ls[i + 1], built[i].name + std::string(w - built[i].name.size(), ' ') + " " + built[i].description);
  }

  const Outcome j = run({"presets", "--list-json"});
  ASSERT_EQ(j.status, 0);
  EXPECT_EQ(first_object_keys(j.out, 2), (std::vector<std::string>{"description", "kind", "name", "preset"}));
  const json doc = json::parse(j.out);
  ASSERT_EQ(doc.size(), built.size());
  for (std::size_t i = 0; i < built.size(); ++i) {
    EXPECT_EQ(doc[i]["name"], built[i].name);
    EXPECT_EQ(doc[i]["preset"], built[i].name);
    EXPECT_EQ(doc[i]["description"], built[i].description);
    // A preset without a family is listed with a null kind, not an empty string.
    if (built[i].family.empty()) EXPECT_TRUE(doc[i]["kind"].is_null());
    else EXPECT_EQ(doc[i]["kind"], built[i].family);
  }
}

// The cases fix where the notation changes: 0.00001 and 0.000012 are written out but 1e-6 is not,
// and 1e15 is written out but 1e16 is not. A whole number written out keeps ".0", so it still
// reads as a real. The last two cases are the smallest and largest positive doubles.
TEST(JsonText, RealsTakeTheirShortestFormWithAnUnpaddedExponent) {
  const std::vector<std::pair<double, std::string>> cases = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {2.0, "2.0"},
      {0.1, "0.1"},
      {-14.5, "-14.5"},
      {1024.0 / 48000.0, "0.021333333333333333"},
      {0.00001, "0.00001"},
      {0.000012, "0.000012"},
      {1.7e-7, "1.7e-7"},
      {1e-6, "1e-6"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {123456.789, "123456.789"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
  };
  for (const auto& [v, text] : cases) {
    EXPECT_EQ(tessaline::text::json_real(v), text);
    // Reading the text back must give exactly the same double, so the shortest form may lose
    // nothing. Zero and minus zero compare equal here; the sign is held by the text check above.
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
  }
  // In documents, indented or compact; text that is not UTF-8 is kept readable, not refused.
  nlohmann::ordered_json doc = {{"b", 1.7e-7}, {"a", nlohmann::json::array({1, 2.5})}, {"s", "x\xff"}};
  doc["n"] = nullptr;
  // An indent of -1 gives the compact form. Keys keep the order of insertion, b before a, because
  // the document is an ordered_json. The stray byte FF becomes U+FFFD, the bytes EF BF BD, where
  // the library's own dump throws by default.
  EXPECT_EQ(tessaline::text::json_dump(doc, -1), "{\"b\":1.7e-7,\"a\":[1,2.5],\"s\":\"x\xEF\xBF\xBD\",\"n\":null}");
  const nlohmann::json empty = {{"e", nlohmann::json::array()}, {"o", nlohmann::json::object()}};
  // Empty arrays and objects stay on one line even when the document is indented.
  EXPECT_EQ(tessaline::text::json_dump(empty, 2), "{\n  \"e\": [],\n  \"o\": {}\n}");
}

}  // namespace
}  // namespace cli_test
