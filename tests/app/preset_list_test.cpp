// The Preset list's rows, the order previous and next walk, the step and the jump by letter.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tessaline/live/preset_files.hpp"
#include "tessaline/live/preset_list.hpp"
#include "tessaline/presets/builtin.hpp"
#include "tests/support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tessaline::live;
using tessaline::BuiltIn;

// Only name and family vary between the made-up presets. The description is fixed, so an expected
// row label is the name, a tab and "about".
BuiltIn built_in(std::string name, std::string family) {
  return BuiltIn{.name = std::move(name), .description = "about", .family = std::move(family), .text = "{}"};
}

class PresetListTest : public sorvane_test::TempHome {
 protected:
  fs::path home() const { return root() / "home"; }
  // Returns the full path because the identifier of a saved preset holds it. The stream is a
  // temporary, so the file is closed and its bytes are written out before a test reads the folder.
  fs::path save(const std::string& name, const std::string& text) const {
    const fs::path p = presets_folder(home()) / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
};

TEST_F(PresetListTest, FamiliesGetAHeadingWhereTheyChangeAndSavedPresetsTheirOwn) {
  const std::vector<BuiltIn> list{built_in("Horn", "Brass"), built_in("Tuba", "Brass"), built_in("Oboe", "Reeds")};
  // The number in an identifier is the position among the built-ins, not among the rows: Oboe is
  // the fifth row but "set:2", since headings take no number.
  const std::vector<PresetRow> without_files{{"heading:Brass", "Brass"}, {"set:0", "Horn\tabout"},
                                             {"set:1", "Tuba\tabout"},   {"heading:Reeds", "Reeds"},
                                             {"set:2", "Oboe\tabout"}};
  EXPECT_EQ(preset_rows(home(), list), without_files);

  // The text has no "layers" member, so the label expected below gives no layer count.
  const fs::path mine = save("Mine.json", R"({"base": "default"})");
  auto with_file = without_files;
  with_file.emplace_back("heading:saved", "Your presets");
  with_file.emplace_back("file:" + mine.string(), "Mine\tYour saved preset.");
  EXPECT_EQ(preset_rows(home(), list), with_file);
}

TEST_F(PresetListTest, FirstBuiltInWithoutAFamilyHasNoHeading) {
  // A heading appears where the family differs from the one before, and the walk starts from an
  // empty family. So Plain gets none, Horn opens Brass, and Other, back at the empty family, gets
  // a heading with an empty label.
  const std::vector<BuiltIn> list{built_in("Plain", ""), built_in("Horn", "Brass"), built_in("Other", "")};
  const std::vector<PresetRow> rows{{"set:0", "Plain\tabout"},
                                    {"heading:Brass", "Brass"},
                                    {"set:1", "Horn\tabout"},
                                    {"heading:", ""},
                                    {"set:2", "Other\tabout"}};
  EXPECT_EQ(preset_rows(home(), list), rows);
}

TEST_F(PresetListTest, ProgramsBuiltInsAreListedUnderTheirFamilies) {
  const auto list = tessaline::built_ins();
  const auto rows = preset_rows(home());
  ASSERT_EQ(rows.front(), PresetRow("heading:" + list[0].family, list[0].family));
  ASSERT_EQ(rows[1], PresetRow("set:0", list[0].name + "\t" + list[0].description));
  std::size_t presets = 0;
  // The comparison adds 0 or 1. The sum must equal the size of the list, so no built-in is dropped
  // or doubled, however many headings stand between them.
  for (const auto& row : rows) presets += row.first.starts_with("set:");
  EXPECT_EQ(presets, list.size());
}

TEST_F(PresetListTest, SavedPresetsSayHowManyLayersTheyHoldAndUnreadableOnesStayListed) {
  save("Stack.json", R"({"layers": [{"slot": "A"}, {"slot": "B"}, {"slot": "C"}]})");
  save("Broken.json", "{ not json");
  save("Empty.json", R"({"layers": []})");
  // Nobody writes into this pipe, so an open that waited for a writer would hang the test here.
  // Its row must still come, with the plain label.
  ASSERT_EQ(::mkfifo((presets_folder(home()) / "Pipe.json").c_str(), 0600), 0);
  // With no built-ins, the labels begin at the heading of the saved presets.
  const std::vector<BuiltIn> none;
  const auto rows = preset_rows(home(), none);
  std::vector<std::string> labels;
  for (const auto& row : rows) labels.push_back(row.second);
  // An empty layers array is a count of 0 and is said so, while a file whose layers cannot be
  // counted gets the label without a number.
  EXPECT_EQ(labels, (std::vector<std::string>{"Your presets", "Broken\tYour saved preset.",
                                              "Empty\tYour saved preset, 0 layers.", "Pipe\tYour saved preset.",
                                              "Stack\tYour saved preset, 3 layers."}));
}

TEST_F(PresetListTest, UnreadablePresetsFolderListsTheBuiltInsAlone) {
  std::ofstream(home() / "presets") << "a file where the folder should be";
  const auto rows = preset_rows(home());
  // A home that does not exist gives the size to compare with. The loop then makes sure that no
  // heading is left standing without presets under it.
  EXPECT_EQ(rows.size(), preset_rows(root() / "nowhere").size());
  for (const auto& row : rows) EXPECT_NE(row.first, "heading:saved");
}

TEST_F(PresetListTest, OrderIsEveryPresetOfTheListWithoutHeadings) {
  // Saved in the opposite order to the expected one, so the order of creation cannot pass for
  // sorting: "A" comes before "b" in the list.
  const fs::path b = save("b.json", "{}");
  const fs::path a = save("A.json", "{}");
  const std::vector<BuiltIn> list{built_in("Horn", "Brass"), built_in("Oboe", "Reeds")};
  // An entry pairs the identifier with the bare name, without the tab and description that a row's
  // label carries.
  const std::vector<PresetEntry> order{
      {"set:0", "Horn"}, {"set:1", "Oboe"}, {"file:" + a.string(), "A"}, {"file:" + b.string(), "b"}};
  EXPECT_EQ(preset_entries(home(), list), order);

  std::vector<std::string> row_ids;
  // The identifiers are taken from the rows as well, because stepping has to visit the presets in
  // the sequence the list shows them.
  for (const auto& row : preset_rows(home(), list))
    if (!row.first.starts_with("heading:")) row_ids.push_back(row.first);
  std::vector<std::string> order_ids;
  for (const auto& e : order) order_ids.push_back(e.first);
  EXPECT_EQ(row_ids, order_ids);
}

TEST(PresetStep, StepsFromTheCurrentPresetWithoutWrapping) {
  // A built-in and a saved preset share the name Oboe, so a search by name stops at "set:1" and
  // only the identifier can reach the second one.
  const std::vector<PresetEntry> order{
      {"set:0", "Horn"}, {"set:1", "Oboe"}, {"file:/p/Oboe.json", "Oboe"}, {"file:/p/Pad.json", "Pad"}};
  using Last = std::optional<std::pair<std::string, std::string>>;
  // The identifier in last counts only while its name equals the shown one. With last "set:0",
  // Horn, and Pad shown, the name decides: Pad is at position 3, and one step back gives position
  // 2, "file:/p/Oboe.json".
  const struct {
    const char* what;
    Last last;
    std::string shown;
    bool forward;
    std::optional<std::string> target;
  } cases[] = {
      {"by id, forward", Last{{"set:0", "Horn"}}, "Horn", true, "set:1"},
      {"next on the last does nothing", Last{{"file:/p/Pad.json", "Pad"}}, "Pad", true, std::nullopt},
      {"previous on the first does nothing", Last{{"set:0", "Horn"}}, "Horn", false, std::nullopt},
      {"the id tells two of one name apart", Last{{"file:/p/Oboe.json", "Oboe"}}, "Oboe", false, "set:1"},
      {"without an id the first of the name", std::nullopt, "Oboe", true, "file:/p/Oboe.json"},
      {"an edited name is found by name", Last{{"set:0", "Horn"}}, "Pad", false, "file:/p/Oboe.json"},
      {"an id no longer listed falls back to the name", Last{{"file:/p/Gone.json", "Horn"}}, "Horn", true, "set:1"},
      {"an unknown name: next is the first", Last{{"set:1", "Oboe"}}, "Mine", true, "set:0"},
      {"an unknown name: previous is the last", std::nullopt, "Mine", false, "file:/p/Pad.json"},
  };
  for (const auto& c : cases) EXPECT_EQ(preset_step(order, c.forward, c.last, c.shown), c.target) << c.what;
  // An empty order has neither a first nor a last preset to fall back on, so both directions give
  // nothing.
  EXPECT_EQ(preset_step({}, true, std::nullopt, "Horn"), std::nullopt);
  EXPECT_EQ(preset_step({}, false, Last{{"set:0", "Horn"}}, "Horn"), std::nullopt);
}

TEST(PresetByLetter, TypedLetterSelectsTheNextRowBeginningWithIt) {
  // The rows mix what the search must cope with: a heading, a first letter of two bytes, marks in
  // front of the text, and an empty label.
  const std::vector<PresetRow> rows{{"set:0", "Horn Section\tabout"},
                                    {"heading:Reeds", "Reeds"},
                                    {"set:1", "Oboe\tabout"},
                                    {"set:2", "Harmon Mute\tabout"},
                                    {"set:3", "\xC3\x89tude\tabout"},  // Étude
                                    {"files", "(•) Level: loud"},
                                    {"files", "( ) ( ) Lame"},
                                    {"x", ""}};
  // The search begins below the selected row and wraps round: from row 3, "h" passes rows 4 to 7
  // and finds row 0. "r" finds nothing because Reeds is a heading. "l" looks past the marks to
  // Level and Lame, and "(" itself matches no row.
  const struct {
    std::size_t selected;
    char32_t letter;
    std::optional<std::size_t> row;
  } cases[] = {
      {0, U'h', 3}, {3, U'h', 0}, {0, U'H', 3}, {0, U'z', std::nullopt}, {0, U'r', std::nullopt},
      {0, U'\u00E9', 4}, {0, U'\u00C9', 4}, {0, U'l', 5}, {5, U'l', 6}, {6, U'l', 5},
      {2, U'o', 2},  // the selected row is looked at last
      {0, U'(', std::nullopt},
  };
  // The letter is cast to a number because a char stream does not print a char32_t.
  for (const auto& c : cases)
    EXPECT_EQ(row_by_letter(rows, c.selected, c.letter), c.row)
        << "from row " << c.selected << ", letter U+" << std::hex << static_cast<unsigned>(c.letter);
  EXPECT_EQ(row_by_letter({}, 0, U'h'), std::nullopt);
}

}  // namespace
