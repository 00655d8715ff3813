// The boxes open_dialog builds: each list's rows and the row it preselects, the MIDI file list
// from its three folders, the Save preset box, Help's rows, and the kinds that open no box.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "tessaline-core/dsp/reverb_spec.hpp"
#include "tessaline-core/selections/selector.hpp"
#include "tessaline/knobs/knob_groups.hpp"
#include "tessaline/live/preset_files.hpp"
#include "tests/app/app_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tessaline::live;
using sorvane_test::AppTest;
using K = ActionKind;
using tessaline_core::loudness::FileLevel;

// Each test opens a box by open_dialog or run_action, then reads it back from the view through
// list() and labels(). Rows are judged by label, which is shown, and by value, which tells
// headings, commands and paths apart.
class DialogTest : public AppTest {
 protected:
  App& begin() { return piano_at_docs(); }
  fs::path home() const { return docs_home(); }
  // Sets the modification time explicitly, so newest-first order depends on `age_seconds` and not
  // on how fast the files were written. The content is just the four-byte MIDI header mark, which
  // is enough for a file to be listed.
  static void touch_file(const fs::path& p, int age_seconds = 0) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "MThd";
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(age_seconds));
  }
  // Returns a reference into the view, so it must be fetched again after another box opens. The
  // check is an EXPECT because ASSERT needs a function returning void; a box of another kind then
  // makes std::get throw.
  ListBox& list(App& a) {
    EXPECT_TRUE(a.view().box_as<ListBox>());
    return std::get<ListBox>(*a.view().box());
  }
  std::vector<std::string> labels(App& a) {
    std::vector<std::string> out;
    for (const ListItem& i : list(a).items) out.push_back(i.label);
    return out;
  }
};

TEST_F(DialogTest, ThePresetListPreselectsTheNamedRowNeverAHeading) {
  App& a = begin();
  fs::create_directories(presets_folder(home()));
  // The file's stem is the preset's name in the list; empty params are enough for a row.
  std::ofstream(presets_folder(home()) / "Grandioso.json") << R"({"params": {}})";
  a.sound().set_preset_name("Grandioso");
  a.open_dialog(K::PresetList, 0);
  ListBox& box = list(a);
  EXPECT_EQ(box.title, "Preset");
  EXPECT_EQ(box.purpose, ListPurpose::Presets);
  ASSERT_LT(box.selected, box.items.size());
  EXPECT_TRUE(box.items[box.selected].label.starts_with("Grandioso\t")) << box.items[box.selected].label;
  // Guards the next line: `selected` is unsigned, so subtracting 1 from 0 would wrap to a huge
  // index.
  ASSERT_GT(box.selected, 0u);
  EXPECT_TRUE(box.items[box.selected - 1].value.starts_with("heading:")) << "the saved presets' heading is above it";

  a.sound().set_preset_name("no such preset");
  a.open_dialog(K::PresetList, 0);
  ASSERT_FALSE(list(a).items.empty());
  const ListBox& fallback = list(a);
  EXPECT_FALSE(fallback.items[fallback.selected].value.starts_with("heading:"));
  // Everything above the selected row is a heading, which makes it the first row that can be
  // chosen, the fallback for an unknown name.
  for (std::size_t i = 0; i < fallback.selected; ++i) EXPECT_TRUE(fallback.items[i].value.starts_with("heading:"));

  a.open_dialog(K::CompareWith, 0);
  EXPECT_EQ(list(a).title, "Compare with\nChoose the preset to compare yours with.");
  EXPECT_EQ(list(a).purpose, ListPurpose::CompareWith);
  EXPECT_FALSE(list(a).items[list(a).selected].value.starts_with("heading:"));
}

TEST_F(DialogTest, TheMidiFileListWithNoFoldersHoldsOnlyBrowse) {
  App& a = begin();
  a.open_dialog(K::OpenMidiFile, 0);
  EXPECT_EQ(list(a).title, "Open MIDI file");
  ASSERT_EQ(labels(a), std::vector<std::string>{"Browse for MIDI…"});
  EXPECT_EQ(list(a).items[0].value, "browse");
  EXPECT_EQ(list(a).selected, 0u);
}

TEST_F(DialogTest, TheMidiFileListTakesItsThreeFoldersInOrder) {
  App& a = begin();
  const fs::path tests = home() / "tests" / "listen";
  touch_file(tests / "b.mid");
  touch_file(tests / "a.mid");
  touch_file(tests / "LOUD.MID");  // capitals: not listed
  touch_file(tests / "loud.mid");
  touch_file(tests / "deeper" / "no.mid");  // only the folder itself
  touch_file(tests / ".mid");               // no extension
  const fs::path companion = root() / "docs" / "brindlewick";
  touch_file(companion / "listening_set" / "z.mid");
  // Three folders below listening_set is still searched; the file one folder deeper must stay out.
  touch_file(companion / "listening_set" / "one" / "two" / "three" / "deep.mid");
  touch_file(companion / "listening_set" / "one" / "two" / "three" / "four" / "too_deep.mid");
  // Ages run from 0 to 1900 seconds, so take0 is the newest. Twenty files exceed the limit of
  // twelve, and take12 to take19 must be dropped.
  for (int i = 0; i < 20; ++i) touch_file(companion / "midi_archive" / ("take" + std::to_string(i) + ".mid"), 100 * i);
  a.open_dialog(K::OpenMidiFile, 0);

  std::vector<std::string> want{"Browse for MIDI…", "test   a", "test   b", "test   loud", "Keys   deep", "Keys   z"};
  for (int i = 0; i < 12; ++i) want.push_back("newest take" + std::to_string(i));
  EXPECT_EQ(labels(a), want);
  // Row 0 is Browse, so with files present the first file is preselected instead.
  EXPECT_EQ(list(a).selected, 1u);
  EXPECT_EQ(list(a).items[1].value, (tests / "a.mid").string());
}

TEST_F(DialogTest, TheSelectorListsOnAWindsSlotLeaveOnlySpace) {
  App& a = begin();
  ASSERT_TRUE(a.sound().set_param("engine", 1.0));
  const auto& sel = tessaline_core::selections::selectors();
  // Selectors 0 and 1 are refused on the winds. Help is opened first in each round so that the
  // closing of an open box can be seen.
  for (std::uint64_t which : {0u, 1u}) {
    a.open_dialog(K::Help, 0);
    a.run_action(Action{.kind = K::SelectorList, .index = which});
    EXPECT_FALSE(a.view().dialog()) << "an open box closes";
    EXPECT_EQ(a.status(), "The " + std::string(sel[which].name) +
                              " list is the piano's: this slot plays the winds, set on their own panels.");
  }
  // Cleared so that the empty status checked below proves selector 2 opens without the refusal.
  a.status_line().clear();
  a.run_action(Action{.kind = K::SelectorList, .index = 2});
  EXPECT_EQ(list(a).purpose, ListPurpose::SelectorList);
  EXPECT_EQ(list(a).argument, 2u);
  EXPECT_EQ(list(a).items.size(), sel[2].choices.size());
  EXPECT_TRUE(list(a).title.starts_with(std::string(sel[2].name) + "\nSets the "));
  EXPECT_EQ(a.status(), "");

  // On the piano the current choice is preselected.
  ASSERT_TRUE(a.sound().set_param("engine", 0.0));
  // Takes the last choice, so the expected row is the size less one, and its label can be read
  // from the back of the list.
  a.sound().choose(sel[0], sel[0].choices.back());
  a.run_action(Action{.kind = K::SelectorList, .index = 0});
  EXPECT_EQ(list(a).selected, sel[0].choices.size() - 1);
  EXPECT_EQ(list(a).items.back().label,
            std::string(sel[0].choices.back().name) + "\t" + std::string(sel[0].choices.back().description));
}

TEST_F(DialogTest, TheFilesBoxMarksTheCurrentLevelAndEnding) {
  App& a = begin();
  struct Case {
    FileLevel level;
    std::uint8_t ending;
    std::size_t selected;
    // Rows 0 to 4 are levels and rows 5 and 6 are endings, so ending n marks row 5 + n. For -18
    // LUFS with ending 1 that gives rows 2 and 6.
    std::vector<std::size_t> marked;
  };
  // The last case matches no level row: the selection falls back to row 0, yet just the ending's
  // row 5 is marked. Selection and mark are therefore separate things.
  const Case cases[] = {
      {FileLevel::lufs(-14.0), 0, 0, {0, 5}},
      {FileLevel::lufs(-18.0), 1, 2, {2, 6}},
      {FileLevel::peak(), 0, 3, {3, 5}},
      {FileLevel::engine(), 1, 4, {4, 6}},
      {FileLevel::lufs(-15.0), 0, 0, {5}},  // no level row marked
  };
  for (const Case& c : cases) {
    a.output().set_file_level(c.level);
    a.output().set_file_ending(c.ending);
    a.run_action(Action{.kind = K::Files});
    const ListBox& box = list(a);
    ASSERT_EQ(box.items.size(), 7u);
    EXPECT_EQ(box.selected, c.selected) << c.level.name();
    for (std::size_t i = 0; i < 7; ++i) {
      const bool marked = std::find(c.marked.begin(), c.marked.end(), i) != c.marked.end();
      // Both prefixes are checked, so a row with neither mark fails too.
      EXPECT_EQ(box.items[i].label.starts_with("(•) "), marked) << box.items[i].label;
      EXPECT_EQ(box.items[i].label.starts_with("( ) "), !marked) << box.items[i].label;
    }
  }
  // The box of the last case is still open here, with ending 0 and a level not in the list, which
  // is why rows 6 and 3 are unmarked.
  EXPECT_EQ(list(a).items[6].value, "ring out");
  EXPECT_TRUE(list(a).items[6].label.starts_with("( ) Ending: ring out\t"));
  EXPECT_TRUE(list(a).items[3].label.starts_with("( ) Level: peak -1 dB\t"));
}

TEST_F(DialogTest, HelpRowsLineUpByCharacters) {
  const auto rows = help_items();
  ASSERT_EQ(rows.size(), 38u);
  std::size_t keyless = 0;
  for (const ListItem& row : rows) {
    if (row.value.empty()) {
      ++keyless;
      // Sixteen spaces are the 15-character key column plus its separator, so the text of a row
      // without a key lines up with the others.
      EXPECT_TRUE(row.label.starts_with(std::string(16, ' '))) << row.label;
    }
  }
  EXPECT_EQ(keyless, 4u);
  const std::string load = "Load a preset, or save the sound as a preset.";
  // "P or S" has 6 characters and gets 9 spaces to fill 15. The text has 45 and gets one to fill
  // 46. The single spaces between are column separators.
  EXPECT_EQ(rows[0].label, "P or S" + std::string(9, ' ') + " " + load + std::string(46 - load.size(), ' ') +
                               " Preset at the top, or Save preset…");
  // "↑ ↓" is three characters and seven bytes: padded to 15 characters.
  EXPECT_EQ(rows[23].value, "↑ ↓");
  // Padding by bytes would add 8 spaces after the arrows instead of 12. The text has 16
  // characters, so 30 spaces fill its column of 46.
  EXPECT_TRUE(rows[23].label.starts_with("↑ ↓" + std::string(12, ' ') + " Choose a slider." + std::string(30, ' ') + " "))
      << rows[23].label;
  // A key longer than its column is not cut.
  EXPECT_TRUE(rows[3].label.starts_with("Alt+Page Up, Alt+Page Down Load")) << rows[3].label;
}

TEST_F(DialogTest, TheOtherListsPreselectWhatIsInUse) {
  App& a = begin();
  sorvane_test::stand_in(a, [&](tessaline::live::Services& services) {
    services.midi_in_ports = [] { return std::vector<std::string>{"Keys:0", "Pads:1"}; };
  });
  a.open_dialog(K::MidiInput, 0);
  EXPECT_EQ(labels(a), (std::vector<std::string>{"(no MIDI input)", "Keys:0", "Pads:1"}));
  EXPECT_EQ(list(a).items[0].value, "");
  // No port is connected, so the "(no MIDI input)" row, whose value is empty, is the one in use.
  EXPECT_EQ(list(a).selected, 0u);

  a.open_dialog(K::SoundOutput, 0);
  EXPECT_EQ(list(a).selected, 0u);
  EXPECT_EQ(list(a).items[1].value, "exclusive");
  // The list is opened again after the restart because the preselected row is worked out when the
  // box is built.
  ASSERT_TRUE(a.restart(a.output().delay(), OutputKind::Exclusive, 0));
  a.open_dialog(K::SoundOutput, 0);
  EXPECT_EQ(list(a).selected, 1u);
  ASSERT_TRUE(a.restart(a.output().delay(), OutputKind::Silent, 0));

  const auto types = tessaline_core::dsp::reverb_types();
  // All six sliders must hold type 3's values for its row to be preselected; kReverbParams and
  // `values` run in the same order.
  for (std::size_t i = 0; i < 6; ++i) ASSERT_TRUE(a.sound().set_param(tessaline::knobs::kReverbParams[i], types[3].values[i]));
  a.open_dialog(K::ReverbTypes, 0);
  EXPECT_EQ(list(a).items.size(), types.size());
  EXPECT_EQ(list(a).selected, 3u);
  EXPECT_EQ(list(a).items[3].label, std::string(types[3].name) + "\t" + std::string(types[3].description));

  tessaline::touch::Touch curve = a.sound().touch();

  curve.shape = tessaline::touch::Shape::Heavy;

  // `curve` is a copy, so the Heavy shape takes effect only through set_touch.
  a.sound().set_touch(curve);
  a.open_dialog(K::VelocityCurves, 0);
  EXPECT_EQ(list(a).selected, 2u);
  EXPECT_EQ(list(a).items[2].value, "Heavy");

  a.open_dialog(K::Help, 0);
  EXPECT_EQ(list(a).selected, 0u);
  EXPECT_EQ(list(a).items.size(), 38u);
}

TEST_F(DialogTest, SavePresetStartsFromTheNameWithTheCursorAfterItsLastCharacter) {
  App& a = begin();
  a.sound().set_preset_name("Café");
  a.open_dialog(K::SavePreset, 0);
  ASSERT_TRUE(a.view().box_as<TextBox>());
  const TextBox& box = std::get<TextBox>(*a.view().dialog());
  EXPECT_EQ(box.title, "Save preset");
  EXPECT_EQ(box.text, "Café");
  // The cursor counts characters: "Café" has four, though é takes more than one byte in UTF-8.
  EXPECT_EQ(box.cursor, 4u);
  EXPECT_EQ(box.replace, "");

  a.open_dialog(K::Undo, 0);  // a kind with no box closes the open one
  EXPECT_FALSE(a.view().dialog());
}

}  // namespace
