#include "tessaline/text/path_text.hpp"
#include "tessaline/cli/play_command.hpp"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

#include "platform/file_io.hpp"
#include "tessaline-core/midi/parse.hpp"
#include "tessaline-core/util/number_text.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline/cli/loudness_command.hpp"
#include "tessaline/sound/sound_build.hpp"
#include "tessaline/cli/stop_signals.hpp"
#include "tessaline/osc/server.hpp"
#include "tessaline/player/midi_input.hpp"
#include "tessaline/player/play_file.hpp"
#include "tessaline/player/player.hpp"
#include "tessaline/sound/sound_options.hpp"

namespace tessaline::cli {

namespace {

namespace pl = tessaline::player;

void say(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

std::expected<void, std::string> check(const PlayArgs& a) {
  if (!std::isfinite(a.delay) || a.delay < 0.0 || a.delay > 2.0) {
    return std::unexpected(fmt::format("--delay must be a number of seconds from 0 to 2, not {}",
                                       tessaline_core::util::num_text(a.delay)));
  }
  if (a.duration && !std::isfinite(*a.duration)) {
    return std::unexpected(fmt::format("--duration must be a finite number of seconds, not {}",
                                       tessaline_core::util::num_text(*a.duration)));
  }
  if (!std::isfinite(a.volume)) {
    return std::unexpected(fmt::format("--volume must be a finite number of dB, not {}",
                                       tessaline_core::util::num_text(a.volume)));
  }
  return {};
}

// The terminal player has no presets, rooms, renders or videos to offer the companion program:
// its requests are taken out so that their queues never stay full.
void drain(osc::OscIn& in) {
  auto& r = in.requests();
  osc::VideoAsk v;
  while (r.videos.pop(v)) {
  }
  osc::RenderAsk n;
  while (r.renders.pop(n)) {
  }
  osc::PresetAsk p;
  while (r.presets.pop(p)) {
  }
  osc::ChannelsAsk c;
  while (r.channels.pop(c)) {
  }
  osc::SpaceAsk s;
  while (r.spaces.pop(s)) {
  }
}

}  // namespace

std::expected<void, std::string> play(PlayArgs args) {
  if (args.list) {
    std::string out = "MIDI inputs:\n";
    for (const auto& name : pl::midi_ports()) out += "  " + name + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    return {};
  }
  if (!args.file && !args.midi_in && !args.osc_in) {
    return std::unexpected(std::string("give a MIDI file to play, or --midi-in PORT (see --list), or --osc-in PORT"));
  }
  if (auto ok = check(args); !ok) return ok;

  // The file first: a file that cannot be read or parsed opens no device.
  std::optional<tessaline_core::midi::Performance> song;
  if (args.file) {
    auto bytes = platform::read_all(*args.file);
    if (!bytes) return std::unexpected(fmt::format("cannot read {}: {}", text::path_text(*args.file), std::strerror(bytes.error())));
    auto parsed = tessaline_core::midi::parse(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()), std::nullopt);
    if (!parsed) return std::unexpected(parsed.error());
    song = std::move(*parsed);
  }

  // From here a signal ends the command through its done line, whenever it comes.
  const StopSignals signals;
  const std::uint32_t kind = args.silent ? 2 : args.exclusive ? 1 : 0;
  auto rate = pl::output_rate(kind, 0);
  if (!rate) return std::unexpected(rate.error());
  auto layers = chosen(args.sound);
  if (!layers) return std::unexpected(layers.error());
  auto params = sound_params(args.sound, *layers);
  if (!params) return std::unexpected(params.error());
  const auto t0 = std::chrono::steady_clock::now();
  auto engine = sound_engine(args.sound, *layers, *params, *rate, EngineUse::Live);
  if (!engine) return std::unexpected(engine.error());
  auto started = pl::Player::start(std::move(*engine), args.delay, kind, 0);
  if (!started) return std::unexpected(started.error());
  std::unique_ptr<pl::Player> player = std::move(*started);
  player->stats()->gain_db.store(args.volume);
  const double ready = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  say(fmt::format("engine ready in {:.1f}s; output {} at {} Hz; delay {:.2f}s\n", ready, player->name(),
                  tessaline_core::util::num_text(*rate), args.delay));

  std::unique_ptr<pl::MidiConnection> midi;
  if (args.midi_in) {
    auto c = pl::connect_midi(*player, *args.midi_in);
    if (!c) return std::unexpected(c.error());
    midi = std::move(*c);
    say(fmt::format("listening on MIDI input '{}'\n", midi->name()));
  }

  std::unique_ptr<osc::OscIn> osc_in;
  if (args.osc_in) {
    auto o = osc::listen(*player, *args.osc_in, "Sorvane");
    if (!o) return std::unexpected("OSC: " + o.error());
    osc_in = std::move(*o);
    say(fmt::format("listening for OSC on 127.0.0.1:{}\n", osc_in->port()));
  }

  auto finished = std::make_shared<std::atomic<bool>>(false);
  auto stop_feeding = std::make_shared<std::atomic<bool>>(false);
  std::uint64_t last_frame = 0;
  if (song) last_frame = pl::play_file(*player, std::move(song->events), stop_feeding, finished);

  std::optional<std::uint64_t> limit;
  if (args.duration) limit = tessaline_core::util::sat_cast<std::uint64_t>(*args.duration * *rate);

  const pl::Stats& stats = *player->stats();
  const auto played = [&] { return player->clock()->played.load(); };
  bool quiet = false;  // the quiet timer runs
  auto quiet_since = std::chrono::steady_clock::now();
  auto next = std::chrono::steady_clock::now();
  while (!StopSignals::seen()) {
    next += std::chrono::seconds(1);
    while (!StopSignals::seen() && std::chrono::steady_clock::now() < next) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (StopSignals::seen()) break;
    player->collect();
    say(fmt::format("\r{:7.1f}s  voices {:3}  engine load {:5.1f}% of real time  underruns {}  late events {}   ",
                    static_cast<double>(played()) / *rate, stats.voices.load(),
                    static_cast<double>(stats.load.load()) / 10.0, stats.underruns.load(), stats.late.load()));
    if (osc_in) {
      say(fmt::format("\rOSC messages {} (ignored {})   ", osc_in->handled(), osc_in->ignored()));
      drain(*osc_in);
    }
    if (limit && played() >= *limit) break;
    if (song && finished->load() && played() > player->lead() + last_frame) {
      if (stats.voices.load() > 0) {
        quiet = false;
        continue;
      }
      const float peak = std::max(player->stats()->peak_left.exchange(0.0f), player->stats()->peak_right.exchange(0.0f));
      if (peak < 0.00001f) {
        if (!quiet) {
          quiet = true;
          quiet_since = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - quiet_since > std::chrono::seconds(2)) {
          break;
        }
      } else {
        quiet = false;
      }
    }
  }
  say(fmt::format("\ndone: {:.1f}s played, underruns {}, late events {}\n", static_cast<double>(played()) / *rate,
                  stats.underruns.load(), stats.late.load()));
  stop_feeding->store(true);
  osc_in.reset();
  midi.reset();
  player.reset();
  return {};
}

}  // namespace tessaline::cli
