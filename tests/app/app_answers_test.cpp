// The OK of every box: each list purpose's answer, the Save preset box's name checks, its
// replace question and write order, and the boxes OK keeps or closes.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "tessaline-core/dsp/reverb_spec.hpp"
#include "tessaline-core/selections/selector.hpp"
#include "tessaline/live/preset_files.hpp"
#include "tessaline/live/settings.hpp"
#include "tests/app/app_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tessaline::live;
using sorvane_test::AppTest;
using K = ActionKind;
using tessaline_core::loudness::FileLevel;

// The tests open a box in the state a user would have brought it to and press OK with
// confirm_dialog(), so no keys or clicks are played. What OK did is then read from the status, the
// App's parts and the files written.
class AnswerTest : public AppTest {
 protected:
  App& begin() { return piano_at_docs(); }
  // OK on `value` in a list of `purpose`.
  void choose(App& a, ListPurpose purpose, std::string value, std::uint64_t argument = 0) {
    // The list holds this one item, already selected, so a test can also offer a value that no
    // real list would contain. `argument` goes with the box; the selector test uses it to say
    // which selector the list belongs to.
    a.view().open(ListBox{.title = "t", .items = {{std::move(value), "label"}}, .selected = 0, .purpose = purpose,
                       .argument = argument});
    a.confirm_dialog();
  }
  // OK in the Save preset box with `text` typed, and `replace` pending.
  void save(App& a, std::string text, std::string replace = "") {
    // Taken before the text is moved into the box: the initializers run in order, so asking for
    // the size inside them would read a moved-from string. The cursor stands at the end, as after
    // typing.
    const std::size_t cursor = text.size();
    a.view().open(
        TextBox{.title = "Save preset", .text = std::move(text), .cursor = cursor, .replace = std::move(replace)});
    a.confirm_dialog();
  }
  // The App makes this folder itself on the first save; tests that need a file in it beforehand
  // create it first.
  fs::path presets() const { return docs_home() / "presets"; }
  std::optional<std::string> kept(App& a, const char* key) {
    return sorvane_test::kept_in_file(a, key);
  }
};

TEST_F(AnswerTest, OkOnAHeadingLeavesTheListOpenAndThePastIndexOnlyClosesIt) {
  App& a = begin();
  a.status_line().tell("as it was");
  // The "heading:" prefix marks a row that only titles a group. OK on it must do nothing, while
  // "set:0" below it is a row that can be chosen.
  a.view().open(ListBox{.title = "Preset", .items = {{"heading:Brass", "Brass"}, {"set:0", "Horn"}}, .selected = 0,
                     .purpose = ListPurpose::Presets, .argument = 0});
  a.confirm_dialog();
  ASSERT_TRUE(a.view().box_as<ListBox>());
  EXPECT_EQ(a.status(), "as it was");
  // The list has two items, so 5 points past its end. OK must then close the box without reading
  // an item, and the unchanged status shows that nothing was chosen.
  std::get<ListBox>(*a.view().box()).selected = 5;
  a.confirm_dialog();
  EXPECT_FALSE(a.view().dialog());
  EXPECT_EQ(a.status(), "as it was");
}

TEST_F(AnswerTest, APresetOverUnsavedChangesIsAskedAboutFirst) {
  App& a = begin();
  // The unsaved change is what makes OK ask instead of opening the preset at once.
  ASSERT_TRUE(a.sound().set_param("eq_1k", 4.0));
  choose(a, ListPurpose::Presets, "set:0");
  ASSERT_TRUE(a.view().box_as<QuestionBox>());
  const QuestionBox& q = std::get<QuestionBox>(*a.view().dialog());
  EXPECT_EQ(q.title, "Open preset");
  EXPECT_EQ(q.question, "Open this preset? The changes you have made are not saved.");
  // The question carries the chosen value with it, so that its own OK can still open the preset
  // after the list has gone.
  ASSERT_TRUE(std::holds_alternative<ThenOpenPreset>(q.then));
  EXPECT_EQ(std::get<ThenOpenPreset>(q.then).value, "set:0");
}

// The rows share one App and build on each other: an unknown value must repeat the setting left by
// the row before it, and the Help row expects the velocity curve's status to stand untouched.
TEST_F(AnswerTest, EachListPurposeSaysWhatItDid) {
  App& a = begin();
  a.osc_listener().stop();  // neither a file nor the OSC server: MIDI out only keeps the port
  using namespace tessaline_core::loudness;
  struct Case {
    ListPurpose purpose;
    std::string value;
    std::string status;
  };
  // These entries are picked by position, and the checks after the loop rely on it: ending 1 is
  // the one called "ring out", and level 2 is the one at -18 LUFS.
  const auto& ring = kFileEndingChoices[1];
  const auto& quiet = kFileLevelChoices[2];
  const auto types = tessaline_core::dsp::reverb_types();
  // The Files list mixes endings and levels, so the value alone decides which of the two is set.
  // "no such level" matches neither and leaves the quiet level chosen just before.
  const Case cases[] = {
      {ListPurpose::MidiInput, "", "MIDI input closed."},
      {ListPurpose::MidiOutPort, "Synth:0",
       "MIDI out will send to “Synth:0”. Open a MIDI file, then MIDI out sends its notes there."},
      {ListPurpose::Files, "ring out", fmt::format("Files: {} ({}).", ring.name, ring.description)},
      {ListPurpose::Files, std::string(quiet.name), fmt::format("Files: {} ({}).", quiet.name, quiet.description)},
      {ListPurpose::Files, "no such level", fmt::format("Files: {} ({}).", quiet.name, quiet.description)},
      {ListPurpose::ReverbType, std::string(types[2].name), fmt::format("Reverb: {}.", types[2].name)},
      {ListPurpose::ReverbType, "no such type", fmt::format("Reverb: {}.", types[2].name)},
      {ListPurpose::VelocityCurve, "Light", "Velocity curve: Light."},
      {ListPurpose::Help, "F2", "Velocity curve: Light."},
  };
  for (const Case& c : cases) {
    choose(a, c.purpose, c.value);
    EXPECT_EQ(a.status(), c.status) << c.value;
    EXPECT_FALSE(a.view().dialog()) << c.value;
  }
  EXPECT_EQ(a.output().file_ending(), 1u);
  EXPECT_EQ(a.output().file_level(), FileLevel::lufs(-18.0));
  // Choosing a port keeps its name without switching MIDI out on, since there is nothing to send
  // yet.
  EXPECT_FALSE(a.midi_ports().out_on());
  EXPECT_EQ(a.midi_ports().out_port(), "Synth:0");
  EXPECT_EQ(kept(a, "midi_out"), "Synth:0");
  // The decay is the second of the reverb type's values, so this shows that the type's numbers
  // reached the parameters and not just its name the status.
  EXPECT_EQ(a.sound().params().get("reverb_decay"), types[2].values[1]);
  // The count covers the whole run, so the port, Files and velocity curve choices pushed no step
  // either.
  EXPECT_EQ(a.sound().undo().size(), 1u) << "the unknown reverb type pushed no undo step";
}

TEST_F(AnswerTest, TheVelocityCurveKeepsOrResetsItsAmountByTheShapeItLeaves) {
  App& a = begin();
  using tessaline::touch::Shape;
  tessaline::touch::Touch curve = a.sound().touch();
  // An amount of 0.8 differs from the 0.5 expected next, so the check can tell a reset amount from
  // one that was kept.
  curve.amount = 0.8;
  a.sound().set_touch(curve);
  choose(a, ListPurpose::VelocityCurve, "Heavy");  // from Linear: the amount starts at 0.5
  EXPECT_EQ(a.sound().touch().shape, Shape::Heavy);
  EXPECT_EQ(a.sound().touch().amount, 0.5);
  curve = a.sound().touch();
  curve.amount = 0.9;
  a.sound().set_touch(curve);
  choose(a, ListPurpose::VelocityCurve, "Light");  // from Heavy: it stays
  EXPECT_EQ(a.sound().touch().amount, 0.9);
  // Read before the switch, while the shape is still Light at 0.9, because Custom is expected to
  // start from the curve as it was drawn until then.
  const auto drawn = a.sound().touch().as_drawn();
  choose(a, ListPurpose::VelocityCurve, "Custom");
  EXPECT_EQ(a.sound().touch().shape, Shape::Custom);
  EXPECT_EQ(a.sound().touch().points, drawn);
  EXPECT_EQ(a.sound().touch().amount, 0.9);
  choose(a, ListPurpose::VelocityCurve, "Fixed");
  EXPECT_EQ(a.sound().touch().shape, Shape::Fixed);
  // Fixed doesn't use up the custom points: they stay with the curve when another shape is chosen.
  EXPECT_EQ(a.sound().touch().points, drawn);
}

TEST_F(AnswerTest, ASelectorChoiceSetsItsPanelsWithAnUndoStep) {
  App& a = begin();
  // The index has to match the argument of 1 given to choose() below, which names the same
  // selector.
  const auto& style = tessaline_core::selections::selectors()[1];
  const auto& choice = style.choices.back();
  choose(a, ListPurpose::SelectorList, std::string(choice.name), 1);
  // The current choice is returned as a pointer into the selector's own table, so comparing
  // addresses shows that it is this very entry.
  EXPECT_EQ(style.current(a.sound().params()), &choice);
  EXPECT_EQ(a.sound().undo().size(), 1u);
  // The start and the end of the status are checked apart, which leaves the list of panels between
  // them free.
  EXPECT_TRUE(a.status().starts_with(fmt::format("{}: {}. It set ", style.name, choice.name))) << a.status();
  EXPECT_TRUE(a.status().ends_with("; Undo takes it back.")) << a.status();
  a.status_line().clear();
  // A name that is not among the choices leaves the status empty and adds no undo step to the one
  // already there.
  choose(a, ListPurpose::SelectorList, "no such choice", 1);
  EXPECT_EQ(a.status(), "");
  EXPECT_EQ(a.sound().undo().size(), 1u);
}

TEST_F(AnswerTest, TheSaveNameIsCheckedAndTheBoxOpensAgainAsTyped) {
  App& a = begin();
  struct Case {
    std::string typed;
    std::string status;
  };
  const std::string bad = "Give the preset a name of 1–100 characters with a letter or a number in it.";
  // The lengths sit one past the limit of 100, one of them behind blanks. The last name starts
  // with C2 A0, a no-break space in UTF-8, so the dot has to be looked for after such blanks are
  // cut off, not just at the first byte.
  const Case cases[] = {
      {"   ", "Type a name for the preset first."},
      {"!!!", bad},
      {std::string(101, 'a'), bad},
      {" \t" + std::string(101, 'b'), bad},
      // A file name beginning with a dot would be hidden.
      {".Warm", "Give the preset a name that does not begin with a dot: its file would be hidden."},
      {"\xC2\xA0..Pad", "Give the preset a name that does not begin with a dot: its file would be hidden."},
  };
  for (const Case& c : cases) {
    // A replace question is passed in as pending each time to show that a refused name drops it,
    // while the text stays exactly as typed, blanks included.
    save(a, c.typed, "something");
    EXPECT_EQ(a.status(), c.status) << c.typed;
    ASSERT_TRUE(a.view().box_as<TextBox>());
    const TextBox& box = std::get<TextBox>(*a.view().dialog());
    EXPECT_EQ(box.text, c.typed);
    EXPECT_EQ(box.cursor, c.typed.size());
    EXPECT_EQ(box.replace, "");
  }
  // No refused name got as far as making the presets folder.
  EXPECT_FALSE(fs::exists(presets()));

  save(a, std::string(100, 'c'));  // a hundred letters, and a name in another script, save
  EXPECT_TRUE(fs::is_regular_file(presets() / (std::string(100, 'c') + ".json")));
  // The blanks at both ends are cut off, but the one inside the name stays.
  save(a, "  Звук 7 ");
  EXPECT_EQ(a.status(), "Preset saved: Звук 7.");
  EXPECT_FALSE(a.view().dialog());
}

TEST_F(AnswerTest, ASavedPresetBecomesTheOneShownAndKept) {
  App& a = begin();
  ASSERT_TRUE(a.sound().set_param("eq_1k", 5.0));
  save(a, "Bright");
  const fs::path file = presets() / "Bright.json";
  ASSERT_TRUE(fs::is_regular_file(file)) << a.status();
  EXPECT_EQ(a.status(), "Preset saved: Bright.");
  EXPECT_EQ(a.sound().preset_name(), "Bright");
  // The saved values become the preset's own, which is what unsaved() goes by: without this the
  // App would still ask before opening another preset.
  EXPECT_EQ(a.sound().preset_params(), a.sound().params());
  EXPECT_FALSE(a.unsaved());
  // A preset from a file is known by "file:" and its path, in contrast to the "set:" values of the
  // lists. The same text is kept in the settings.
  const std::string id = "file:" + file.string();
  ASSERT_TRUE(a.preset_shown().last());
  EXPECT_EQ(*a.preset_shown().last(), (std::pair<std::string, std::string>{id, "Bright"}));
  EXPECT_EQ(kept(a, "preset"), id);
  std::ifstream in(file);
  const auto json = nlohmann::json::parse(in);
  EXPECT_EQ(json["params"]["eq_1k"], 5.0);
}

TEST_F(AnswerTest, APresetSavedOverSomethingNotAFileIsRefusedWithoutWaitingOrWritingIntoIt) {
  App& a = begin();
  fs::create_directories(presets());
  const fs::path fifo = presets() / "Mine.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Both ends held here, so that a blocking open in the code under test returns and what it wrote
  // would be readable.
  const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  // The name is taken, so the first OK only asks; the second one, below, answers and tries to
  // write.
  save(a, "Mine");
  ASSERT_TRUE(a.view().box_as<TextBox>()) << "the replace question: " << a.status();
  EXPECT_EQ(std::get<TextBox>(*a.view().dialog()).replace, "Mine");
  a.confirm_dialog();
  EXPECT_EQ(a.status(), "The preset could not be saved: Mine.json in the presets folder: not a regular file.");
  char byte = 0;
  // The test's own descriptor keeps a writing end open, so an empty FIFO gives -1 at once under
  // O_NONBLOCK. A byte written by the App would give 1 instead.
  EXPECT_EQ(::read(fd, &byte, 1), -1) << "the FIFO was written into";
  ::close(fd);
  // Still a FIFO: the save didn't put a regular file in its place either.
  EXPECT_EQ(fs::symlink_status(fifo).type(), fs::file_type::fifo);
  EXPECT_NE(a.sound().preset_name(), "Mine");
}

TEST_F(AnswerTest, ANameInAnotherCaseIsAskedAboutThenReplacedAfterTheWrite) {
  App& a = begin();
  fs::create_directories(presets());
  std::ofstream(presets() / "Warm.json") << R"({"params": {}})";
  // "warm" and "Warm" count as the same preset although the files differ. The checks on both
  // spellings need a file system that tells upper and lower case apart.
  save(a, "warm");
  ASSERT_TRUE(a.view().box_as<TextBox>());
  EXPECT_EQ(std::get<TextBox>(*a.view().dialog()).replace, "warm");
  EXPECT_FALSE(fs::exists(presets() / "warm.json")) << "nothing written before the answer";
  EXPECT_TRUE(fs::exists(presets() / "Warm.json"));

  // A write that fails keeps the old preset.
  fs::create_directories(presets() / "warm.json" / "in the way");
  a.status_line().clear();
  // The box from the first OK is still open with its question pending, so this OK is the answer. A
  // folder with something in it now has the name warm.json, so the file can't be put there, and
  // Warm.json must not have been removed before that failed.
  a.confirm_dialog();
  EXPECT_TRUE(a.status().starts_with("The preset could not be saved: ")) << a.status();
  EXPECT_TRUE(fs::is_regular_file(presets() / "Warm.json"));

  fs::remove_all(presets() / "warm.json");
  save(a, "warm", "warm");
  EXPECT_EQ(a.status(), "Preset saved: warm.");
  EXPECT_TRUE(fs::is_regular_file(presets() / "warm.json"));
  // Once the new file is written the old spelling goes, so the list doesn't show the preset twice.
  EXPECT_FALSE(fs::exists(presets() / "Warm.json"));

  // Saved again under its own name, the file is written in place, not removed.
  save(a, "warm", "warm");
  EXPECT_TRUE(fs::is_regular_file(presets() / "warm.json"));

  // A replace question answered for one name does not cover another typed after it.
  std::ofstream(presets() / "Cold.json") << R"({"params": {}})";
  save(a, "Cold", "warm");
  ASSERT_TRUE(a.view().box_as<TextBox>());
  // The pending question was for "warm", so "Cold" gets a question of its own before anything is
  // overwritten.
  EXPECT_EQ(std::get<TextBox>(*a.view().dialog()).replace, "Cold");
}

TEST_F(AnswerTest, ALayeredSaveNamesItsSlotsAndMarksThemSaved) {
  App& a = begin();
  // The flags stand for slots A to D, so B is the one left out and the status names A, C and D.
  sorvane_test::use_slots(a.layers(), {true, false, true, true});
  // Slot 2, which is C, is changed so that it has something unsaved; after the save its preset
  // values must equal its current ones.
  sorvane_test::change_slot(a.layers(), 2, [&](Slot& e) { ASSERT_TRUE(e.params.set("eq_1k", 1.0)); });
  save(a, "Stack");
  EXPECT_EQ(a.status(), "Preset saved: Stack (layers A, C and D).");
  EXPECT_EQ(a.layers().slot(2).preset_name, "Stack");
  EXPECT_EQ(a.layers().slot(2).preset_params, a.layers().slot(2).params);
  std::ifstream in(presets() / "Stack.json");
  // Three entries for the three slots in use: the unused one is not written as an empty layer.
  EXPECT_EQ(nlohmann::json::parse(in)["layers"].size(), 3u);
}

TEST_F(AnswerTest, TheQuestionsAndTheBoxesOkKeepsOrCloses) {
  App& a = begin();
  a.view().open(QuestionBox{.title = "q", .question = "?", .then = ThenQuit{}});
  a.confirm_dialog();
  EXPECT_TRUE(a.view().quit_asked());
  EXPECT_FALSE(a.view().dialog());

  // Each box is opened over the one before without a Cancel in between, since OK leaves these
  // open.
  for (Dialog kept : {Dialog{LayerBox{.slot = 1, .row = 2, .column = 0}}, Dialog{CompareBox{}},
                      Dialog{NoticeBox{.text = "note"}}}) {
    a.view().open(kept);
    a.confirm_dialog();
    ASSERT_TRUE(a.view().dialog());
    // The index tells which kind of box is held, so OK must not have swapped it for another.
    EXPECT_EQ(a.view().dialog()->index(), kept.index());
  }
  EXPECT_EQ(std::get<NoticeBox>(*a.view().dialog()).text, "note");
  for (Dialog closed : {Dialog{CurveBox{.name = "hardness", .bar = 3}}, Dialog{AboutBox{}}}) {
    a.view().open(closed);
    a.confirm_dialog();
    EXPECT_FALSE(a.view().dialog());
  }
  a.confirm_dialog();  // no box: nothing
  EXPECT_FALSE(a.view().dialog());
}

}  // namespace
