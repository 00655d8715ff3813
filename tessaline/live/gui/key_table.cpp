// The main screen's keys. Letters, digits and punctuation come as the characters the layout
// gives, so the table is by character; the Shift bit only matters where a character alone
// cannot tell a slot's copy from its switch.
#include "tessaline/live/gui/key_table.hpp"

#include <array>

#include "tessaline/knobs/label.hpp"

namespace tessaline::live::gui {
namespace {

using K = ActionKind;

Action act(K kind, std::uint64_t index = 0) { return Action{.kind = kind, .index = index}; }
Action jump(std::int32_t seconds) { return Action{.kind = K::Jump, .seconds = seconds}; }

struct CharAction {
  char32_t c;
  K kind;
  std::uint64_t index;
};
// The characters that always run the same action.
constexpr std::array<CharAction, 36> kChars{{
    {U'!', K::CopyToSlot, 0}, {U'@', K::CopyToSlot, 1}, {U'#', K::CopyToSlot, 2}, {U'£', K::CopyToSlot, 2},
    {U'$', K::CopyToSlot, 3}, {U'5', K::MidiOutOnOff, 0}, {U'%', K::ChooseMidiOut, 0},
    {U'+', K::VolumeUp, 0}, {U'=', K::VolumeUp, 0}, {U'-', K::VolumeDown, 0},
    {U'[', K::DelayShorter, 0}, {U']', K::DelayLonger, 0}, {U'?', K::Help, 0}, {U'h', K::Help, 0},
    {U'a', K::SelectorList, 2}, {U'i', K::SelectorList, 0}, {U'y', K::SelectorList, 1},
    {U'b', K::Mute, 0}, {U'c', K::ClearStart, 0}, {U'd', K::Randomize, 0}, {U'f', K::FineMode, 0},
    {U'g', K::NewCharacter, 0}, {U'm', K::MidiInput, 0}, {U'n', K::Files, 0}, {U'o', K::OpenMidiFile, 0},
    {U'p', K::PresetList, 0}, {U'r', K::ResetSlider, 0}, {U's', K::SavePreset, 0}, {U't', K::NewVariation, 0},
    {U'u', K::Undo, 0}, {U'v', K::Vary, 0}, {U'w', K::RenderFile, 0}, {U'x', K::AllNotesOff, 0},
    {U'z', K::Record, 0}, {U'O', K::SoundOutput, 0}, {U'P', K::DeletePreset, 0},
}};

// Ctrl with a character: the three chords, and nothing else (a chord never falls through to
// the plain key's action). Quitting asks over unsaved edits, even for Ctrl+C and Ctrl+Esc: a
// chord must not lose them. Inside a host the host decides when the editor goes.
MainKey ctrl_char(char32_t c, const MainState& s) {
  switch (c) {
    case U'q': case U'Q': case U'c': case U'C':
      if (s.host) return {};
      return act(K::Quit);
    case U'r': case U'R':
      return act(K::ResetAll);
    default:
      return {};
  }
}

MainKey char_key(char32_t c, std::uint8_t modifiers, const MainState& s) {
  const bool shift = (modifiers & kShift) != 0;
  if ((modifiers & kCtrl) != 0) return ctrl_char(c, s);
  if (c >= U'1' && c <= U'4') return act(shift ? K::CopyToSlot : K::Slot, c - U'1');
  switch (c) {
    case U'"': return shift ? MainKey(act(K::CopyToSlot, 1)) : MainKey();
    case U'§': return shift ? MainKey(act(K::CopyToSlot, 2)) : MainKey();
    case U',': return jump(-5);
    case U'.': return jump(5);
    case U' ': return act(K::PlayStop);
    case U'k': return act(K::LayerBox, s.editing);
    case U'l': return act(K::ToggleLayer, s.editing);
    case U'R': return act(K::ResetSound);
    case U'W': return act(K::MakeVideo);
    case U'~': return MoveKey{Move::Curve};
    default: break;
  }
  for (const auto& entry : kChars)
    if (entry.c == c) return act(entry.kind, entry.index);
  return {};
}

}  // namespace

MainState main_state(const App& app) {
  return MainState{
      .host = !app.session().capabilities().quitting,
      .fine = app.view().fine(),
      .file_loaded = app.file_transport().is_open(),
      .file_playing = app.file_transport().playing(),
      .editing = app.layers().current(),
  };
}

MainKey main_key(const Key& key, std::uint8_t modifiers, const MainState& s) {
  const bool ctrl = (modifiers & kCtrl) != 0;
  const bool fine = s.fine || (modifiers & kShift) != 0;
  switch (key.kind) {
    case KeyKind::Char: return char_key(key.c, modifiers, s);
    case KeyKind::Escape:
      if (!ctrl || s.host) return {};
      return act(K::Quit);
    case KeyKind::Enter: return act(K::PlayFromStart);
    case KeyKind::Left: return MoveKey{fine ? Move::Nudge : Move::Adjust, -1};
    case KeyKind::Right: return MoveKey{fine ? Move::Nudge : Move::Adjust, 1};
    case KeyKind::Up: return MoveKey{Move::SelectUp};
    case KeyKind::Down: return MoveKey{Move::SelectDown};
    case KeyKind::PageUp: return (modifiers & kAlt) != 0 ? MainKey(act(K::PreviousPreset)) : MainKey();
    case KeyKind::PageDown: return (modifiers & kAlt) != 0 ? MainKey(act(K::NextPreset)) : MainKey();
    case KeyKind::F:
      switch (key.f) {
        case 1: return act(K::Help);
        case 2: return act(K::StepSliders);
        case 5: return s.file_playing ? MainKey() : MainKey(act(K::PlayStop));
        case 6: return s.file_playing ? MainKey(act(K::PlayStop)) : MainKey();
        default: return {};
      }
    default: return {};
  }
}

std::string no_curve_note() {
  constexpr std::array<std::string_view, 7> kCurves{"hardness", "strike",  "aftersound", "sustain",
                                                    "damper",   "velocity_brightness", "knock"};
  std::string labels;
  for (const auto name : kCurves) {
    if (!labels.empty()) labels += ", ";
    labels += knobs::label(name);
  }
  return "This slider takes no curve along the keyboard. Those that do: " + labels + ".";
}

}  // namespace tessaline::live::gui
