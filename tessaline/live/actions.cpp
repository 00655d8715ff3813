// The window's actions: each carried out at once on the window's thread, leaving at most one
// message in the status line.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

#include "tessaline-core/util/numeric.hpp"
#include "tessaline-core/util/random.hpp"
#include "tessaline/live/action_table.hpp"
#include "tessaline/live/app.hpp"
#include "tessaline/knobs/knob_groups.hpp"
#include "tessaline/knobs/label.hpp"
#include "tessaline/live/desktop_calls.hpp"
#include "tessaline/live/panels.hpp"
#include "tessaline/vary/vary.hpp"

namespace tessaline::live {
namespace {

using K = ActionKind;

// The system clock can be set to any date, so callers must cope with zero or a negative count.
std::int64_t wall_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string whole(double v) { return fmt::format("{:.0f}", v); }

}  // namespace

// The result lies from 100,000,000 to 999,999,999: nine digits, never 0, and held exactly by the
// double that a parameter is stored in. The two constants make a character and a variation drawn
// at the same nanosecond start from different states. A time at or before 1970 counts as 1.
std::uint64_t new_seed(std::int64_t ns_since_1970, bool variation) {
  const std::uint64_t ns = ns_since_1970 > 0 ? static_cast<std::uint64_t>(ns_since_1970) : 1u;
  tessaline_core::util::SplitMix64 mix(ns ^ (variation ? 0x9E3779B97F4A0634ULL : 0x9E3779B97F4A7C15ULL));
  return 100'000'000u + mix.next() % 900'000'000u;
}

namespace {

// The kinds about the open MIDI file.
void file_action(App& app, const Action& a) {
  // Read once, before any case reloads or stops the file.
  const bool stopped = app.file_transport().stopped();
  switch (a.kind) {
    case K::PlayStop:
      if (!app.file_transport().is_open()) {
        // Opens the dialog without asking allowed() again: OpenMidiFile and PlayStop need the same
        // capability, which run_action has already checked.
        app.open_dialog(K::OpenMidiFile, 0);
      } else if (stopped) {
        // Play after a stop loads the same path again. The start point and the MIDI out state are
        // read before the load and put back after it, so neither depends on what loading does to
        // them.
        const auto start = app.file_transport().start_point();
        const bool was_out = app.midi_ports().out_on();
        app.load_file(std::filesystem::path(app.file_transport().path()), true);
        if (start) app.file_transport().set_start_point(true, *start);
        if (was_out) app.set_midi_out(true);
      } else {
        app.set_midi_out(false);
        app.file_transport().stop();
        // Comes after the transport's stop, so that notes the file started up to then are silenced
        // too.
        app.player()->panic();
        app.status_line().tell("Stopped. Play starts again from the start point, or from the beginning.");
      }
      return;
    case K::PlayFromStart:
      if (!app.file_transport().is_open()) return;
      // A stopped file has to be loaded again, which PlayStop does, start point included. The file
      // is known to be open here, so PlayStop cannot end in the dialog. A file that is playing
      // only needs the seek, to 0.0 when no start point is set.
      if (stopped) return app.run_action(Action{.kind = K::PlayStop});
      app.file_transport().seek(app.file_transport().start_point().value_or(0.0));
      return;
    case K::Jump:
      if (stopped) {
        app.status_line().tell("The file is stopped. Play it, then , and . move 5 seconds back or on.");
        return;
      }
      app.file_transport().jump(a.seconds);
      return;
    case K::ClearStart:
      app.file_transport().set_start_point(false, 0.0);
      return;
    default:
      return;
  }
}

// The kinds about the sound being edited.
void sound_action(App& app, const Action& a) {
  const Params& p = app.sound().params();
  switch (a.kind) {
    case K::ResetSlider:
      // This kind pushes no undo step here and passes true; the kinds below that set several
      // parameters push one step themselves and pass false.
      if (const auto name = app.selected()) app.set_knob_to(*name, app.sound().preset_params().get(*name), true);
      return;
    case K::ResetSound:
      app.push_undo();
      // Only the list for the current instrument is reset. For the piano that leaves Character,
      // Mics, reverb, EQ and touch alone, and also names in kNotSound such as "tuning".
      for (std::string_view name : knobs::sound_knobs(winds_sound(p)))
        (void)app.sound().set_param(name, app.sound().preset_params().get(name));
      // Announced once after the loop, so the reset asks for one rebuild and not one for each
      // slider.
      app.sound_changed(Rebuild::Now);
      app.status_line().tell(
          fmt::format("The sound sliders are back to the preset {}. Undo takes them back.", app.sound().preset_name()));
      return;
    case K::ResetAll:
      app.push_undo();
      // Replaces the whole parameter set, including what ResetSound leaves alone.
      app.sound().set_params(app.sound().preset_params());
      app.sound_changed(Rebuild::Now);
      app.status_line().tell(
          fmt::format("All sliders are back to the preset {}. Undo takes them back.", app.sound().preset_name()));
      return;
    case K::NewCharacter: {
      const std::uint64_t seed = new_seed(wall_ns(), false);
      // Pushed once before the four writes, so one Undo covers the new seed and the three values
      // set to 0 with it.
      app.push_undo();
      app.set_knob_to("seed", static_cast<double>(seed), false);
      app.set_knob_to("variation_seed", 0.0, false);
      app.set_knob_to("template", 0.0, false);
      app.set_knob_to("seed_knobs", 0.0, false);
      app.status_line().tell(
          fmt::format("New character {} at strength {}. Save a preset to keep it.", seed, whole(p.get("character"))));
      return;
    }
    case K::NewVariation: {
      const double s = p.get("seed");
      // The parameter is a double, so NaN and negative values become 0 before the conversion, and
      // a fraction is dropped: 12.9 gives 12.
      const std::uint64_t seed = std::isnan(s) || s < 0 ? 0 : tessaline_core::util::sat_cast<std::uint64_t>(std::trunc(s));
      const std::uint64_t variation = new_seed(wall_ns(), true);
      app.push_undo();
      app.set_knob_to("variation_seed", static_cast<double>(variation), false);
      const double amount = p.get("variation");
      // The variation is stored by now in every case; the branches only choose the message. An
      // amount of 0 is tested first, since the strength doesn't matter until the Variation slider
      // is up.
      if (amount == 0.0) {
        app.status_line().tell(fmt::format(
            "Variation {} of seed {}. The Variation slider is at 0: turn it up to hear it.", variation, seed));
      } else if (seed != 0 && p.get("character") == 0.0 && p.get("seed_knobs") == 0.0) {
        app.status_line().tell(fmt::format(
            "Variation {} of seed {}. Strength is at 0, so neither the character nor its variation sounds: turn it up.",
            variation, seed));
      } else {
        app.status_line().tell(
            fmt::format("Variation {} of seed {} at {}. The Variation slider sets how much of it is heard.", variation,
                        seed, whole(amount)));
      }
      return;
    }
    case K::Vary: {
      app.push_undo();
      // A copy, so that roll doesn't read its base from the parameters being changed. The base is
      // the current sound, so repeated presses can drift away from the preset.
      const std::vector<double> base = p.values;
      app.roll(base, 0.03, 0.08);
      app.status_line().tell("The sound is varied slightly. Undo takes it back.");
      return;
    }
    case K::Randomize: {
      app.push_undo();
      if (!winds_sound(p)) {
        // Starts from the preset's values and not the current ones, so each press begins at the
        // same place, with larger amounts than Vary's.
        const std::vector<double> base = app.sound().preset_params().values;
        app.roll(base, 0.1, 0.25);
        app.status_line().tell(
            fmt::format("Randomized around the preset {}. Undo takes it back.", app.sound().preset_name()));
        return;
      }
      // The winds are varied on a copy of the preset, and only the sound sliders are taken over
      // from it. "wind_inst", "wind_legato" and "wind_ensemble" are not among them, so the chosen
      // instrument and its way of playing stay, as do the current reverb and EQ.
      Params varied = app.sound().preset_params();
      const auto sound = knobs::sound_knobs(true);
      const std::int64_t ns = wall_ns();
      vary::apply_to(varied, ns > 0 ? static_cast<std::uint64_t>(ns) : 1u, sound);
      for (std::string_view name : sound) (void)app.sound().set_param(name, varied.get(name));
      app.sound_changed(Rebuild::Soon);
      app.status_line().tell(
          fmt::format("Randomized around the preset {}: anything goes. Undo takes it back.",
                      app.sound().preset_name()));
      return;
    }
    case K::FlatEq:
      // An equalizer that is already flat returns before push_undo, so the press leaves no undo
      // step that changes nothing. Values within 1e-9 of 0 count as flat.
      if (std::ranges::none_of(knobs::knob_tables::kEq, [&](auto b) { return std::abs(p.get(b)) > 1e-9; })) return;
      app.push_undo();
      for (std::string_view band : knobs::knob_tables::kEq) (void)app.sound().set_param(band, 0.0);
      app.sound_changed(Rebuild::Now);
      app.status_line().tell("The equalizer is flat.");
      return;
    case K::FlatCurve: {
      const auto* box = app.view().box_as<CurveBox>();
      // Acts only while a curve box is open, whose name says which parameter is meant. If
      // set_curve returns false, nothing is rebuilt and no message appears.
      if (!box || !app.sound().set_curve(box->name, {})) return;
      app.sound_changed(Rebuild::Now);
      app.status_line().tell(fmt::format("{}: no curve. It is the same on every key.", knobs::label(box->name)));
      return;
    }
    default:
      return;
  }
}

// The kinds about the player, MIDI out and the output.
void play_action(App& app, const Action& a) {
  switch (a.kind) {
    case K::AllNotesOff:
      app.player()->panic();
      app.status_line().tell("All notes off.");
      return;
    case K::TakeLoop: {
      const bool on = !app.takes().loops();
      app.takes().set_loops(on);
      app.status_line().tell(on ? "Loop on: Play plays the keyboard's take round and round."
                                : "Loop off: Play plays the keyboard's take once.");
      return;
    }
    case K::DelayShorter:
    case K::DelayLonger:
      // Both kinds share the step of 0.005: from 0.020, DelayLonger asks for 0.025 and
      // DelayShorter for 0.015.
      app.set_delay(app.output().delay() + (a.kind == K::DelayLonger ? 0.005 : -0.005));
      return;
    case K::Mute:
      app.output().set_muted(!app.output().muted());
      // MIDI out keeps the instrument silent after unmuting.
      app.player()->stats()->mute.store(app.output().muted() || app.midi_ports().out_on());
      app.status_line().tell(app.output().muted() ? "Muted. Sorvane is still playing; Mute again unmutes it."
                                                  : "Unmuted.");
      return;
    case K::VolumeDown:
    case K::VolumeUp: {
      app.output().step_volume(a.kind == K::VolumeUp);
      // The level is read back after the step, so the player and the message get what the output
      // really holds. Relaxed order is enough because the number stands alone and no other data is
      // published with it.
      app.player()->stats()->gain_db.store(app.output().volume_db(), std::memory_order_relaxed);
      app.status_line().tell(fmt::format("Volume {:+.0f} dB.", app.output().volume_db()));
      return;
    }
    case K::MidiOutOnOff:
      if (app.midi_ports().out_on()) return app.set_midi_out(false);
      // Goes on at once if the port is connected, or if there is neither an open file nor an OSC
      // server. Otherwise a port has to be chosen first.
      if ((!app.file_transport().is_open() && !app.osc_listener().server()) || app.midi_out_connected()) return app.set_midi_out(true);
      {
        // Copied before the list opens, so the message names the port that was wanted.
        const std::string port = app.midi_ports().out_port();
        app.choose_midi_out();
        const auto* box = app.view().box_as<ListBox>();
        // The message needs a remembered port name and the port list actually on screen; with no
        // earlier port the list explains itself.
        if (!port.empty() && box && box->purpose == ListPurpose::MidiOutPort)
          app.status_line().tell(fmt::format("The MIDI port “{}” isn't connected. Choose another.", port));
      }
      return;
    case K::Slot: {
      const std::size_t slot = a.index;
      // Both states are read before MIDI out is turned off and the slot is switched, as the test
      // below compares against them.
      const bool was_out = app.midi_ports().out_on();
      const std::size_t was = app.layers().current();
      app.set_midi_out(false);
      const bool moved = app.switch_slot(slot);
      // The file goes back to its start point only when a different slot was really reached and
      // MIDI out had been off. Choosing the current slot leaves the position alone.
      if (app.layers().current() != was && !was_out && moved) app.file_transport().to_start_point();
      return;
    }
    default:
      return;
  }
}

// The kinds about boxes, slots and the rest.
void other_action(App& app, const Action& a) {
  const std::size_t slot = a.index;
  switch (a.kind) {
    case K::OscNow: return app.osc_now();
    case K::TakeRecord: return app.take_record();
    case K::TakePlay: return app.take_play();
    case K::Record: return app.record();
    case K::Undo: return app.undo_last();
    case K::SetSliders: return app.set_sliders(a.byte);
    // Steps round the sets 1, 2, 3: set 2 gives 3, and set 3 gives 3 % 3 + 1 = 1.
    case K::StepSliders: return app.set_sliders(static_cast<std::uint8_t>(app.view().slider_set() % 3 + 1));
    case K::DeletePreset: return app.delete_preset();
    case K::PreviousPreset: return app.step_preset(false);
    case K::NextPreset: return app.step_preset(true);
    case K::DynamicsDown: return app.step_dynamics(false);
    case K::DynamicsUp: return app.step_dynamics(true);
    case K::ChooseMidiOut: return app.choose_midi_out();
    case K::ToggleLayer: return app.toggle_layer(slot);
    case K::EditLayer: return app.layer_edit(a.byte, a.value);
    case K::Solo: return app.solo_or_mute(slot, true);
    case K::MuteSlot: return app.solo_or_mute(slot, false);
    case K::UseRoom: return app.use_room(slot);
    case K::CopyToSlot: return app.copy_to_slot(slot);
    case K::Ok: return app.confirm_dialog();
    case K::Cancel: return app.cancel_dialog();
    case K::LayerBox:
      if (slot < kSlotCount) app.view().open(LayerBox{.slot = slot});
      return;
    case K::About:
      app.view().open(AboutBox{});
      return;
    case K::CompareSwitch:
      // With a comparison open this flips which side is heard; with none it passes false.
      return app.compare_hear(app.sound().compare() ? !app.sound().compare()->hears_other : false);
    case K::FineMode:
      app.view().toggle_fine();
      app.status_line().tell(app.view().fine()
                                 ? "Fine mode: the wheel and the arrows move one fine step. Fine turns it off."
                                 : "Fine mode is off.");
      return;
    case K::Quit:
      // Unsaved work leads to a question first, and the request to quit is then not made here.
      if (app.unsaved()) return app.ask_quit();
      app.view().ask_to_quit();
      return;
    case K::RenderFile: return app.render_file();
    case K::MakeVideo: return app.make_video();
    case K::ShowVideo: return app.show_video();
    case K::CopyDetails: return copy_details(app);
    default:
      return;
  }
}

}  // namespace

// Every action comes through here, and the order of the tests matters. The capability is checked
// first, so a refused kind opens no box either: without midi_ports, MidiInput does nothing. Kinds
// that open a box leave next and never reach the switch. The rest go to one of four helpers.
void App::run_action(const Action& action) {
  const K kind = action.kind;
  // Inside a host, what the host owns does nothing.
  if (!allowed(session_.capabilities(), kind)) return;
  if (opens_box(kind)) return open_dialog(kind, action.index);
  switch (kind) {
    case K::PlayStop: case K::PlayFromStart: case K::Jump: case K::ClearStart:
      return file_action(*this, action);
    case K::ResetSlider: case K::ResetSound: case K::ResetAll: case K::NewCharacter: case K::NewVariation:
    case K::Vary: case K::Randomize: case K::FlatEq: case K::FlatCurve:
      return sound_action(*this, action);
    case K::AllNotesOff: case K::TakeLoop: case K::DelayShorter: case K::DelayLonger: case K::Mute:
    case K::VolumeDown: case K::VolumeUp: case K::MidiOutOnOff: case K::Slot:
      return play_action(*this, action);
    // A kind missing from the lists above lands in other_action, which ignores what it doesn't
    // know. A new kind for another helper must therefore be added both here and in that helper's
    // switch, or it silently does nothing.
    default:
      return other_action(*this, action);
  }
}

}  // namespace tessaline::live
