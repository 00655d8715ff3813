// The application record: its construction, the status line, restoring a kept layout, and the
// services of the real machine.
#include "tessaline/live/app.hpp"

#include <time.h>

#include <cmath>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "tessaline-core/stream/layers/layer_mix.hpp"
#include "tessaline-core/stream/synth/dynamics.hpp"
#include "tessaline-core/util/ascii.hpp"
#include "tessaline-core/util/number_text.hpp"
#include "platform/system_name.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline/files/folders.hpp"
#include "tessaline/live/settings.hpp"
#include "tessaline/midiout/ports.hpp"
#include "tessaline/osc/server.hpp"
#include "tessaline/presets/builtin.hpp"
#include "tessaline/presets/engine_presets.hpp"
#include "tessaline/sound/sound_build.hpp"
#include "tessaline/sound/sound_options.hpp"
#include "tessaline/text/path_text.hpp"
#include "tessaline/text/utf8_text.hpp"

namespace tessaline::live {

namespace fs = std::filesystem;
namespace layers = tessaline_core::stream::layers;
using tessaline_core::util::parse_number;

// Builds the App from its configuration and takes it down again. App::create works out the sound
// and the output in a Start record, starts the player around a mix holding the first engine, and
// only then constructs the App. fill_record then gives it the player, the fields, the environment
// switches, the connections and the closing notes, in that order, since later steps read what
// earlier ones set. A failing step returns its error text and ends the creation. live_services
// supplies the real device, clock and builds behind the calls made here.
std::atomic<bool>& no_keys_switch() {
  static std::atomic<bool> on{false};
  return on;
}

namespace {

std::optional<double> process_cpu_seconds() {
  timespec t{};
  // This clock adds up the processor time of all the process's threads. 2 s and 500000000 ns give
  // 2.5.
  if (::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) != 0) return std::nullopt;
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// True when nothing about the sound was asked for. Seed and quality are not looked at, so setting
// them still leaves the start plain, which lets create pick its own start preset and the kept
// preset be reopened.
bool plain_sound(const SoundArgs& s) {
  return s.preset == "default" && !s.preset_file && !s.piano && !s.style && !s.space && s.sets.empty() &&
         s.curves.empty();
}

// The title of a preset file: its stem, a name whose only dot leads whole; "." and ".." (which
// file_stem_text reads as no name) whole as well; empty without a file name.
std::string file_title(const fs::path& file) {
  const fs::path name = file.filename();
  if (name == "." || name == "..") return text::lossy_utf8(name.native());
  return text::file_stem_text(name);
}

// What construction works out before the record exists.
struct Start {
  SoundArgs sound;  // the first engine's options
  bool plain = false;
  Params params;
  // The device's rate in frames a second, or the host's. It is replaced when the start falls back
  // to shared, and the first engine is built for it.
  double rate = 0.0;
  OutputKind kind = OutputKind::Shared;
  // Why exclusive mode was refused. output_notes shows it when fell_back is set.
  std::optional<std::string> exclusive_error;
  bool fell_back = false;
  std::uint8_t slider_set = 3;
  // Whether the settings held any slider entry, readable or not; open_connections writes one only
  // when this is false.
  bool sliders_kept = false;
  double delay = kDefaultDelay;
  // None when hosted or without a settings file. Kept choices are then skipped and the delay is
  // not raised to the output's floor.
  std::optional<fs::path> settings;
};

// Gives null and fills error when the engine cannot be built. On success only layer 0 of the mix
// has an engine.
std::unique_ptr<layers::LayerMix> first_mix(const Services& services, const EngineSpec& spec, const Params& p,
                                            double rate, std::string& error) {
  auto engine = services.build(spec, p, rate);
  if (!engine) {
    error = engine.error();
    return nullptr;
  }
  auto mix = std::make_unique<layers::LayerMix>(rate);
  mix->set(0, std::move(*engine), kDefaultLayer);
  return mix;
}

// The settings file, the slider set, the output kind, the delay and the rate.
std::expected<void, std::string> choose_output(const AppConfig& config, const Services& services, Start& st) {
  st.settings = settings_path(config.settings);
  st.delay = config.delay;
  if (st.settings) {
    std::error_code ec;
    const bool exists = fs::exists(*st.settings, ec);
    auto sliders = setting(*st.settings, "sliders");
    st.sliders_kept = sliders.has_value();
    // The view points into sliders, which must stay alive until the set has been chosen.
    std::string_view s = sliders ? std::string_view(*sliders) : std::string_view();
    if (s.starts_with('+')) s.remove_prefix(1);
    // "+2" and "2" both give set 2. Any other text, such as "7", counts like a missing entry: 3
    // when the settings file exists, 2 when there is none yet.
    st.slider_set = s == "1" ? 1 : s == "2" ? 2 : s == "3" ? 3 : exists ? 3 : 2;
  }
  const auto kept = [&](std::string_view key) { return st.settings ? setting(*st.settings, key) : std::nullopt; };
  // An output given in the configuration wins over the kept one, and anything but a kept
  // "exclusive" means shared.
  st.kind = config.output ? *config.output
            : kept("output") == "exclusive" ? OutputKind::Exclusive
                                            : OutputKind::Shared;
  // The kept delay is read only while the configured one is the default; a delay that differs from
  // it wins.
  if (std::abs(config.delay - kDefaultDelay) <= 1e-9) {
    if (auto d = kept("delay")) {
      // A kept value outside 0 to 2 s is ignored, not clamped: "3" leaves the configured delay.
      // NaN fails both comparisons as well.
      if (auto v = parse_number(*d); v && *v >= 0.0 && *v <= 2.0) st.delay = *v;
    }
  }
  auto rate = services.output_rate(st.kind, 0);
  if (!rate && st.kind == OutputKind::Exclusive) {
    st.exclusive_error = rate.error();
    rate = services.output_rate(OutputKind::Shared, 0);
    // When shared fails too, the error told is the one for the output that was asked for.
    if (!rate) return std::unexpected(*st.exclusive_error);
    st.kind = OutputKind::Shared;
    st.fell_back = true;
  }
  if (!rate) return std::unexpected(rate.error());
  st.rate = *rate;
  return {};
}

// The first engine and the player, falling back from exclusive to shared.
std::expected<std::unique_ptr<player::Player>, std::string> start_player(const Services& services,
                                                                         const EngineSpec& spec, Start& st) {
  std::string error;
  auto mix = first_mix(services, spec, st.params, st.rate, error);
  if (!mix) return std::unexpected(error);
  // The floor applies only with a settings file. A delay of 10 ms then becomes 15 ms exclusive or
  // 20 ms shared.
  const double handed = st.settings ? tessaline_core::util::nan_max(st.delay, delay_floor(st.kind)) : st.delay;
  const std::uint32_t rate = tessaline_core::util::sat_cast<std::uint32_t>(st.rate);
  auto started = services.start_player(std::move(mix), handed, st.kind, rate);
  if (started) {
    // Stored only after a successful start, so the shared attempt below works from the delay asked
    // and not from one raised for exclusive.
    st.delay = handed;
    return started;
  }
  if (st.kind != OutputKind::Exclusive) return started;
  // Kept because the second attempt overwrites started; if shared fails as well, this first reason
  // is the one returned.
  const std::string remembered = started.error();
  auto shared_rate = services.output_rate(OutputKind::Shared, 0);
  if (!shared_rate) return std::unexpected(remembered);
  st.rate = *shared_rate;
  // The first mix was moved into the failed start, and the shared device may run at another rate,
  // so the engine is built again.
  mix = first_mix(services, spec, st.params, st.rate, error);
  if (!mix) return std::unexpected(error);
  const double shared = st.settings ? tessaline_core::util::nan_max(st.delay, delay_floor(OutputKind::Shared)) : st.delay;
  started = services.start_player(std::move(mix), shared, OutputKind::Shared,
                                  tessaline_core::util::sat_cast<std::uint32_t>(st.rate));
  if (!started) return std::unexpected(remembered);
  // The record switches to shared only once that player runs, so kind, rate and delay describe the
  // player returned.
  st.kind = OutputKind::Shared;
  st.exclusive_error = remembered;
  st.fell_back = true;
  st.delay = shared;
  return started;
}

// The dynamic range in dB. Missing, unreadable or infinite text gives 18; "-2" gives 0, "3" gives
// 6 and "90" gives 60, so a result is either 0 or within 6 to 60.
double dynamics_setting(const std::optional<fs::path>& settings) {
  if (!settings) return 18.0;
  const auto text = setting(*settings, "dynamics");
  if (!text) return 18.0;
  const auto v = parse_number(*text);
  if (!v || !std::isfinite(*v)) return 18.0;
  if (*v <= 0.0) return 0.0;
  return std::clamp(*v, 6.0, 60.0);
}

// The title and the identifier of the start preset.
void name_start(App& app, const SoundArgs& sound) {
  // Cleared first, because a preset file or an unlisted name returns without setting an
  // identifier.
  app.preset_shown().forget();
  if (sound.preset_file) {
    app.sound().set_preset_name(file_title(*sound.preset_file));
    return;
  }
  const auto list = built_ins();
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].name == sound.preset) {
      app.sound().set_preset_name(list[i].name);
      // The identifier is the position in the built-in list counted from 0, so the third preset is
      // "set:2".
      app.preset_shown().opened(fmt::format("set:{}", i), app.sound().preset_name());
      return;
    }
  }
  app.sound().set_preset_name(sound.preset == "default" ? std::string(kDefaultAlias) : sound.preset);
}

// The switches of the environment.
void environment_switches(App& app) {
  // Only the exact text "1" switches something on; "true", "01" or bytes that are not UTF-8 count
  // as off.
  const auto one = [&](const char* name) {
    const auto v = app.services().env(name);
    return v && text::valid_utf8(*v) && *v == "1";
  };
  if (one("TESSALINE_TEST_NO_KEYS")) no_keys_switch().store(true);
  bool measuring = false;
  // A log path that is not empty turns measuring on by itself; TESSALINE_MEASURE does so without a
  // log. Measuring is never switched off here.
  if (auto log = app.services().env("TESSALINE_STATS_LOG"); log && !log->empty()) {
    app.diagnostics().log_to(fs::path(*log));
    measuring = true;
  }
  if (!measuring && one("TESSALINE_MEASURE")) measuring = true;
  if (measuring) tessaline_core::stream::set_measuring(true);
}

}  // namespace

std::string raised_delay_note(std::string_view device, double period, double used, double asked, double rate) {
  // 960 frames at a rate of 48000 are 20 ms. The rate must not be zero.
  const auto ms = [&](double frames) { return frames / rate * 1000.0; };
  return fmt::format("{} takes {:.0f} ms of sound at a time, so Sorvane plays {:.0f} ms after the keys here instead of "
                     "{:.0f} (no dropouts).",
                     device, ms(period), ms(used), ms(asked));
}

Services live_services() {
  Services s;
  s.now = [] { return std::chrono::steady_clock::now(); };
  s.env = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    // Copied into a string of its own, since the environment's text may change after a later call.
    // A variable set to nothing still gives an empty string, not none.
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  s.output_rate = [](OutputKind kind, std::uint32_t rate) {
    return player::output_rate(static_cast<std::uint32_t>(kind), rate);
  };
  s.start_player = [](std::unique_ptr<Engine> engine, double delay, OutputKind kind, std::uint32_t rate) {
    return player::Player::start(std::move(engine), delay, static_cast<std::uint32_t>(kind), rate);
  };
  s.build = [](const EngineSpec& spec, const Params& p, double rate) { return spec.build(p, rate); };
  s.own_range = [](const Params& p, double rate, const EngineSpec& spec) -> std::optional<double> {
    auto levels = tessaline_core::stream::dynamics::levels(p, rate, spec.quality, spec.seed);
    if (!levels) return std::nullopt;
    // The second level is taken with its sign turned, so -24 dB gives a range of 24.
    return -(**levels)[1];
  };
  s.send_layers = [](player::Player& p, LayerCmd cmd) {
    // The command is moved into the closure because the player applies it on the sound thread,
    // after this call may have returned.
    p.layers([c = std::move(cmd)](layers::LayerMix& mix) mutable { apply(mix, c); });
  };
  s.midi_in_ports = [] { return player::midi_ports(); };
  s.midi_out_ports = [] { return midiout::ports(); };
  s.cpu_seconds = process_cpu_seconds;
  s.system_text = [] { return system_line(platform::system_pretty_name(), platform::kernel_release()); };
  // The companion's "/tl/picture_color" is answered through the video module, opened at the first question.
  s.osc_listen = [](const player::Player& p, std::uint16_t port) {
    return osc::listen(p, port, "Sorvane", video_module::picture_colour);
  };
  return s;
}

// The argument s is already moved from when the clocks start, so both read the time through
// services_.
App::App(Services s, Session session)
    : services_(std::move(s)), session_(std::move(session)), meters_(services_.now()), diagnostics_(services_.now()) {}

// Stops by hand what member destruction would end in the wrong order. All members are still alive
// here, so a stopped video or take can still be reported and written, and the player goes last.
App::~App() {
  // A video being made is stopped and waited for, its part files gone, and told as cancelled
  // (or as saved, when it was saved just before).
  if (auto stopped = videos_.stop()) end_video(std::move(*stopped));
  // A take under way is written now, and the writers still at work are waited for with the other
  // threads: a take that ended just before is not cut off mid-file.
  collect_takes(true);
  // The file's transport thread would otherwise wait on for seeks that never come.
  file_transport_.stop();
  file_transport_.close();
  // A part rendered for the companion ends at once, its part file removed, answered "cancelled".
  background_jobs_.stop_and_wait();
  // The OSC server and the MIDI input hold the player's channels: they go first.
  osc_listener_.stop();
  midi_ports_.close_input();
  output_.end_player();
}

void App::say(std::string_view text) { status_.add(text); }

void App::restore_layout(Layout layout) {
  (void)sound_.swap(layers_.restore(std::move(layout)));
  // build_slots below starts every slot that is on, so a rebuild still due would only build the
  // current one a second time.
  drop_rebuild();
  build_slots();
  status_.keep_through_builds();
}

namespace {

// The record as construction leaves it, from the start preset and the arguments.
void fill_fields(App& app, const AppConfig& config, const Start& st, const EngineSpec& spec) {
  app.output().use_delay(st.delay);
  app.view().choose_slider_set(st.slider_set);
  app.sound().set_engine_options(spec);
  app.sound().set_dynamics(dynamics_setting(st.settings));
  app.sound().open(st.params, app.sound().preset_name());
  // Must come before the slot is filled below, which copies the preset name set here.
  name_start(app, st.sound);
  // The same parameters go in as the sound and as its preset, so the first slot starts without
  // unsaved changes.
  app.layers().fill(Slot{st.params, st.params, app.sound().preset_name(), {}});
  // Port 0 keeps listen_osc from starting a server.
  app.osc_listener().set_port(config.capabilities.osc ? config.osc_port : 0);
  // The configured port comes first, then the kept one; an empty name means that none was chosen.
  app.midi_ports().set_out_port(config.midi_out ? *config.midi_out
                                : st.settings   ? setting(*st.settings, "midi_out").value_or(std::string())
                                                : std::string());
  // Processor time spent before this point is left out of the later figures; if the clock gives
  // none, counting starts from 0.
  app.diagnostics().count_cpu_from(app.services().cpu_seconds().value_or(0.0));
  app.player()->stats()->gain_db.store(0.0f);
}

// The layered start preset, the kept preset, MIDI, OSC, the file and the notes.
std::expected<void, std::string> open_connections(App& app, const AppConfig& config, const Start& st) {
  // An error means the preset could not be read; a success may still hold no preset, hence the
  // second test.
  auto layers = chosen(st.sound);
  if (!layers) return std::unexpected(layers.error());
  if (*layers && (*layers)->layered) {
    for (LayerPreset& layer : (*layers)->layers) {
      // Changes asked for along with the preset go into each layer, not just the first, and one
      // that fails ends the whole start.
      if (auto done = adjust(st.sound, layer.params); !done) return std::unexpected(done.error());
    }
    app.load_layers(std::move((*layers)->layers), app.sound().preset_name());
    // load_layers keeps the former slots for Undo. At the start these are only the ones
    // construction filled, so there is nothing to go back to.
    app.layers().forget_layout();
  }
  if (st.plain) {
    // Only a plain start reopens the preset from last time; a sound that was asked for is not
    // replaced.
    if (auto preset = app.session().kept("preset")) app.open_kept_preset(*preset);
  }
  app.midi_in_at_start(config.midi_in, app.session().kept("midi_in"));
  // Opening an input loads its keyboard's curve. Without one, the velocity table still has to be
  // filled from the curve for no keyboard.
  if (!app.midi_ports().input()) app.load_touch("");
  if (!st.sliders_kept) app.session().keep("sliders", std::to_string(app.view().slider_set()));
  app.listen_osc();
  if (config.file) app.load_file(*config.file, false);
  if (auto note = fallback_note(app.session().home())) app.say(*note);
  if (const std::string& out = app.midi_ports().out_port(); st.settings && !out.empty()) {
    const auto ports = app.services().midi_out_ports();
    // The whole name must match, with ASCII case ignored: "usb midi" finds "USB MIDI", but "usb"
    // alone does not.
    const bool there =
        std::ranges::any_of(ports, [&](const std::string& p) { return tessaline_core::util::ascii_iequals(p, out); });
    if (!there) app.say(fmt::format("The MIDI port “{}” isn't connected. Choose another.", out));
  }
  return {};
}

// What the output did.
void output_notes(App& app, const Start& st) {
  if (st.fell_back) {
    app.status_line().tell(fmt::format("Exclusive mode isn't available ({}). Sorvane plays through the system's mixer.",
                                       st.exclusive_error.value_or(std::string())));
  } else if (app.output().kind() == OutputKind::Exclusive) {
    app.status_line().tell(
        fmt::format("Output: {}, for Sorvane alone. No other program sounds on it meanwhile.", app.player()->name()));
  }
  if (auto period = app.player()->device_period()) {
    // The lead is the delay in use and the base lead the one asked for, both in frames like the
    // period.
    app.say(raised_delay_note(app.player()->name(), static_cast<double>(*period),
                              static_cast<double>(app.player()->lead()), static_cast<double>(app.player()->base_lead()),
                              app.player()->rate()));
  }
}

std::expected<std::unique_ptr<App>, std::string> fill_record(std::unique_ptr<App> app, const AppConfig& config,
                                                             std::unique_ptr<player::Player> player,
                                                             const EngineSpec& spec, const Start& st) {
  // The player goes in first: fill_fields already reaches through app.player() to its statistics.
  app->output().replace_player(std::move(player), st.kind, config.host_rate);
  fill_fields(*app, config, st, spec);
  environment_switches(*app);
  // On an error the app held here is destroyed, so its destructor also ends the player that is
  // already running.
  if (auto done = open_connections(*app, config, st); !done) return std::unexpected(done.error());
  output_notes(*app, st);
  // Opened by the first tick, once the window is up; a host makes no videos.
  if (config.capabilities.writes_files) app->videos().ask_at_start(config.video);
  return app;
}

}  // namespace

std::expected<std::unique_ptr<App>, std::string> App::create(AppConfig config, Services services) {
  Start st;
  // The first engine's options and the start preset.
  st.plain = plain_sound(config.sound);
  st.sound = config.sound;
  // Only the copy in st is changed. st.plain stays true, so the kept preset can still take this
  // one's place in open_connections.
  if (st.plain) st.sound.preset = "Horn Section";
  auto start = player_params(st.sound);
  if (!start) return std::unexpected(start.error());
  st.params = std::move(*start);
  EngineSpec spec{.seed = st.sound.seed, .dynamics = 0.0, .quality = st.sound.quality, .use = EngineUse::Live};

  // Hosted, or the settings file and the device; then the player.
  if (config.output == OutputKind::Host) {
    st.kind = OutputKind::Host;
    st.rate = config.host_rate;
    st.slider_set = 2;
    st.delay = config.delay;
  } else if (auto chosen_out = choose_output(config, services, st); !chosen_out) {
    return std::unexpected(chosen_out.error());
  }
  auto running = start_player(services, spec, st);
  if (!running) return std::unexpected(running.error());

  // Services are moved only now, after start_player has used them for the last time. The
  // constructor is private, so std::make_unique could not call it.
  std::unique_ptr<App> app(new App(std::move(services), Session(config.capabilities, config.home, st.settings)));
  return fill_record(std::move(app), config, std::move(*running), spec, st);
}

}  // namespace tessaline::live
