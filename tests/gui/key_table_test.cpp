// The main screen's keys: every key of the table, with the modifiers and output modes that change
// what it does, as one table of cases.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "tessaline/live/gui/key_table.hpp"

namespace {

using namespace tessaline::live;
using namespace tessaline::live::gui;
using K = ActionKind;

// Feeds rows of a table to main_key and compares each answer, a variant holding nothing, an Action
// or a MoveKey, with the outcome the row expects. A row joins a key, modifier bits and a
// MainState, and small helpers build the key and the outcome so that a case fits on one line. One
// loop passes the rows to main_key, matches decides, and describe words the actual answer for the
// failure message. The state goes in as an argument, so rows share nothing and their order has no
// effect. A separate test checks the wording of no_curve_note.
Key ch(char32_t c) { return Key::ch(c); }
Key kk(KeyKind kind) { return Key::of(kind); }
Key fk(std::uint8_t n) { return Key::fn(n); }

// What a case expects: nothing, an action with its payload, or a direct move.
struct Expect {
  // Says which fields count: kind, index and seconds for Act, move and direction for Moves, none
  // of them for Nothing. The default is Nothing, so the empty braces in none() expect no reaction.
  enum { Nothing, Act, Moves } what = Nothing;
  K kind = K::Ok;
  // Compared for every expected action, even where a row leaves it out: act(K::Quit) also demands
  // index 0 and seconds 0.
  std::uint64_t index = 0;
  std::int32_t seconds = 0;
  Move move = Move::Nudge;
  // -1 for Left and 1 for Right. Moves without a direction, such as SelectUp, must come back with
  // 0.
  int direction = 0;
};
Expect none() { return {}; }
// The index counts from 0, so key 4 expects act(K::Slot, 3). Designated initializers have to
// follow the order in which Expect declares its fields; moving a field there stops these helpers
// from compiling.
Expect act(K kind, std::uint64_t index = 0) { return {.what = Expect::Act, .kind = kind, .index = index}; }
// Signed: the comma expects -5 and the full stop 5, both as the same kind of action with index 0.
Expect jump(std::int32_t s) { return {.what = Expect::Act, .kind = K::Jump, .seconds = s}; }
Expect moves(Move m, int d = 0) { return {.what = Expect::Moves, .move = m, .direction = d}; }

// The rows of kCases fill these fields by position, so a field added or moved here must be
// followed in the table.
struct Case {
  // Goes into the failure message. As one loop runs the whole table, this is what tells which row
  // failed.
  const char* name;
  Key key;
  // The modifier bits joined with |, as in kCtrl | kShift; 0 means no modifier is held.
  std::uint8_t mods;
  MainState state;
  Expect expect;
};

constexpr MainState kStandalone{};
constexpr MainState kHost{.host = true};
constexpr MainState kFine{.fine = true};
// Equal in value to kStandalone. The second name marks the rows whose result hangs on no file
// being loaded.
constexpr MainState kNoFile{};
// Loaded but not playing: here F5 must give PlayStop and F6 nothing, the reverse of kPlaying.
constexpr MainState kStopped{.file_loaded = true};
constexpr MainState kPlaying{.file_loaded = true, .file_playing = true};
// Index 2 rather than 0, so that the k and l rows prove that the action takes its index from the
// state: a payload left at its default 0 would fail them.
constexpr MainState kSlotC{.editing = 2};

// Kinds and moves are printed as the numbers of their enumerators, to be looked up in the enum's
// declaration.
std::string describe(const MainKey& got) {
  if (std::holds_alternative<std::monostate>(got)) return "nothing";
  if (const auto* a = std::get_if<Action>(&got))
    return "action " + std::to_string(static_cast<int>(a->kind)) + " index " + std::to_string(a->index) +
           " seconds " + std::to_string(a->seconds);
  // Reached once nothing and Action are ruled out. If MainKey gained another alternative, this
  // std::get would throw std::bad_variant_access, so it would need its own branch above.
  const auto& m = std::get<MoveKey>(got);
  return "move " + std::to_string(static_cast<int>(m.move)) + " direction " + std::to_string(m.direction);
}

// The alternative held must be the expected one before any payload is compared; an action never
// matches a row that expects a move.
bool matches(const MainKey& got, const Expect& e) {
  switch (e.what) {
    case Expect::Nothing: return std::holds_alternative<std::monostate>(got);
    case Expect::Act: {
      // get_if gives null when another alternative is held, and the && below then stops before
      // reading through the pointer.
      const auto* a = std::get_if<Action>(&got);
      return a && a->kind == e.kind && a->index == e.index && a->seconds == e.seconds;
    }
    case Expect::Moves: {
      const auto* m = std::get_if<MoveKey>(&got);
      return m && m->move == e.move && m->direction == e.direction;
    }
  }
  // Each case above returns by itself; this covers a value of what outside the three enumerators.
  return false;
}

// A letter's case is part of the character, and Shift is given beside it, as a terminal or window
// may report both: U'P' with kShift deletes while U'p' with 0 lists. Neighbouring rows often
// change just one input to show what it decides. Left with 0 expects Adjust by -1, with kShift
// Nudge by -1; F5 expects PlayStop in kStopped and nothing in kPlaying.
const Case kCases[] = {
    // Esc, q and the chords: quitting always goes through Quit, which asks over unsaved edits.
    {"plain Esc does nothing", kk(KeyKind::Escape), 0, kStandalone, none()},
    {"Ctrl+Esc quits by asking", kk(KeyKind::Escape), kCtrl, kStandalone, act(K::Quit)},
    {"Ctrl+Esc in a host does nothing", kk(KeyKind::Escape), kCtrl, kHost, none()},
    {"Ctrl+C quits by asking", ch(U'c'), kCtrl, kStandalone, act(K::Quit)},
    {"Ctrl+Shift+C quits by asking", ch(U'C'), kCtrl | kShift, kStandalone, act(K::Quit)},
    {"Ctrl+C in a host does nothing", ch(U'c'), kCtrl, kHost, none()},
    {"Ctrl+Q quits by asking", ch(U'q'), kCtrl, kStandalone, act(K::Quit)},
    {"Ctrl+Q in a host does nothing", ch(U'q'), kCtrl, kHost, none()},
    {"q alone does nothing", ch(U'q'), 0, kStandalone, none()},
    {"Ctrl+R resets every slider", ch(U'r'), kCtrl, kStandalone, act(K::ResetAll)},
    {"Ctrl+R in a host too", ch(U'r'), kCtrl, kHost, act(K::ResetAll)},
    {"r resets the slider", ch(U'r'), 0, kStandalone, act(K::ResetSlider)},
    {"R resets the sound", ch(U'R'), kShift, kStandalone, act(K::ResetSound)},
    {"c clears the start point", ch(U'c'), 0, kStandalone, act(K::ClearStart)},
    {"another chord is not its letter", ch(U's'), kCtrl, kStandalone, none()},
    // Sliders.
    {"Left moves 5 %", kk(KeyKind::Left), 0, kStandalone, moves(Move::Adjust, -1)},
    {"Right moves 5 %", kk(KeyKind::Right), 0, kStandalone, moves(Move::Adjust, 1)},
    {"Shift+Left one fine step", kk(KeyKind::Left), kShift, kStandalone, moves(Move::Nudge, -1)},
    {"Right in Fine mode one fine step", kk(KeyKind::Right), 0, kFine, moves(Move::Nudge, 1)},
    {"Up selects the slider above", kk(KeyKind::Up), 0, kStandalone, moves(Move::SelectUp)},
    {"Down selects the slider below", kk(KeyKind::Down), 0, kStandalone, moves(Move::SelectDown)},
    {"~ opens the curve", ch(U'~'), 0, kStandalone, moves(Move::Curve)},
    // Presets.
    {"Alt+Page Up previous preset", kk(KeyKind::PageUp), kAlt, kStandalone, act(K::PreviousPreset)},
    {"Alt+Page Down next preset", kk(KeyKind::PageDown), kAlt, kStandalone, act(K::NextPreset)},
    {"Page Up alone does nothing", kk(KeyKind::PageUp), 0, kStandalone, none()},
    {"Page Down alone does nothing", kk(KeyKind::PageDown), 0, kStandalone, none()},
    {"p preset list", ch(U'p'), 0, kStandalone, act(K::PresetList)},
    {"s saves", ch(U's'), 0, kStandalone, act(K::SavePreset)},
    {"P deletes", ch(U'P'), kShift, kStandalone, act(K::DeletePreset)},
    // The file.
    {"Enter plays from the start point", kk(KeyKind::Enter), 0, kPlaying, act(K::PlayFromStart)},
    {"Space plays or stops", ch(U' '), 0, kStandalone, act(K::PlayStop)},
    {"F5 without a file chooses one", fk(5), 0, kNoFile, act(K::PlayStop)},
    {"F5 on a stopped file plays", fk(5), 0, kStopped, act(K::PlayStop)},
    {"F5 while playing does nothing", fk(5), 0, kPlaying, none()},
    {"F6 while playing stops", fk(6), 0, kPlaying, act(K::PlayStop)},
    {"F6 without a file does nothing", fk(6), 0, kNoFile, none()},
    {"F6 on a stopped file does nothing", fk(6), 0, kStopped, none()},
    {", back 5 s", ch(U','), 0, kStandalone, jump(-5)},
    {". on 5 s", ch(U'.'), 0, kStandalone, jump(5)},
    {"o opens a file", ch(U'o'), 0, kStandalone, act(K::OpenMidiFile)},
    {"w renders", ch(U'w'), 0, kStandalone, act(K::RenderFile)},
    {"W makes a video", ch(U'W'), kShift, kStandalone, act(K::MakeVideo)},
    {"z records", ch(U'z'), 0, kStandalone, act(K::Record)},
    {"n recordings' settings", ch(U'n'), 0, kStandalone, act(K::Files)},
    // Help and the settings.
    {"F1 help", fk(1), 0, kStandalone, act(K::Help)},
    {"? help", ch(U'?'), kShift, kStandalone, act(K::Help)},
    {"h help", ch(U'h'), 0, kStandalone, act(K::Help)},
    {"F2 steps the sliders shown", fk(2), 0, kStandalone, act(K::StepSliders)},
    {"f Fine mode", ch(U'f'), 0, kStandalone, act(K::FineMode)},
    // Slots: digits switch, the same keys with Shift copy.
    {"1 edits slot A", ch(U'1'), 0, kStandalone, act(K::Slot, 0)},
    {"4 edits slot D", ch(U'4'), 0, kStandalone, act(K::Slot, 3)},
    {"Shift+3 as a digit copies to C", ch(U'3'), kShift, kStandalone, act(K::CopyToSlot, 2)},
    {"! copies to A", ch(U'!'), kShift, kStandalone, act(K::CopyToSlot, 0)},
    {"@ copies to B", ch(U'@'), kShift, kStandalone, act(K::CopyToSlot, 1)},
    {"# copies to C", ch(U'#'), kShift, kStandalone, act(K::CopyToSlot, 2)},
    {"£ copies to C", ch(U'£'), kShift, kStandalone, act(K::CopyToSlot, 2)},
    {"$ copies to D", ch(U'$'), kShift, kStandalone, act(K::CopyToSlot, 3)},
    {"\" with Shift copies to B", ch(U'"'), kShift, kStandalone, act(K::CopyToSlot, 1)},
    {"\" without Shift does nothing", ch(U'"'), 0, kStandalone, none()},
    {"§ with Shift copies to C", ch(U'§'), kShift, kStandalone, act(K::CopyToSlot, 2)},
    {"§ without Shift does nothing", ch(U'§'), 0, kStandalone, none()},
    {"k opens the edited slot", ch(U'k'), 0, kSlotC, act(K::LayerBox, 2)},
    {"l turns the edited slot on or off", ch(U'l'), 0, kSlotC, act(K::ToggleLayer, 2)},
    // Output, volume, MIDI.
    {"5 MIDI out", ch(U'5'), 0, kStandalone, act(K::MidiOutOnOff)},
    {"% MIDI out port", ch(U'%'), kShift, kStandalone, act(K::ChooseMidiOut)},
    {"+ louder", ch(U'+'), kShift, kStandalone, act(K::VolumeUp)},
    {"= louder", ch(U'='), 0, kStandalone, act(K::VolumeUp)},
    {"- softer", ch(U'-'), 0, kStandalone, act(K::VolumeDown)},
    {"[ shorter delay", ch(U'['), 0, kStandalone, act(K::DelayShorter)},
    {"] longer delay", ch(U']'), 0, kStandalone, act(K::DelayLonger)},
    {"b mutes", ch(U'b'), 0, kStandalone, act(K::Mute)},
    {"m MIDI inputs", ch(U'm'), 0, kStandalone, act(K::MidiInput)},
    {"O sound outputs", ch(U'O'), kShift, kStandalone, act(K::SoundOutput)},
    {"x all notes off", ch(U'x'), 0, kStandalone, act(K::AllNotesOff)},
    // The sound.
    {"i Piano list", ch(U'i'), 0, kStandalone, act(K::SelectorList, 0)},
    {"y Style list", ch(U'y'), 0, kStandalone, act(K::SelectorList, 1)},
    {"a Space list", ch(U'a'), 0, kStandalone, act(K::SelectorList, 2)},
    {"d randomizes", ch(U'd'), 0, kStandalone, act(K::Randomize)},
    {"g new seed", ch(U'g'), 0, kStandalone, act(K::NewCharacter)},
    {"t new variation", ch(U't'), 0, kStandalone, act(K::NewVariation)},
    {"u undoes", ch(U'u'), 0, kStandalone, act(K::Undo)},
    {"v varies", ch(U'v'), 0, kStandalone, act(K::Vary)},
    // Keys of no meaning here.
    {"Tab does nothing", kk(KeyKind::Tab), 0, kStandalone, none()},
    {"Home does nothing", kk(KeyKind::Home), 0, kStandalone, none()},
    {"Backspace does nothing", kk(KeyKind::Backspace), 0, kStandalone, none()},
    {"e does nothing", ch(U'e'), 0, kStandalone, none()},
};

// Uses EXPECT and not ASSERT, so one run reports all the rows that fail instead of ending at the
// first.
TEST(MainScreenKeys, EachKeyRunsItsActionOrMove) {
  for (const auto& c : kCases) {
    const MainKey got = main_key(c.key, c.mods, c.state);
    EXPECT_TRUE(matches(got, c.expect)) << c.name << ": got " << describe(got);
  }
}

// Pins the opening sentence with its first two names and the last name with its full stop, so a
// change to which slider comes first, second or last shows up here.
TEST(MainScreenKeys, TheNoCurveNoteNamesTheSevenSlidersThatTakeOne) {
  const std::string note = no_curve_note();
  EXPECT_TRUE(note.starts_with("This slider takes no curve along the keyboard. Those that do: Hardness, Strike, "))
      << note;
  EXPECT_TRUE(note.ends_with(", Knock.")) << note;
}

}  // namespace
