/*
 * Answers what an action needs and whether it opens a box from one constant table searched from
 * front to back. An action's lookup ends in a row or in null, and null means no need and no box.
 * The Help query goes the other way, from a key text to the rows that share it.
 */
#include "tessaline/live/action_table.hpp"

#include <algorithm>
#include <array>

namespace tessaline::live {
namespace {

using K = ActionKind;
using C = Capabilities;

constexpr std::array<ActionRow, 25> kActions{{
    {K::PresetList, "P or S", nullptr, true},
    {K::SavePreset, "P or S", nullptr, true},
    {K::CompareWith, "Tab (in Compare)", nullptr, true},
    {K::SelectorList, "I, Y or A", nullptr, true},
    {K::ReverbTypes, "", nullptr, true},
    {K::VelocityCurves, "", nullptr, true},
    {K::Help, "?, H or F1", nullptr, true},
    {K::MidiInput, "M", &C::midi_ports, true},
    {K::MidiOutOnOff, "5", &C::midi_ports, false},
    {K::ChooseMidiOut, "Shift+5", &C::midi_ports, false},
    {K::OscNow, "", &C::osc, false},
    {K::SoundOutput, "Shift+O", &C::output_choice, true},
    {K::DelayShorter, "[ and ]", &C::output_choice, false},
    {K::DelayLonger, "[ and ]", &C::output_choice, false},
    {K::OpenMidiFile, "O, Space, F5, F6", &C::transport, true},
    {K::PlayStop, "O, Space, F5, F6", &C::transport, false},
    {K::ClearStart, "C, Enter", &C::transport, false},
    {K::PlayFromStart, "C, Enter", &C::transport, false},
    {K::Jump, ", and .", &C::transport, false},
    {K::RenderFile, "W", &C::writes_files, false},
    {K::MakeVideo, "Shift+W", &C::writes_files, false},
    {K::ShowVideo, "", &C::writes_files, false},
    {K::Record, "Z", &C::writes_files, false},
    {K::Files, "N", &C::writes_files, true},
    {K::Quit, "Ctrl+Q", &C::quitting, false},
}};

const ActionRow* row_of(ActionKind kind) {
  // The first match counts, so a kind should have one row. The pointer leads into the constant
  // table and stays valid for the whole run.
  const auto it = std::ranges::find(kActions, kind, &ActionRow::kind);
  return it == kActions.end() ? nullptr : &*it;
}

}  // namespace

std::span<const ActionRow> action_table() { return kActions; }

bool allowed(const Capabilities& can, ActionKind kind) {
  const ActionRow* row = row_of(kind);
  // `needs` points to a member of Capabilities, so it yields a value only when applied to `can`.
  return !row || !row->needs || can.*(row->needs);
}

bool opens_box(ActionKind kind) {
  const ActionRow* row = row_of(kind);
  return row && row->opens_box;
}

bool help_row_shown(const Capabilities& can, std::string_view key) {
  // Without this, an empty key would match rows such as OscNow and be hidden whenever `osc` is
  // false.
  if (key.empty()) return true;
  // One refused action hides the whole Help row, even if another with the same key is allowed. A
  // key that matches no row is shown.
  return std::ranges::none_of(kActions, [&](const ActionRow& row) {
    return row.help_key == key && row.needs && !(can.*(row.needs));
  });
}

}  // namespace tessaline::live
