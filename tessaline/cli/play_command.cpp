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
#include "tessaline/cli/video_module.hpp"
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

// What the status loop watches.
struct Loop {
  pl::Player& player;
  osc::OscIn* osc_in;
  double rate;
  std::optional<std::uint64_t> limit;       // samples, with --duration
  bool file;                                // a file is played
  std::uint64_t last_frame;                 // of the file's last event
  const std::atomic<bool>& finished;
};


// How long a lost output has to come back (the keep thread tries again after half a second)
// before the command gives up. A server that stops is seen at once, so the command ends within
// 2 s of it; a device that merely goes quiet is found after a second of silence.
constexpr auto kReopenGrace = std::chrono::milliseconds(1200);

// How often the output and the signals are looked at between status lines.
constexpr auto kLookEvery = std::chrono::milliseconds(100);

// How long until `played` frames reach the duration's end at the rate: at least a millisecond
// (the clock moves a period at a time), at most `most`.
std::chrono::steady_clock::duration until_end(std::uint64_t played, std::uint64_t end, double rate,
                                              std::chrono::steady_clock::duration most) {
  if (played >= end) return std::chrono::milliseconds(1);
  const auto left = std::chrono::duration<double>(static_cast<double>(end - played) / rate);
  if (left >= most) return most;
  return std::max<std::chrono::steady_clock::duration>(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(left), std::chrono::milliseconds(1));
}

// A status line once a second until the duration is up, or a file has played out and its sound
// died away, or a signal came; an error naming the cause when the output is lost and not back
// soon. The thread sleeps until the duration's end is due, or 100 ms to look at the output.
std::expected<void, std::string> status_loop(const Loop& l) {
  pl::Stats& stats = *l.player.stats();
  const auto played = [&] { return l.player.clock()->played.load(); };
  bool lost = false;  // the output is lost since `lost_since`
  auto lost_since = std::chrono::steady_clock::now();
  bool quiet = false;  // the quiet timer runs
  auto quiet_since = std::chrono::steady_clock::now();
  auto next = std::chrono::steady_clock::now();
  while (!StopSignals::seen()) {
    next += std::chrono::seconds(1);
    while (!StopSignals::seen() && std::chrono::steady_clock::now() < next) {
      if (l.limit && played() >= *l.limit) return {};
      if (auto why = l.player.output_lost()) {
        const auto now = std::chrono::steady_clock::now();
        if (!lost) lost_since = now;
        lost = true;
        if (now - lost_since >= kReopenGrace) return std::unexpected(std::move(*why));
      } else {
        lost = false;
      }
      const auto now = std::chrono::steady_clock::now();
      auto pause = std::min<std::chrono::steady_clock::duration>(next - now, kLookEvery);
      if (l.limit) pause = until_end(played(), *l.limit, l.rate, pause);
      std::this_thread::sleep_for(pause);
    }
    if (StopSignals::seen()) break;
    l.player.collect();
    say(fmt::format("\r{:7.1f}s  voices {:3}  engine load {:5.1f}% of real time  underruns {}  late events {}   ",
                    static_cast<double>(played()) / l.rate, stats.voices.load(),
                    static_cast<double>(stats.load.load()) / 10.0, stats.dropouts(), stats.late.load()));
    if (l.osc_in) {
      say(fmt::format("\rOSC messages {} (ignored {})   ", l.osc_in->handled(), l.osc_in->ignored()));
      drain(*l.osc_in);
    }
    if (l.limit && played() >= *l.limit) break;
    if (l.file && l.finished.load() && played() > l.player.lead() + l.last_frame) {
      if (stats.voices.load() > 0) {
        quiet = false;
        continue;
      }
      const float peak = std::max(stats.peak_left.exchange(0.0f), stats.peak_right.exchange(0.0f));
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
  return {};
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
    auto bytes = platform::read_bounded(*args.file, tessaline_core::midi::kFileLimit);
    if (!bytes)
      return std::unexpected(
          fmt::format("cannot read {}: {}", text::path_text(*args.file), platform::bounded_read_text(bytes.error())));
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
    auto o = osc::listen(*player, *args.osc_in, "Sorvane", module_picture_colour);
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

  const Loop loop{*player, osc_in.get(), *rate, limit, song.has_value(), last_frame, *finished};
  const auto ended = status_loop(loop);
  const pl::Stats& stats = *player->stats();
  const double seconds = static_cast<double>(player->clock()->played.load()) / *rate;
  say(ended ? fmt::format("\ndone: {:.1f}s played, underruns {}, late events {}\n", seconds, stats.dropouts(),
                          stats.late.load())
            : std::string("\n"));
  stop_feeding->store(true);
  osc_in.reset();
  midi.reset();
  player.reset();
  // A command that plays one song ends with its output; the player alone would go on trying.
  if (!ended) return std::unexpected(fmt::format("the sound output was lost after {:.1f}s: {}", seconds, ended.error()));
  return {};
}

}  // namespace tessaline::cli
