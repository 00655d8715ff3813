// The OK of the open box: what the chosen row or the typed text asks for.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "tessaline-core/dsp/reverb_spec.hpp"
#include "tessaline-core/selections/selector.hpp"
#include "tessaline/live/app.hpp"
#include "tessaline/live/desktop_calls.hpp"
#include "tessaline/knobs/knob_groups.hpp"
#include "tessaline/live/panels.hpp"
#include "tessaline/live/settings.hpp"
#include "tessaline-core/util/overload.hpp"

namespace tessaline::live {
namespace {

using namespace tessaline_core::loudness;

// Carries out OK and Cancel for whichever box is open. App::confirm_dialog and App::cancel_dialog
// visit the open box and land in the ok or cancel overload for its type. The OK of a list, a text
// or a question first moves the box out of the view and then acts on the moved copy, so an answer
// can open another box in its place. List answers go on by the list's purpose, to a choose
// function here or straight to the App. A name that matches no entry changes nothing.
void keep(App& app, std::string_view key, std::string_view value) {
  app.session().keep(std::string(key), std::string(value));
}

void choose_reverb(App& app, std::string_view name) {
  const auto types = tessaline_core::dsp::reverb_types();
  const auto it = std::find_if(types.begin(), types.end(), [&](const auto& t) { return t.name == name; });
  if (it == types.end()) return;
  // Pushed only once the name is found, so an unknown one leaves no empty undo step behind.
  app.push_undo();
  // Values and parameters are paired by position: entry i of the type's values goes to
  // kReverbParams[i], so both must keep the same order.
  for (std::size_t i = 0; i < knobs::kReverbParams.size(); ++i)
    (void)app.sound().set_param(knobs::kReverbParams[i], it->values[i]);
  app.sound_changed(Rebuild::Now);
  app.status_line().tell(fmt::format("Reverb: {}.", it->name));
}

void choose_curve(App& app, std::string_view name) {
  using touch::Shape;
  std::optional<Shape> shape;
  for (Shape s : {Shape::Linear, Shape::Light, Shape::Heavy, Shape::Fixed, Shape::Custom})
    if (name == touch::label(s)) shape = s;
  if (!shape) return;
  touch::Touch next = app.sound().touch();
  const auto bends = [](Shape s) { return s == Shape::Light || s == Shape::Heavy; };
  // A bend amount is set only when coming from a shape that does not bend. Linear to Light starts
  // at 0.5, while Light at 0.8 to Heavy stays at 0.8.
  if (bends(*shape) && !bends(next.shape)) next.amount = 0.5;
  // Read from the curve still in use, before set_touch replaces it, so the custom curve starts
  // from the points of the previous shape.
  if (*shape == Shape::Custom) next.points = app.sound().touch().as_drawn();
  next.shape = *shape;
  app.set_touch(next);
  app.status_line().tell(fmt::format("Velocity curve: {}.", touch::label(*shape)));
}

// One list offers both levels and endings. Levels are searched first, so a name found there never
// reaches the endings.
void choose_files(App& app, std::string_view name) {
  for (const FileLevelChoice& c : kFileLevelChoices) {
    if (c.name != name) continue;
    app.output().set_file_level(c.level);
    app.status_line().tell(fmt::format("Files: {} ({}).", c.name, c.description));
    return;
  }
  for (const FileEndingChoice& c : kFileEndingChoices) {
    if (c.name != name) continue;
    app.output().set_file_ending(static_cast<std::uint8_t>(c.ending));
    app.status_line().tell(fmt::format("Files: {} ({}).", c.name, c.description));
    return;
  }
}

void choose_selection(App& app, std::uint64_t list, std::string_view name) {
  const auto selectors = tessaline_core::selections::selectors();
  // The list number comes from the box's argument and is checked before it is used as an index.
  if (list >= selectors.size()) return;
  const auto& sel = selectors[list];
  const auto* choice = sel.find(name);
  if (!choice) return;
  app.push_undo();
  app.sound().choose(sel, *choice);
  app.sound_changed(Rebuild::Now);
  app.status_line().tell(fmt::format("{}: {}. It set {}; Undo takes it back.", sel.name, choice->name,
                                     fmt::join(list_panels(sel.panels, winds_sound(app.sound().params())), ", ")));
}

// The port is stored and kept before anything is opened, so the choice stays even when the port
// then fails to open.
void choose_midi_out_port(App& app, const std::string& port) {
  app.midi_ports().set_out_port(port);
  keep(app, "midi_out", port);
  if (!app.midi_ports().out_on()) {
    // With MIDI out off, choosing a port also switches it on, but only when an open file or the
    // OSC server can supply notes.
    if (app.file_transport().is_open() || app.osc_listener().server()) return app.set_midi_out(true);
    app.status_line().tell(
        fmt::format("MIDI out will send to “{}”. Open a MIDI file, then MIDI out sends its notes there.", port));
    return;
  }
  auto reopened = app.reopen_midi_out();
  if (reopened) {
    app.midi_ports().set_out_lost(false);
    app.status_line().tell(fmt::format("MIDI out: sending to {}.", *reopened));
    return;
  }
  // A failed reopening changes nothing, so notes would go on to the former port while the settings
  // name the new one. MIDI out is switched off instead.
  app.set_midi_out(false);
  app.status_line().tell(cannot_send(port, reopened.error()));
}

void choose_midi_input(App& app, const std::string& port) {
  keep(app, "midi_in", port);
  // Any choice ends the wait for the kept keyboard, closing the input included; otherwise that
  // keyboard could still be opened later.
  app.midi_ports().stop_waiting();
  // An empty value is the choice of no input. It closes the port and loads the touch curve kept
  // for no keyboard.
  if (!port.empty()) return app.connect_midi(port);
  app.midi_ports().close_input();
  app.load_touch("");
  app.status_line().tell("MIDI input closed.");
}

void list_answer(App& app, const ListBox& box) {
  // Covers an empty list too: row 0 of 0 items returns here.
  if (box.selected >= box.items.size()) return;
  // The reference points into the copy that ok took out of the view. It lives until this call
  // returns, so it stays valid when an answer opens another box.
  const std::string& value = box.items[box.selected].value;
  switch (box.purpose) {
    case ListPurpose::Presets:
      if (!app.unsaved()) return app.open_preset(value);
      app.view().open(QuestionBox{.title = "Open preset",
                                  .question = "Open this preset? The changes you have made are not saved.",
                                  .then = ThenOpenPreset{value}});
      return;
    case ListPurpose::MidiInput: return choose_midi_input(app, value);
    case ListPurpose::SoundOutput:
      // Every value other than "exclusive" means shared.
      return app.set_output(value == "exclusive" ? OutputKind::Exclusive : OutputKind::Shared);
    case ListPurpose::MidiFile:
      if (value == "browse") return browse_midi_file(app);
      app.load_file(std::filesystem::path(value), false);
      return;
    case ListPurpose::ReverbType: return choose_reverb(app, value);
    case ListPurpose::VelocityCurve: return choose_curve(app, value);
    case ListPurpose::Files: return choose_files(app, value);
    case ListPurpose::SelectorList: return choose_selection(app, box.argument, value);
    case ListPurpose::Help: return;
    case ListPurpose::CompareWith: return app.start_compare(value);
    case ListPurpose::MidiOutPort: return choose_midi_out_port(app, value);
  }
}

// A box taken out of the view, which closes; the reference into it dangles from here on.
template <class Box>
Box taken(App& app, Box& box) {
  // The move has to come before close(), which ends the box the reference points at.
  Box out = std::move(box);
  app.view().close();
  return out;
}

// Each box's OK and Cancel. The layer, Compare and audio boxes stay on OK; the video box answers
// Make.
void ok(App& app, ListBox& box) {
  // A heading row is no answer, so the box stays open. A selection past the end passes this test:
  // the box closes and list_answer does nothing.
  if (box.selected < box.items.size() && box.items[box.selected].value.starts_with(kHeadingPrefix)) return;
  list_answer(app, taken(app, box));
}
void cancel(App& app, ListBox& box) {
  // Compare with another… goes back to the comparison it came from.
  if (box.purpose == ListPurpose::CompareWith && app.sound().compare()) {
    app.view().open(CompareBox{});
    return;
  }
  app.view().close();
}

void ok(App& app, TextBox& box) { app.save_preset_answer(taken(app, box)); }
void cancel(App& app, TextBox& box) {
  // The overwrite question goes back to the name.
  if (!box.replace.empty()) return box.replace.clear();
  // Reached only with no overwrite question pending, so leaving from that question takes two
  // Cancels.
  app.view().close();
}

void ok(App& app, QuestionBox& box) {
  // The payload in then, such as the path to delete, is used after the view has let the box go, so
  // it must live in this local copy.
  QuestionBox question = taken(app, box);
  std::visit(tessaline_core::util::Overload{[&](ThenQuit&) { app.view().ask_to_quit(); },
                                            [&](ThenOpenPreset& t) { app.open_preset(std::move(t.value)); },
                                            [&](ThenDeletePreset& t) { app.delete_preset_file(t.path, t.name); }},
             question.then);
}
void cancel(App& app, QuestionBox&) { app.view().close(); }

void ok(App&, LayerBox&) {}
void cancel(App& app, LayerBox&) { app.view().close(); }

void ok(App& app, CurveBox&) { app.view().close(); }
// More than closing: the slider and its curve go back to what they were when the box opened, and
// its undo step is removed. OK keeps them as they stand.
void cancel(App& app, CurveBox&) { app.cancel_curve(); }

void ok(App& app, AboutBox&) { app.view().close(); }
void cancel(App& app, AboutBox&) { app.view().close(); }

void ok(App&, CompareBox&) {}
void cancel(App& app, CompareBox&) { app.end_compare(); }

void ok(App& app, VideoBox&) { app.video_box(video_ask::BoxAnswer::Make); }
void cancel(App& app, VideoBox& box) {
  // Only the choosing stage is cancelled. In a later stage, or with no inner box, the answer is
  // Close, which leaves a video being made to go on.
  const bool choosing = box.box && std::holds_alternative<video_ask::Choosing>(box.box->stage);
  app.video_box(choosing ? video_ask::BoxAnswer::Cancel : video_ask::BoxAnswer::Close);
}

void ok(App&, NoticeBox&) {}
void cancel(App& app, NoticeBox&) { app.view().close(); }

}  // namespace

void App::confirm_dialog() {
  // Does nothing without an open box. The overload may close the box being visited, so nothing may
  // touch it after the call.
  if (Dialog* box = view_.box()) std::visit([&](auto& open) { ok(*this, open); }, *box);
}

void App::cancel_dialog() {
  if (Dialog* box = view_.box()) std::visit([&](auto& open) { cancel(*this, open); }, *box);
}

}  // namespace tessaline::live
