#pragma once
// An App on the player's silent output with stand-ins for the device, the clock and the engine
// builds: a device that may refuse exclusive use, a clock the test moves, builds that wait at a
// gate until the test opens it, and a record of every change handed to the layer mix.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessaline/live/app.hpp"
#include "tessaline/live/settings.hpp"
#include "tessaline/osc/server.hpp"
#include "tessaline/player/player.hpp"
#include "tests/support/engine_stub.hpp"
#include "tests/support/temp_home.hpp"

namespace sorvane_test {

// Test set-ups of the slots through the Layers operations, slot by slot: nothing is built or sent
// to the mix.
inline void use_slots(tessaline::live::Layers& layers, const std::array<bool, tessaline::live::kSlotCount>& on) {
  for (std::size_t s = 0; s < on.size(); ++s) layers.use(s, on[s]);
}
inline void mute_slots(tessaline::live::Layers& layers, const std::array<bool, tessaline::live::kSlotCount>& on) {
  for (std::size_t s = 0; s < on.size(); ++s) layers.mute(s, on[s]);
}
inline void solo_slots(tessaline::live::Layers& layers, const std::array<bool, tessaline::live::kSlotCount>& on) {
  for (std::size_t s = 0; s < on.size(); ++s) layers.solo(s, on[s]);
}
// Slot `s`'s stored entry, or its layer settings, as `change` leaves them.
inline void change_slot(tessaline::live::Layers& layers, std::size_t s,
                        const std::function<void(tessaline::live::Slot&)>& change) {
  tessaline::live::Slot entry = layers.slot(s);
  change(entry);
  layers.put(s, std::move(entry));
}
inline void change_settings(tessaline::live::Layers& layers, std::size_t s,
                            const std::function<void(tessaline::live::LayerSettings&)>& change) {
  tessaline::live::LayerSettings settings = layers.settings(s);
  change(settings);
  layers.set_settings(s, settings);
}

// Plays a quiet tone while a note is held, so that the meters move. It renders in pieces as
// every engine of the program does: the layer mix, once asked, renders its layers only so, and
// an engine that only fills whole blocks would play silence there.
class ToneEngine : public EngineStub {
 public:
  explicit ToneEngine(double marker) : marker_(marker) {}
  void event(std::size_t, const tessaline_core::midi::EventKind& kind) override {
    if (const auto* on = std::get_if<tessaline_core::midi::NoteOn>(&kind)) held_ = on->velocity > 0;
    if (std::holds_alternative<tessaline_core::midi::NoteOff>(kind)) held_ = false;
  }
  void process(std::span<float> left, std::span<float> right) override { process_piece(left, right); }
  bool pieces() const override { return true; }
  void process_piece(std::span<float> left, std::span<float> right) override {
    for (std::size_t i = 0; i < std::min(left.size(), right.size()); ++i) {
      const float v = held_ ? 0.25f : 0.0f;
      left[i] = v;
      right[i] = v;
    }
  }
  bool idle() const override { return !held_; }
  double marker() const { return marker_; }

 private:
  double marker_;
  bool held_ = false;
};

// What the fake world did, shared with the threads that call it.
struct World {
  std::mutex lock;
  std::condition_variable changed;
  // Builds: each waits until `open` (or its own ticket) lets it go.
  bool open = true;
  std::size_t released = 0;  // builds let go one at a time while !open
  std::size_t started = 0;
  std::size_t finished = 0;
  std::vector<tessaline_core::params::Params> built_params;
  std::optional<std::string> build_error;  // every build fails with this
  // The device.
  bool refuse_exclusive_rate = false;
  bool refuse_exclusive_start = false;
  std::vector<tessaline::live::OutputKind> started_kinds;
  std::vector<double> started_delays;
  // The clock.
  tessaline::live::Instant now = std::chrono::steady_clock::now();
  // Environment and ports.
  std::map<std::string, std::string> env;
  std::vector<std::string> midi_out;
  // The changes handed to the layer mix, as text: "install 0 heard", "mix 1", ...
  std::vector<std::string> sent;
  std::vector<double> installed_markers;
  bool forward = true;  // also hand them to the player
  std::optional<double> own_range = 40.0;
  std::size_t ranges_asked = 0;

  void advance(std::chrono::steady_clock::duration d) {
    std::lock_guard g(lock);
    now += d;
  }
  void release_one() {
    {
      std::lock_guard g(lock);
      ++released;
    }
    changed.notify_all();
  }
  void open_gate() {
    {
      std::lock_guard g(lock);
      open = true;
    }
    changed.notify_all();
  }
  // Waits (deadline 30 s) until `pred` holds under the lock.
  bool wait(const std::function<bool()>& pred) {
    std::unique_lock g(lock);
    return changed.wait_for(g, std::chrono::seconds(30), pred);
  }
};

// The App's settings writer has written everything queued so far (deadline 30 s): only then
// does the settings file show the App's last choices.
inline bool settings_written(tessaline::live::App& a) {
  if (a.session().wait_written(std::chrono::seconds(30))) return true;
  ADD_FAILURE() << "the settings writer still writes after 30 s";
  return false;
}

// The value under `key` in the App's settings file once everything queued is written.
inline std::optional<std::string> kept_in_file(tessaline::live::App& a, std::string_view key) {
  if (!a.session().settings_file() || !settings_written(a)) return std::nullopt;
  return tessaline::live::setting(*a.session().settings_file(), key);
}

// The App's services with `change` made to them: a test stands in for a part of the world once
// the App has started.
inline void stand_in(tessaline::live::App& a, const std::function<void(tessaline::live::Services&)>& change) {
  tessaline::live::Services services = a.services();
  change(services);
  a.replace_services(std::move(services));
}

inline std::string describe(const tessaline::live::LayerCmd& cmd) {
  using namespace tessaline::live;
  return std::visit(
      [](const auto& c) -> std::string {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, Install>) {
          return "install " + std::to_string(c.layer) + (c.silent ? " silent" : " heard");
        } else if constexpr (std::is_same_v<C, MixLayer>) {
          return "mix " + std::to_string(c.layer);
        } else if constexpr (std::is_same_v<C, MoveLayer>) {
          return "move " + std::to_string(c.from) + " " + std::to_string(c.to);
        } else if constexpr (std::is_same_v<C, RetireLayer>) {
          return "retire " + std::to_string(c.layer) + (c.release ? " release" : "");
        } else if constexpr (std::is_same_v<C, SilenceLayer>) {
          return "silence " + std::to_string(c.layer) + (c.silent ? " on" : " off");
        } else {
          return "rooms " + std::to_string(c.layers) + " " + std::to_string(c.room_layer);
        }
      },
      cmd);
}

// The services of `world`: the real silent player whatever kind is asked, the parameters'
// "variation" value as the marker of each built engine.
inline tessaline::live::Services fake_services(const std::shared_ptr<World>& world) {
  using namespace tessaline::live;
  Services s = live_services();
  s.now = [world] {
    std::lock_guard g(world->lock);
    return world->now;
  };
  s.env = [world](const char* name) -> std::optional<std::string> {
    std::lock_guard g(world->lock);
    auto it = world->env.find(name);
    return it == world->env.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  s.output_rate = [world](OutputKind kind, std::uint32_t rate) -> std::expected<double, std::string> {
    if (kind == OutputKind::Exclusive && world->refuse_exclusive_rate) {
      return std::unexpected(std::string("the device is busy"));
    }
    return kind == OutputKind::Host ? static_cast<double>(rate) : 48000.0;
  };
  s.start_player = [world](std::unique_ptr<Engine> engine, double delay, OutputKind kind, std::uint32_t rate)
      -> std::expected<std::unique_ptr<tessaline::player::Player>, std::string> {
    {
      std::lock_guard g(world->lock);
      if (kind == OutputKind::Exclusive && world->refuse_exclusive_start) {
        return std::unexpected(std::string("exclusive use refused"));
      }
      world->started_kinds.push_back(kind);
      world->started_delays.push_back(delay);
    }
    const auto real = kind == OutputKind::Host ? OutputKind::Host : OutputKind::Silent;
    return tessaline::player::Player::start(std::move(engine), delay, static_cast<std::uint32_t>(real), rate);
  };
  s.build = [world](const tessaline::EngineSpec&, const Params& p, double)
      -> std::expected<std::unique_ptr<Engine>, std::string> {
    std::unique_lock g(world->lock);
    ++world->started;
    world->changed.notify_all();
    world->changed.wait(g, [&] { return world->open || world->released > 0; });
    if (!world->open) --world->released;
    world->built_params.push_back(p);
    ++world->finished;
    world->changed.notify_all();
    if (world->build_error) return std::unexpected(*world->build_error);
    return std::make_unique<ToneEngine>(p.get("variation"));
  };
  s.own_range = [world](const Params&, double, const tessaline::EngineSpec&) {
    std::lock_guard g(world->lock);
    ++world->ranges_asked;
    world->changed.notify_all();
    return world->own_range;
  };
  auto real_send = s.send_layers;
  s.send_layers = [world, real_send](tessaline::player::Player& p, LayerCmd cmd) {
    bool forward = false;
    {
      std::lock_guard g(world->lock);
      world->sent.push_back(describe(cmd));
      if (const auto* i = std::get_if<Install>(&cmd)) {
        const auto* tone = dynamic_cast<const ToneEngine*>(i->engine.engine());
        world->installed_markers.push_back(tone ? tone->marker() : -1.0);
      }
      forward = world->forward;
    }
    if (forward) real_send(p, std::move(cmd));
  };
  // The machine's own OSC port stands for one of the system's choice: tests side by side would
  // fight over it. A test that listens elsewhere names its port.
  s.osc_listen = [](const tessaline::player::Player& p, std::uint16_t port) {
    return tessaline::osc::listen(p, port == kDefaultOscPort ? 0 : port, "Sorvane");
  };
  s.midi_in_ports = [] { return std::vector<std::string>{}; };
  s.midi_out_ports = [world] {
    std::lock_guard g(world->lock);
    return world->midi_out;
  };
  return s;
}

class AppTest : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    world = std::make_shared<World>();
  }
  void TearDown() override {
    if (world) world->open_gate();
    app.reset();
    TempHome::TearDown();
  }
  std::filesystem::path settings_path() const { return root() / "config" / "sorvane" / "settings.json"; }
  // Starts the App; fails the test on an error.
  tessaline::live::App& start(tessaline::live::AppConfig args = {}) {
    auto made = tessaline::live::App::create(std::move(args), fake_services(world));
    if (!made) ADD_FAILURE() << "construction failed: " << made.error();
    app = made ? std::move(*made) : nullptr;
    return *app;
  }
  // An App editing the piano's default parameters with every slider shown, no change pending.
  tessaline::live::App& piano() {
    tessaline::live::App& a = start();
    a.sound().open(tessaline::live::Params(), a.sound().preset_name());
    a.view().choose_slider_set(3);
    a.drop_rebuild();
    return a;
  }
  // The home folder of the boxes' tests: docs/Sorvane, so that the companion's folders
  // (docs/brindlewick) stay inside the temporary folder.
  std::filesystem::path docs_home() const { return root() / "docs" / "Sorvane"; }
  // An App at docs_home() (hosted at `host_rate` when given) editing the piano's default sound,
  // with no undo step and an empty status line.
  tessaline::live::App& piano_at_docs(std::optional<std::uint32_t> host_rate = std::nullopt) {
    tessaline::live::AppConfig args;
    args.home = docs_home();
    if (host_rate) {
      args.output = tessaline::live::OutputKind::Host;
      args.host_rate = *host_rate;
      args.capabilities = tessaline::live::kInHost;
    }
    tessaline::live::App& a = start(std::move(args));
    a.sound().open(tessaline::live::Params(), a.sound().preset_name());
    a.sound().clear_undo();
    a.status_line().clear();
    return a;
  }
  // The fake clock's reading.
  tessaline::live::Instant now() {
    std::lock_guard g(world->lock);
    return world->now;
  }
  // Ticks until `pred` holds (deadline 30 s of real time).
  bool tick_until(const std::function<bool()>& pred) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      app->tick();
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  std::vector<std::string> sent() {
    std::lock_guard g(world->lock);
    return world->sent;
  }

  std::shared_ptr<World> world;
  std::unique_ptr<tessaline::live::App> app;
};

}  // namespace sorvane_test
