// The periodic tick, the builds it takes in and the natural-range watch.
#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "tessaline/live/app.hpp"
#include "tessaline/live/desktop_calls.hpp"

namespace tessaline::live {

namespace util = tessaline_core::util;

namespace {

constexpr auto kRebuildSoon = std::chrono::milliseconds(100);

// Runs on a background thread and sends one BuildResult on each path: the engine with its build
// time, the builder's own error, or the words of an exception. The arguments come by value, so the
// sound may change while the build runs.
void build_body(util::Sender<BuildResult> sender,
                std::function<std::expected<std::unique_ptr<Engine>, std::string>(const EngineSpec&, const Params&, double)>
                    build,
                EngineSpec spec, Params params, double rate) {
  const auto t0 = std::chrono::steady_clock::now();
  try {
    auto engine = build(spec, params, rate);
    if (!engine) {
      sender.send(std::unexpected(std::move(engine.error())));
      return;
    }
    const auto t1 = std::chrono::steady_clock::now();
    const double seconds = t1 > t0 ? std::chrono::duration<double>(t1 - t0).count() : 0.0;
    sender.send(Built{std::move(*engine), seconds});
  } catch (const std::exception& e) {
    sender.send(std::unexpected(std::string(e.what())));
  } catch (...) {
    sender.send(std::unexpected(std::string("the build stopped on an unknown error")));
  }
}

// The parameters go back with the range, so the receiver can tell which sound was measured even if
// another is heard by then. A throw counts as no range.
void range_body(util::Sender<std::pair<Params, std::optional<double>>> sender,
                std::function<std::optional<double>(const Params&, double, const EngineSpec&)> own_range, Params params,
                double rate, EngineSpec spec) {
  std::optional<double> range;
  try {
    range = own_range(params, rate, spec);
  } catch (...) {
  }
  // A range that is no number would make every dynamics step one too.
  if (range && !std::isfinite(*range)) range.reset();
  sender.send({std::move(params), range});
}

}  // namespace

// Callers add their own full stop after it, so "disk full..." must come back as "disk full". Text
// of nothing but full stops comes back empty.
std::string without_full_stops(std::string text) {
  while (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// Runs one build for a layer at a time. A request during a build is noted with build_again, and
// take_builds starts the next one when the first lands, with the parameters of that moment. It
// needs a player, as the engine is built for its rate.
void App::start_build_slot(std::size_t layer) {
  if (layer > kCompareLayer) return;
  if (layers_.building(layer)) {
    layers_.build_again(layer);
    return;
  }
  // The current slot's live values are in sound_, not in its Slot, hence the three cases. The
  // compare layer without a comparison falls back to the current sound.
  Params p = layer == kCompareLayer       ? (sound_.compare() ? sound_.compare()->other : sound_.params())
             : layer == layers_.current() ? sound_.params()
                                          : layers_.slot(layer).params;
  auto [sender, receiver] = util::channel<BuildResult>();
  background_jobs_.start(build_body, std::move(sender), services_.build, sound_.engine_options(), std::move(p),
                         player()->rate());
  layers_.add_build(Build{layer, std::move(receiver), services_.now()});
}

void App::send_layers(LayerCmd cmd) {
  if (player()) services_.send_layers(*player(), std::move(cmd));
}

// While a comparison plays its other side, kCompareLayer is heard and the slots are not, whatever
// their own mix says.
bool App::heard(std::size_t layer) const {
  if (layer == kCompareLayer) return sound_.compare() && sound_.compare()->hears_other;
  if (sound_.compare() && sound_.compare()->hears_other) return false;
  return layers_.sounds(layer);
}

void App::take_builds() {
  auto landed = layers_.take_landed();
  for (auto& [s, result] : landed) {
    const bool there = s == kCompareLayer ? sound_.compare().has_value() : layers_.used(s);
    if (!result) {
      status_.tell("The sound could not be updated: " + without_full_stops(std::move(result.error())) + ".");
    } else if (s == kCompareLayer && !there) {
      layers_.take_build_again(s);
      continue;
    } else if (there) {
      // The comparison has no mix of its own here, so it takes the settings of the current slot.
      const LayerSettings mix = layers_.settings(s == kCompareLayer ? layers_.current() : s);
      auto engine = tessaline_core::stream::layers::LayerMix::prepare(std::move(result->engine));
      send_layers(Install{s, std::move(engine), mix, !heard(s)});
      sync_layers();
      status_.build_landed();
    }
    // The mark is taken before `there` is looked at, so one left on an unused slot is cleared too.
    // A failed build is also followed by the one asked for meanwhile.
    const bool again = layers_.take_build_again(s);
    if (again && there) start_build_slot(s);
  }
  if (!layers_.building()) status_.builds_over();
}

void App::watch_natural_range() {
  if (natural_range_.measuring() && !natural_range_.take_landed()) return;
  // A dynamics step waits for no build: the musician asked for it.
  take_dynamics_steps();
  if (natural_range_.measuring() || layers_.building() || rebuild_due()) return;
  const Params& p = params_heard();
  // Without failed_for, a sound that cannot be measured would start a new thread at each tick.
  if (natural_range_.of(p) || natural_range_.failed_for(p)) return;
  // The wind instruments (engine 0.5 and up) keep no measurement.
  if (!(p.get("engine") < 0.5)) return;
  measure_own_range(p);
}

// The range is measured with the dynamics at zero, set on a copy so that the sound keeps its own
// options.
void App::measure_own_range(const Params& p) {
  auto [sender, receiver] = util::channel<NaturalRange::Measured>();
  EngineSpec spec = sound_.engine_options();
  spec.dynamics = 0.0;
  background_jobs_.start(range_body, std::move(sender), services_.own_range, p, player()->rate(), spec);
  natural_range_.begin(std::move(receiver));
}

void App::meter_levels() {
  player::Stats& stats = *player()->stats();
  // exchange reads and clears in one step; with a separate load and store, a peak written between
  // them would be lost.
  const float l = stats.peak_left.exchange(0.0f, std::memory_order_relaxed);
  const float r = stats.peak_right.exchange(0.0f, std::memory_order_relaxed);
  const float t = stats.reduction_a.exchange(0.0f, std::memory_order_relaxed);
  meters_.take({.left = l, .right = r, .reduction = t}, services_.now());
}

// Notes a time and builds nothing; rebuild_when_due starts the build. With Soon at 1000 ms the
// build is due at 1100 ms.
void App::sound_changed(Rebuild when) {
  const Instant now = services_.now();
  switch (when) {
    case Rebuild::Now: sound_.set_rebuild_due(now); return;
    case Rebuild::Soon: sound_.set_rebuild_due(now + kRebuildSoon); return;
    case Rebuild::Settled: sound_.set_rebuild_due(now + kRebuildAfter); return;
  }
}

void App::drop_rebuild() { sound_.drop_rebuild(); }

void App::rebuild_when_due(Instant now) {
  if (rebuild_due() && now >= *rebuild_due()) {
    // The due time goes first, or the next tick would find it passed again and ask for another
    // build.
    drop_rebuild();
    start_build_slot(layers_.current());
  }
}

void App::tick_builds() {
  if (player()) player()->collect();
  rebuild_when_due(services_.now());
  take_builds();
  watch_natural_range();
}

void App::tick() {
  // Frees what the sound thread handed back.
  if (player()) player()->collect();

  // The channel the screen keyboard and takes play on.
  midi_ports_.set_thru_channel(keyboard_channel());
  // A keyboard take that has played to its end.
  takes_.forget_played_out();
  // MIDI through follows MIDI out.
  if (midi_ports_.out_on() != midi_ports_.thru_on()) set_thru(midi_ports_.out_on());

  const Instant now = services_.now();
  rebuild_when_due(now);
  check_preset_steps(now);

  if (!midi_ports_.out_on()) midi_ports_.set_out_lost(false);
  check_ports(now);
  retry_osc(now);

  // Builds are taken before the range is watched: the last one landing here lets a measure begin
  // in the same tick.
  take_builds();
  watch_natural_range();
  collect_takes(false);
  take_background_results();

  serve_video_ask();
  follow_video();
  serve_render_request();
  serve_companion();

  if (player()) meter_levels();
  diag_tick();
  tell_file_finished();
}

// Previous and next preset, at once after a change of preset and once a second otherwise.
void App::check_preset_steps(Instant now) { preset_shown_.check_steps(now, session_.home(), sound_.preset_name()); }

// What other threads finished: the MIDI chooser's answer, desktop calls, the take writers', the
// settings writer's, the file render's; then the video asked for on the command line.
void App::take_background_results() {
  take_midi_browse(*this);
  take_desktop_later(*this);
  take_background_writes();
  take_settings_notes();
  take_render_result();
  if (auto asked = videos_.take_asked_at_start()) open_video(std::move(*asked));
}

}  // namespace tessaline::live
