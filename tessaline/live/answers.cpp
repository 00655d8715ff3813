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

void keep(App& app, std::string_view key, std::string_view value) {
  app.keep(std::string(key), std::string(value));
}

void choose_reverb(App& app, std::string_view name) {
  const auto types = tessaline_core::dsp::reverb_types();
  const auto it = std::find_if(types.begin(), types.end(), [&](const auto& t) { return t.name == name; });
  if (it == types.end()) return;
  app.push_undo();
  for (std::size_t i = 0; i < knobs::kReverbParams.size(); ++i) (void)app.params.set(knobs::kReverbParams[i], it->values[i]);
  app.sound_changed(Rebuild::Now);
  app.status = fmt::format("Reverb: {}.", it->name);
}

void choose_curve(App& app, std::string_view name) {
  using touch::Shape;
  std::optional<Shape> shape;
  for (Shape s : {Shape::Linear, Shape::Light, Shape::Heavy, Shape::Fixed, Shape::Custom})
    if (name == touch::label(s)) shape = s;
  if (!shape) return;
  touch::Touch next = app.touch;
  const auto bends = [](Shape s) { return s == Shape::Light || s == Shape::Heavy; };
  if (bends(*shape) && !bends(next.shape)) next.amount = 0.5;
  if (*shape == Shape::Custom) next.points = app.touch.as_drawn();
  next.shape = *shape;
  app.set_touch(next);
  app.status = fmt::format("Velocity curve: {}.", touch::label(*shape));
}

void choose_files(App& app, std::string_view name) {
  for (const FileLevelChoice& c : kFileLevelChoices) {
    if (c.name != name) continue;
    app.file_level = c.level;
    app.status = fmt::format("Files: {} ({}).", c.name, c.description);
    return;
  }
  for (const FileEndingChoice& c : kFileEndingChoices) {
    if (c.name != name) continue;
    app.file_ending = static_cast<std::uint8_t>(c.ending);
    app.status = fmt::format("Files: {} ({}).", c.name, c.description);
    return;
  }
}

void choose_selection(App& app, std::uint64_t list, std::string_view name) {
  const auto selectors = tessaline_core::selections::selectors();
  if (list >= selectors.size()) return;
  const auto& sel = selectors[list];
  const auto* choice = sel.find(name);
  if (!choice) return;
  app.push_undo();
  sel.apply(*choice, app.params);
  app.sound_changed(Rebuild::Now);
  app.status = fmt::format("{}: {}. It set {}; Undo takes it back.", sel.name, choice->name,
                           fmt::join(list_panels(sel.panels, winds_sound(app.params)), ", "));
}

void choose_midi_out_port(App& app, const std::string& port) {
  app.midi_out_port = port;
  keep(app, "midi_out", port);
  if (!app.midi_out_on) {
    if (app.file || app.osc_in) return app.set_midi_out(true);
    app.status = fmt::format("MIDI out will send to “{}”. Open a MIDI file, then MIDI out sends its notes there.", port);
    return;
  }
  auto reopened = app.reopen_midi_out();
  if (reopened) {
    app.midi_out_lost = false;
    app.status = fmt::format("MIDI out: sending to {}.", *reopened);
    return;
  }
  app.set_midi_out(false);
  app.status = cannot_send(port, reopened.error());
}

void choose_midi_input(App& app, const std::string& port) {
  keep(app, "midi_in", port);
  app.midi_in_wanted.reset();
  if (!port.empty()) return app.connect_midi(port);
  app.midi_in.reset();
  app.load_touch("");
  app.status = "MIDI input closed.";
}

void list_answer(App& app, const ListBox& box) {
  if (box.selected >= box.items.size()) return;
  const std::string& value = box.items[box.selected].value;
  switch (box.purpose) {
    case ListPurpose::Presets:
      if (!app.unsaved()) return app.open_preset(value);
      app.dialog = QuestionBox{.title = "Open preset",
                               .question = "Open this preset? The changes you have made are not saved.",
                               .then = ThenOpenPreset{value}};
      return;
    case ListPurpose::MidiInput: return choose_midi_input(app, value);
    case ListPurpose::SoundOutput:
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

}  // namespace

void App::confirm_dialog() {
  if (!dialog) return;
  if (const auto* list = std::get_if<ListBox>(&*dialog);
      list && list->selected < list->items.size() && list->items[list->selected].value.starts_with(kHeadingPrefix))
    return;
  if (std::holds_alternative<VideoBox>(*dialog)) return video_box(video_ask::BoxAnswer::Make);
  Dialog box = std::move(*dialog);
  dialog.reset();
  // The layer, Compare and notice boxes stay as they were (the video box answers Make).
  bool stays = false;
  std::visit(tessaline_core::util::Overload{
                 [&](ListBox& b) { list_answer(*this, b); },
                 [&](TextBox& b) { save_preset_answer(std::move(b)); },
                 [&](QuestionBox& b) {
                   std::visit(tessaline_core::util::Overload{
                                  [&](ThenQuit&) { quit = true; },
                                  [&](ThenOpenPreset& t) { open_preset(std::move(t.value)); },
                                  [&](ThenDeletePreset& t) { delete_preset_file(t.path, t.name); }},
                              b.then);
                 },
                 [&](VideoBox&) { stays = true; },
                 [&](LayerBox&) { stays = true; },
                 [&](CompareBox&) { stays = true; },
                 [&](NoticeBox&) { stays = true; },
                 [](CurveBox&) {},
                 [](AboutBox&) {},
             },
             box);
  if (stays) dialog = std::move(box);
}

}  // namespace tessaline::live
