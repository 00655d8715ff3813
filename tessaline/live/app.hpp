#pragma once
// The application state behind the window and the plug-in's editor: the live player, the sound
// being edited and its four slots, the preset shown, MIDI and OSC, files, takes, background work,
// the open box, the status line and the meters. The window makes one with `create`, calls `tick`
// once a frame and the operations from its keys and buttons.
//
// Thread: the window's, for everything; the background threads it starts own copies of what
// they use and report through channels that the tick polls.
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/memory.hpp"
#include "tessaline-core/loudness/file_level.hpp"
#include "tessaline-core/params/params.hpp"
#include "tessaline-core/stream/engine.hpp"
#include "tessaline-core/util/channel.hpp"
#include "tessaline/browse/browse.hpp"
#include "tessaline/desktop/desktop.hpp"
#include "tessaline/live/app_config.hpp"
#include "tessaline/live/background_jobs.hpp"
#include "tessaline/live/compare.hpp"
#include "tessaline/live/diagnostics.hpp"
#include "tessaline/live/dialog.hpp"
#include "tessaline/live/edited_sound.hpp"
#include "tessaline/live/file_transport.hpp"
#include "tessaline/live/layer_cmd.hpp"
#include "tessaline/live/layers_state.hpp"
#include "tessaline/live/meters.hpp"
#include "tessaline/live/midi_ports.hpp"
#include "tessaline/live/natural_range.hpp"
#include "tessaline/live/osc_listener.hpp"
#include "tessaline/live/output.hpp"
#include "tessaline/live/preset_shown.hpp"
#include "tessaline/live/session.hpp"
#include "tessaline/live/slots.hpp"
#include "tessaline/live/status_line.hpp"
#include "tessaline/live/takes.hpp"
#include "tessaline/live/videos_state.hpp"
#include "tessaline/live/view.hpp"
#include "tessaline/osc/message.hpp"
#include "tessaline/osc/requests.hpp"
#include "tessaline/player/midi_input.hpp"
#include "tessaline/player/output.hpp"
#include "tessaline/player/player.hpp"
#include "tessaline/player/take_player.hpp"
#include "tessaline/presets/preset_layers.hpp"
#include "tessaline/sound/engine_spec.hpp"
#include "tessaline/touch/touch.hpp"
#include "tessaline/video_ask/video_box.hpp"
#include "tessaline/video_module/loader.hpp"
#include "tessaline/video_module/running.hpp"

namespace tessaline::osc {
class OscIn;
}

namespace tessaline::live {

using Params = tessaline_core::params::Params;
using Instant = std::chrono::steady_clock::time_point;
// How long after the last change of a sound the rebuild starts: a slider dragged, a bar moved or
// a comparison's value taken builds once it comes to rest.
inline constexpr auto kRebuildAfter = std::chrono::milliseconds(250);
// How soon a change of the edited sound is built into the current slot's engine.
enum class Rebuild {
  Now,      // a change made in one step (Undo, a reset, a preset, a choice from a list): the next tick
  Soon,     // many sliders jumped at once (a roll, Randomize, a comparison's seed side): 100 ms on
  Settled,  // a slider, a bar or a comparison's value being moved: kRebuildAfter after its last move
};
using OutputKind = player::OutputKind;
using Engine = tessaline_core::stream::Engine;

// What the App asks of the world, injected so that tests can stand in for the device, the clock
// and the slow engine builds. live_services() gives the real ones.
struct Services {
  std::function<Instant()> now;
  // An environment variable that is set (any bytes), or none.
  std::function<std::optional<std::string>(const char*)> env;
  std::function<std::expected<double, std::string>(OutputKind, std::uint32_t)> output_rate;
  std::function<std::expected<std::unique_ptr<player::Player>, std::string>(std::unique_ptr<Engine>, double delay,
                                                                             OutputKind, std::uint32_t rate)>
      start_player;
  // Runs on the build threads.
  std::function<std::expected<std::unique_ptr<Engine>, std::string>(const EngineSpec&, const Params&, double rate)>
      build;
  // The instrument's own dynamic range in dB (the natural-range thread); none on an error.
  std::function<std::optional<double>(const Params&, double rate, const EngineSpec&)> own_range;
  // Hands a change to the layer mix; the real one sends it through the player.
  std::function<void(player::Player&, LayerCmd)> send_layers;
  std::function<std::vector<std::string>()> midi_in_ports;
  std::function<std::vector<std::string>()> midi_out_ports;
  // The process's kernel plus user time in seconds, or none.
  std::function<std::optional<double>()> cpu_seconds;
  // The system the details report names: os-release's name, then the kernel's release.
  std::function<std::string()> system_text;

  // Starts the OSC server on the player's channels at `port`; tests stand in for the machine's own.
  std::function<std::expected<std::unique_ptr<osc::OscIn>, std::string>(const player::Player&, std::uint16_t port)>
      osc_listen;
  // The desktop: the clipboard (desktop::copy), the file manager and the usual programs
  // (show_in_folder, open), and the MIDI file chooser (browse::midi_file, given the remembered
  // folder and the open file).
  std::function<std::expected<void, std::string>(std::string_view)> copy = desktop::copy;
  std::function<std::expected<desktop::Later, std::string>(std::string_view)> show_in_folder = desktop::show_in_folder;
  std::function<std::expected<desktop::Later, std::string>(std::string_view)> open = desktop::open;
  std::function<browse::Chooser<std::filesystem::path>(const std::optional<std::filesystem::path>&,
                                                       const std::optional<std::filesystem::path>&)>
      browse_midi = browse::midi_file;
  // The video box's picture chooser.
  std::function<browse::Chooser<std::filesystem::path>(const browse::Kind&)> browse_picture = browse::open_box;
  // The video box's note colour chooser.
  std::function<browse::Chooser<browse::Rgb>(browse::Rgb)> browse_colour = browse::colour;
  // The making of a song video, run on the video's thread: the video module's.
  std::function<std::expected<video_module::Maker, std::string>()> video_maker = video_module::module_maker;
  // The video box's picture preview: the video module's.
  video_ask::ThumbMaker video_thumb = video_module::thumb_maker();
  // renders
  // The machine's physical memory in bytes, or none: renders that would need more than half of
  // it are refused before they start.
  std::function<std::optional<std::uint64_t>()> physical_memory = platform::physical_memory_bytes;
};

Services live_services();

// The details report's system line: the system's name ("Linux" without one), then ", kernel "
// and the kernel's release when it is known.
std::string system_line(const std::optional<std::string>& pretty_name, const std::optional<std::string>& kernel);

// The keyboard test switch the window reads when it draws the keys (TESSALINE_TEST_NO_KEYS).
std::atomic<bool>& no_keys_switch();

// An error text from other code, ready to be put into a sentence: its trailing full stops gone.
std::string without_full_stops(std::string text);

// The note for a device that made the player raise its delay: the period, the delay used and
// the one asked, in frames at `rate`.
std::string raised_delay_note(std::string_view device, double period, double used, double asked, double rate);

// output delay
// The shortest delay of an output kind in seconds: 15 ms exclusive, none hosted, 20 ms otherwise.
double delay_floor(OutputKind kind);
// A delay asked, to the nearest 5 ms (a half step away from zero), then at least delay_floor of
// `kind` and at most 2 s.
double delay_step(double seconds, OutputKind kind);

// MIDI ports
// The status text for a MIDI out port that would not open; the port and the reason also go to
// standard error.
std::string cannot_send(std::string_view port, std::string_view error);

// restart and output
// The output kind's name in messages: "shared", "exclusive", "silent", "host".
std::string_view output_word(OutputKind kind);

// actions and dialogs
// What the window's keys, buttons and menu entries ask of the App.
enum class ActionKind : std::uint8_t {
  PresetList, SavePreset, MidiInput, OscNow, SoundOutput, OpenMidiFile, PlayStop, AllNotesOff, TakeRecord,
  TakePlay, TakeLoop, DelayShorter, DelayLonger, ResetSlider, ResetSound, ResetAll, Quit, NewCharacter,
  NewVariation, Help, Vary, Randomize, Undo, Mute, ReverbTypes, VelocityCurves, SetSliders, StepSliders,
  SelectorList, FineMode, DeletePreset, PreviousPreset, NextPreset, VolumeDown, VolumeUp, DynamicsDown,
  DynamicsUp, MidiOutOnOff, ChooseMidiOut, RenderFile, MakeVideo, ShowVideo, Record, FlatEq, FlatCurve, Files,
  ClearStart, PlayFromStart, Jump, Slot, ToggleLayer, LayerBox, EditLayer, Solo, MuteSlot, UseRoom, CopyToSlot,
  Ok, Cancel, About, CopyDetails, CompareWith, CompareSwitch,
};
// One action and the payload of the kinds that carry one; the other fields are ignored.
struct Action {
  ActionKind kind = ActionKind::Ok;
  std::int32_t seconds = 0;  // Jump: -5 or +5
  std::uint64_t index = 0;   // the slot (Slot to CopyToSlot), the room (UseRoom), the list (SelectorList)
  std::uint8_t byte = 0;     // SetSliders' set, EditLayer's row
  std::int8_t value = 0;     // EditLayer's value
};
// A new nine-digit seed from the wall clock's nanoseconds since 1970 (1 before it), a character's
// (variation false) or a variation's.
std::uint64_t new_seed(std::int64_t ns_since_1970, bool variation);
// The 38 rows of the Help box: (key, label).
std::vector<ListItem> help_items();

class App {
 public:
  // Builds the whole state and starts the player; the error text is for the user.
  static std::expected<std::unique_ptr<App>, std::string> create(AppConfig config, Services services = live_services());
  // Waits for the background jobs' threads (the engine builds among them).
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The status line's message; status_line() for the operations that replace or clear it.
  const std::string& status() const { return status_.text(); }
  StatusLine& status_line() { return status_; }
  // Adds a message to the status line, after one blank.
  void say(std::string_view text);
  // Puts back the slots and layers kept before a layered preset was loaded.
  void restore_layout(Layout layout);
  // Once a frame, on the window's thread: takes in what the other threads produced. Never waits.
  void tick();
  // Only the tick's steps about builds: the rebuild that is due, then the landed builds and the
  // natural-range watch. What the preset opening during construction waits with.
  void tick_builds();

  // Starts the background build of layer 0..4 from its parameters, or marks it to be built again
  // when one runs.
  void start_build_slot(std::size_t layer);
  // The edited sound changed: the current slot's rebuild becomes due as `when` says, counted from
  // the services' clock now; a later change moves it again, so that a run of changes builds once.
  void sound_changed(Rebuild when);
  // No rebuild is due any more: the builds started with it take the change, or the slot it was
  // due for is no longer the one edited.
  void drop_rebuild();
  // When the tick starts the current slot's rebuild; none while nothing waits for one.
  const std::optional<Instant>& rebuild_due() const { return sound_.rebuild_due(); }
  // Hands a change to the layer mix on the sound thread.
  void send_layers(LayerCmd cmd);
  // Layer 0..4 is heard now: a slot that is on, not muted, and soloed when any slot that is on
  // is; none of them while a comparison lets the other preset (layer 4) be heard.
  bool heard(std::size_t layer) const;

  // presets
  // Opens a preset by its identifier over whatever is being edited (the callers ask first). A
  // layered one goes to the layered loader; a single one replaces the current slot's sound and,
  // after a layered one, takes the layered arrangement down. A failure only says so.
  void open_preset(std::string id);
  // The kept "preset" setting at start-up; waits (30 s at most) for the engines it asks for.
  void open_kept_preset(std::string_view kept);
  struct PresetRead {
    Params params;  // a layered preset's first layer
    std::string name;
    bool layered = false;
  };
  // A preset's sound without opening it (comparisons, the companion program).
  std::expected<PresetRead, std::string> preset_by_id(std::string_view id) const;
  // A preset that could not be read: the reason goes to standard error, the status line says the
  // file is damaged.
  void report_unopened(std::string_view id, std::string_view error);
  // The preset file's value for the sound being edited, and the sounding slots it was made from
  // (two or more: the layered form).
  std::pair<nlohmann::json, std::vector<std::size_t>> preset_json() const;
  // The state text a host keeps in its project: the slots that are on as layers, the volume,
  // the dynamic range, the touch curve and the slider set, compact JSON with sorted keys.
  std::string piano_text() const;
  // A state text from the host into the slots and settings; waits (30 s at most) for the builds
  // it starts. The error is preset_layers' own, and then nothing changed.
  std::expected<void, std::string> load_piano_text(std::string_view text);
  // Asks whether to delete the saved preset shown, or says why it cannot be.
  void delete_preset();
  // The delete question's OK: moves the file into the deleted folder.
  void delete_preset_file(const std::filesystem::path& path, std::string_view name);
  std::vector<ListItem> preset_items() const;
  // The preset shown by identifier, the list's order, the arrows' state.
  const PresetShown& preset_shown() const { return preset_shown_; }
  PresetShown& preset_shown() { return preset_shown_; }
  // Previous and next: opens the neighbour, asking first over unsaved changes.
  void step_preset(bool forward);
  // A letter typed while a list is open selects the next row that begins with it.
  void preset_by_letter(char32_t letter);

  // sliders
  // One parameter from an absolute value: clamped, put on its grid (an equaliser band in tenths
  // of a decibel with fine_eq, else halves), snapped to its default; the rebuild is due 250 ms
  // on. NaN changes nothing. No undo step: callers that offer Undo push one.
  void set_knob_to(std::string_view name, double value, bool fine_eq);
  // The selected slider moved by a fraction of its range (a choice by one), or by fine steps.
  void adjust(double fraction);
  void nudge(double steps);
  // Every sound slider of the instrument to a random value around `base` (values in table order).
  void roll(std::span<const double> base, double spread, double limit);
  // A snapshot of params on the undo stack (at most 50); the layout kept from before a layered
  // preset is dropped.
  void push_undo();
  // The Undo action: the slots from before a layered preset, else the newest snapshot.
  void undo_last();
  // params differ from preset_params (values by more than 1e-9, curves at all).
  bool changed() const;
  // The sliders shown now, the selected one, the choice of slider set (1 to 3).
  std::vector<std::string_view> visible() const;
  std::optional<std::string_view> selected() const;
  // Selects slider `name` when it is shown; else the selection stays.
  void select_knob(std::string_view name);
  // The selection one slider up (step below 0) or down among those shown, held at either end; an
  // index left past the end (fewer sliders shown since) counts as the last, as selected reads it.
  void select_step(int step);
  void set_sliders(std::uint8_t set);
  // The current Piano, Style and Space choices ("custom" for none), cached per parameter set.
  std::array<std::string, 3> selections();

  // slots and layers
  // Makes `slot` the current slot; true when the sound moved with it (one slot playing).
  bool switch_slot(std::size_t slot);
  void copy_to_slot(std::size_t slot);
  void toggle_layer(std::size_t slot);
  void solo_or_mute(std::size_t slot, bool solo);
  // The slot of the open Layer box: 0 on or off, 1 level, 2 octave, 3 delay (by 5 ms), 4 all
  // channels, 5 channel `amount` & 15 in or out, 6 closes the box.
  void layer_edit(std::uint8_t kind, std::int8_t amount);
  void use_room(std::size_t slot);
  // The live state (params, preset_params, preset_name, undo) into the current slot's entry and
  // `target`'s out of it; `target` becomes current. Nothing reaches the mix.
  void take_slot(std::size_t target);
  // The built-in default sound into `slot`; neither its on mark nor the mix changes.
  void vacate(std::size_t slot);
  // The slots, their layers and the builds under way; the non-const one for operations that
  // touch nothing else.
  const Layers& layers() const { return layers_; }
  Layers& layers() { return layers_; }
  bool slot_changed(std::size_t slot) const;
  HeardLayers heard_layers() const;
  // To the layer mix: the silent marks (then the room), one slot's settings, the room choice, the
  // retiring of layers whose slot is off (then the room).
  void push_audible();
  void push_mix(std::size_t slot);
  void push_room();
  void sync_layers();
  // Starts the build of every slot that is on, A to D, and of a comparison's layer 4; then
  // sync_layers.
  void build_slots();
  // A layered preset into the slots; the slots as they were are kept for Undo.
  void load_layers(std::vector<LayerPreset> layers, std::string name);
  // comparing presets
  // Compares with the preset `id` names, or says why it cannot be opened.
  void start_compare(std::string_view id);
  // Starts (or replaces) a comparison with this preset: layer 4 is built, the Compare box opens.
  void compare_with(std::string other_name, Params other, bool preset_flag);
  // Which side is heard; slider `name` at fraction x from yours (0) to the other's (1); the end,
  // keeping what was taken.
  void compare_hear(bool other);
  void compare_set(std::string_view name, double x);
  void end_compare();
  // What the Compare box asked in a frame: a row moved, All at once (the unlocked rows with it),
  // a lock flipped, the settings on no panel taken from one side, every slider put back, or the
  // comparison ended and the sound saved as a new preset.
  void compare_answer(const CompareAsk& ask);

  // curves
  // The curve key: the selected slider when it takes a curve over the keys.
  std::optional<std::string_view> curve_key() const;
  // Opens the curve box for a slider that takes a curve (any other name is ignored): the slider
  // is selected, an undo step pushed and its bars and value kept for Cancel.
  void open_curve(std::string_view name);
  // What the eight key regions get, lowest first: the value plus each bar, within the range.
  std::array<double, 8> curve_values(std::string_view name) const;
  // Bar `bar` (below 8) put on the curve step and kept so that value plus bar stays in range;
  // the bar becomes the box's selected one unless it already held that offset.
  void set_curve_bar(std::string_view name, std::size_t bar, double offset);
  // The curve from the values the key regions are to get; eight equal ones move the slider there
  // and remove the curve.
  void put_curve_values(std::string_view name, const std::array<double, 8>& values);
  // Closes the open box; the curve box first puts its slider and curve back and takes away the
  // undo step it pushed.
  void cancel_curve();

  // takes
  // The audio take under way, the keyboard take, the screen key; changed alone through takes().
  const Takes& takes() const { return takes_; }
  Takes& takes() { return takes_; }
  // The Record button: arms the player's recorder, switches it off, or ends the take under way.
  void record();
  // Rec, and Stop while the keyboard take records: Stop keeps what was played as the take to
  // play, unless no note sounded.
  void take_record();
  // Play for the keyboard take: stops a recording first; stops the take while it plays.
  void take_play();
  // A screen key pressed (`down`) or the held one let go: one key at a time, on the MIDI out port
  // while through has one, else on the keyboard's channel; recorded in a keyboard take.
  void hold_key_at(bool down, std::uint8_t key, std::uint8_t velocity);
  // The channel the screen keyboard and keyboard takes play on: the lowest of the keyboard slot's
  // channels (the current slot when it sounds, else the first that does), 0 for all or none.
  std::uint8_t keyboard_channel() const;
  // Takes the recorder's messages waiting (every frame): the audio take is collected and, when it
  // ends, written on a writer thread; with `now` written here, and a take under way with it.
  void collect_takes(bool now);
  // The take collected, less `cut` frames at its end, written at once (`now`) or on a writer.
  void finish_take(std::uint64_t cut, bool now);

  // reverb type and dynamic range
  // The reverb type the reverb sliders match ("Off" while there is no reverb), or none.
  std::optional<std::string_view> reverb_type() const;
  // What is heard now: the other preset's parameters during a comparison that plays it, else
  // params.
  const Params& params_heard() const;
  // The cached own range of the parameters heard, or none while it is not measured for them.
  std::optional<double> own_range_heard() const;
  // One step of the dynamic range (the actions DynamicsDown, DynamicsUp). Without the own range
  // of the parameters heard, the natural-range thread measures it and the tick takes the step
  // when it lands: the window's thread never measures.
  void step_dynamics(bool up);
  // The dynamic range in words, from the cache only.
  std::string dynamics_said() const;
  // The own range measured, the measurement under way and the dynamics steps waiting for it.
  const NaturalRange& natural_range() const { return natural_range_; }
  NaturalRange& natural_range() { return natural_range_; }

  // touch curve
  // `curve` becomes the curve in use and fills the velocity table; a curve that differs from the
  // one in use in any field is kept under "touch:" and the keyboard's name (touch_port).
  void set_touch(const touch::Touch& curve);
  // The curve kept for the keyboard `port` ("" for none), or the default one, into use and into
  // the velocity table; touch_port becomes `port`. Writes nothing.
  void load_touch(std::string_view port);
  // The tick's step: what the settings writes had to say (a damaged file started afresh, choices
  // that are not being kept), added to the status line.
  void take_settings_notes();
  // The player's velocity table (velocities 1 to 127) and all-notes flag from `touch`: single
  // relaxed atomic bytes, so a note played meanwhile may meet old and new entries side by side.
  void fill_velocity_table();

  // output delay
  // The delay asked, on its 5-ms step within the output's bounds (delay_step); the player restarts
  // with it unless it is the delay already (within 1e-9). NaN changes nothing.
  void set_delay(double seconds);
  // The rest of set_delay once the player has restarted with the new delay: `restarted` is the
  // restart's error, or its note when the exclusive output was refused and the player went
  // shared. On a plain success the delay is kept in the settings; the status says what it means.
  void delay_restarted(const std::expected<std::optional<std::string>, std::string>& restarted);

  // restart and output
  // A new player for another output kind, device rate (the host's kind only) or delay, with no
  // engine: the used slots (and a comparison's layer) are built again, the MIDI input and OSC
  // come back. When `kind` or the output in use is exclusive the device is let go first; if
  // then no start works, the old player stays without it. The result is the error when nothing
  // could be started, else the error of the kind asked for when another one plays instead.
  std::expected<std::optional<std::string>, std::string> restart(double delay, OutputKind kind, std::uint32_t rate);
  // Leaving now would lose edits: the current sound's, or those of another slot that is on.
  bool unsaved() const;
  // The question before quitting over unsaved edits, in place of the open box.
  void ask_quit();
  // The "Sound output" box's answer: restarts on `kind` (shared or exclusive) unless it is in
  // use, keeps the choice when it came true and says what came of it.
  void set_output(OutputKind kind);

  // companion requests
  // One answer to the companion program: an OSC address and its arguments.
  struct Answer {
    std::string address;
    std::vector<osc::Arg> args;
  };
  // The tick's steps for the companion program: one channel, one room and one preset request
  // taken from the server's queues, carried out and answered to their senders.
  void serve_companion();
  // Each layer in use, A to D, to listen to one asked channel (0 all of them); layers are added
  // as copies of the first for channels beyond them, and those a former request added and that
  // nobody changed since are turned off again. Gives the outcome sentence ("/tl/channels_set");
  // a list of none, of more than four, or with a channel outside 0 to 16 changes nothing.
  std::string companion_channels(std::span<const std::int64_t> asked);
  // The band's room: space `name` into every parameter set and every sound built again.
  Answer companion_space(std::string_view name);
  // The preset list ("/tl/presets_list"), or a preset chosen for the whole program or for the
  // layers on one channel.
  Answer companion_preset(const osc::PresetAsk& ask);
  // A preset that could not be read: the reason to standard error; gives the sentence that says
  // the file is damaged.
  std::string damaged_preset(std::string_view id, std::string_view error) const;

  // MIDI ports
  // The MIDI input, MIDI out and through, and the look at the ports; the non-const one for
  // operations that touch nothing else.
  const MidiPorts& midi_ports() const { return midi_ports_; }
  MidiPorts& midi_ports() { return midi_ports_; }
  // Opens the first input port whose name contains `name` (ASCII case ignored) in place of the
  // open one and says so; a failure leaves the input closed and only says why.
  void connect_midi(std::string_view name);
  // The input kept from last time: opened when `ports` lists it (whole name, ASCII case
  // ignored), else waited for with a note on the status line.
  void reconnect_midi(std::string_view wanted, std::span<const std::string> ports);
  // Construction's MIDI input: the one asked on the command line, else the kept one unless it is
  // blank. What they say is added to the status line rather than replacing it.
  void midi_in_at_start(const std::optional<std::string>& asked, const std::optional<std::string>& kept);
  // MIDI out on or off: the OSC notes to the chosen port, the built-in sound silent meanwhile.
  // Nothing to send (no file, no OSC server), or a port that will not open, leaves it as it was.
  void set_midi_out(bool on);
  // set_midi_out with a file open: its sender (kept while the port is the same), the transport
  // heard or not, both destinations moved to one place, and OSC notes with MIDI out.
  void set_file_midi_out(bool on);
  // The port box, or the note that there is no port to send to.
  void choose_midi_out();
  // The chosen port opened anew with everything that sends to it moved there: its full name, or
  // why it would not open (then nothing changed).
  std::expected<std::string, std::string> reopen_midi_out();
  // Some MIDI out port's name contains the chosen port (ASCII case ignored). Lists the ports.
  bool midi_out_connected() const;
  // MIDI through up or down. The new port is opened before the through lock is taken and the old
  // one silenced and closed after it is let go: the input callback and the take player take
  // that lock for every message.
  void set_thru(bool on);

  // OSC and the MIDI file
  // The OSC server, its port and its retry; the non-const one for its requests and its route.
  const OscListener& osc_listener() const { return osc_listener_; }
  OscListener& osc_listener() { return osc_listener_; }
  // One attempt to start the OSC server on the listener's port; a failure sets the next attempt
  // a second on and gives the server's text. A started server takes over from the running one,
  // and the route to MIDI out when MIDI out is on.
  std::expected<void, std::string> try_osc();
  // (Re)starts listening as configured: never hosted or with port 0; a failed start says so and
  // is tried again by the tick.
  void listen_osc();
  // The OscNow action: listens now, on 9327 when no port was set.
  void osc_now();
  // The tick's attempt when the retry is due; only a success is told.
  void retry_osc(Instant now);
  // OSC notes to the chosen MIDI out port (true) or to the built-in sound (false). A port
  // that does not open leaves the route as it was and says so.
  void route_osc(bool to_midi_out);
  // Closes the open file and opens `path` (read as a regular file of at most 64 MiB), held at
  // its beginning, or playing from now with `play`. A failure only says so.
  void load_file(const std::filesystem::path& path, bool play);
  // The open file and the chooser of the next. Its jumps, seeks and start point are its own
  // operations; opening and closing go through load_file and stop_file.
  const FileTransport& file_transport() const { return file_transport_; }
  FileTransport& file_transport() { return file_transport_; }
  // The open file closed (its sound stopped, its MIDI out sender gone), OSC notes back to the
  // sound, MIDI out off.
  void stop_file();
  // The tick's word when a file opened to play has played to its end (not stopped before it)
  // and the status is empty.
  void tell_file_finished();

  // renders
  // The Render button: renders the open MIDI file with the sound heard now into the recordings
  // folder on a thread of its own; while one runs, asks it to stop.
  void render_file();
  // The tick's step: the file render's result, once, onto the status line (and a Notice box).
  void take_render_result();
  // The tick's step: every render request of the companion program waiting, each refused at once
  // or started on a thread that answers it.
  void serve_render_request();
  void serve_render_request(osc::RenderAsk ask);
  // The threads, the take writers, the file render and the desktop calls under way; the desktop
  // calls and the window's end, which waits for the writers and the render, change them.
  const BackgroundJobs& background_jobs() const { return background_jobs_; }
  BackgroundJobs& background_jobs() { return background_jobs_; }

  // actions and dialogs
  // Carries out what the window asks, at once; at most one message goes to the status line.
  void run_action(const Action& action);
  // The box `kind` opens (argument: the selector list, 0 Piano, 1 Style, 2 Space) in place of the
  // open one; a kind that opens none closes it.
  void open_dialog(ActionKind kind, std::uint64_t argument);
  // The OK of the open box: takes it out of the view and does what it asks.
  void confirm_dialog();
  // The Cancel of the open box: closes it, or steps back within it (the overwrite question to
  // the name, Compare with another… to the comparison, the video being made left to go on).
  void cancel_dialog();
  // The Save preset box's OK: checks the name, asks before replacing a saved preset of the same
  // name in any case, writes the new file before the old one goes.
  void save_preset_answer(TextBox box);

  // Player and output
  // The player, the output kind, the delay, the volume and mute, the files' level and ending; the
  // non-const one for the operations that touch nothing else (a new player goes through restart).
  const Output& output() const { return output_; }
  Output& output() { return output_; }
  // The player in use (output()'s).
  player::Player* player() const { return output_.player(); }

  // Folders and settings
  // The capabilities, the folders, the settings file, the window's wake, the host's name and the
  // version; the non-const one for the operations that touch nothing else.
  const Session& session() const { return session_; }
  Session& session() { return session_; }

  // Sound and slots
  // The edited sound of the current slot; the non-const one for operations that touch nothing
  // else (no rebuild, no undo step, no settings written).
  const EditedSound& sound() const { return sound_; }
  EditedSound& sound() { return sound_; }

  // MIDI and OSC

  // Files, takes and renders

  // statistics and details
  // Once a frame: a report the player published since the last is made into one kept line (the
  // last kDiagLines) and, with a statistics log, one row at its end. Nothing else happens on
  // frames without a report.
  void diag_tick();
  // The details report, lines joined by line feeds: the program, the system, the output, MIDI
  // and OSC, the preset, the layers, the dynamic range, the dropouts and the kept lines.
  std::string details() const;
  // The kept lines, the frames the window drew (it counts each, for the drawings a second of the
  // details and the log) and the statistics log.
  const Diagnostics& diagnostics() const { return diagnostics_; }
  Diagnostics& diagnostics() { return diagnostics_; }

  // videos
  // The Make video action: the video box for the open MIDI file, or the box of the video being
  // made brought back.
  void make_video();
  // A request from the window, the companion program or the command line: refused ("busy" while
  // a video is made or, asking for the box, while it is open), its message told, the box opened
  // (Ask) or the video started at once.
  void open_video(video_ask::Request request);
  // One answer of the open video box.
  void video_box(video_ask::BoxAnswer answer);
  // The ShowVideo action: the last saved video shown in its folder while the status tells of it.
  void show_video();

  // The videos: the one asked for on the command line, the one being made, its box set aside and
  // the last saved.
  const Videos& videos() const { return videos_; }
  Videos& videos() { return videos_; }

  // Window state
  // The open box, the end asked for, fine steps, the selected slider and the slider set; the
  // non-const one for operations that touch nothing else.
  const View& view() const { return view_; }
  View& view() { return view_; }
  // The level meters and the status line's dropout count; the tick feeds the meters.
  const Meters& meters() const { return meters_; }
  Meters& meters() { return meters_; }

  // What the App asks of the world; tests stand in for parts of it with replace_services.
  const Services& services() const { return services_; }
  void replace_services(Services services) { services_ = std::move(services); }

 private:
  App(Services s, Session session);
  // Declared first: meters_ and diagnostics_ start from its clock.
  Services services_;
  Output output_;
  Session session_;
  StatusLine status_;
  Takes takes_;
  EditedSound sound_;
  // The results of the take writers that have ended; the last one goes on the status line.
  void take_background_writes();
  PresetShown preset_shown_;
  FileTransport file_transport_;
  OscListener osc_listener_;
  MidiPorts midi_ports_;
  Meters meters_;
  Diagnostics diagnostics_;
  BackgroundJobs background_jobs_;
  NaturalRange natural_range_;
  Videos videos_;
  View view_;
  Layers layers_;
  // Starts the video `box` asks for with the sound heard now (or its request's preset); false
  // when it could not start, which is told.
  bool start_video(video_ask::VideoBox& box);
  // The tick's steps: the companion's video request and cancel, then the video being made (its
  // progress, its news, its outcome).
  void serve_video_ask();
  void follow_video();
  // A run's outcome: its news, the status line, the last saved video and the box of the window's
  // video. The run is finished.
  void end_video(video_module::Outcome outcome);
  // Parts of the tick.
  void rebuild_when_due(Instant now);
  void check_preset_steps(Instant now);
  void take_background_results();
  void take_builds();
  void watch_natural_range();
  void meter_levels();
  // reverb type and dynamic range: the natural-range thread for `p`; the steps waiting for it.
  void measure_own_range(const Params& p);
  void take_dynamics_steps();
  // MIDI ports: the once-a-second look at the ports (asked of the helper thread, taken in when
  // it arrives), its input side and its output side.
  void check_ports(Instant now);
  void check_inputs(std::span<const std::string> inputs);
  void check_midi_out(std::span<const std::string> outputs);
};

}  // namespace tessaline::live
