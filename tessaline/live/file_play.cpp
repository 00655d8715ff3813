// Playing a MIDI file: opening it (outline, messages, transport), jumping, the start point,
// closing it, and the tick's word when it has played to its end.
#include "tessaline/live/file_play.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "platform/file_io.hpp"
#include "tessaline-core/midi/parse.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline/live/app.hpp"
#include "tessaline/osc/server.hpp"
#include "tessaline/text/path_text.hpp"

namespace tessaline::live {

namespace midi = tessaline_core::midi;
namespace util = tessaline_core::util;

std::expected<midi::Performance, std::string> read_midi_file(const std::filesystem::path& path) {
  auto bytes = platform::read_regular(path, midi::kFileLimit);
  if (!bytes) return std::unexpected(platform::regular_read_text(bytes.error(), errno, midi::kFileLimit));
  return midi::parse(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
}

Outline file_outline(std::span<const midi::Event> events, double length) {
  Outline out{};
  const double span = util::nan_max(length, 0.001);
  const auto bin = [&](double t) {
    const double b = std::floor(t / span * static_cast<double>(kOutlineBins));
    return util::sat_cast<std::size_t>(util::nan_min(b, static_cast<double>(kOutlineBins - 1)));
  };
  enum class Key : std::uint8_t { Free, Sounding, Held };
  struct Note {
    Key state = Key::Free;
    double start = 0.0;
    float weight = 0.0f;
  };
  std::array<Note, 128> notes{};
  bool pedal = false;
  const auto end = [&](Note& n, double t) {
    const std::size_t last = std::max(bin(n.start), bin(t));
    for (std::size_t i = bin(n.start); i <= last; ++i) out[i] += n.weight;
    n.state = Key::Free;
  };
  for (const midi::Event& e : events) {
    if (const auto* on = std::get_if<midi::NoteOn>(&e.kind)) {
      Note& n = notes[on->key & 0x7F];
      if (n.state != Key::Free) end(n, e.time);
      const auto v = static_cast<float>(on->velocity);
      n = Note{Key::Sounding, e.time, v * v};
    } else if (const auto* off = std::get_if<midi::NoteOff>(&e.kind)) {
      Note& n = notes[off->key & 0x7F];
      if (pedal) {
        if (n.state == Key::Sounding) n.state = Key::Held;
      } else if (n.state != Key::Free) {
        end(n, e.time);
      }
    } else if (const auto* sustain = std::get_if<midi::Sustain>(&e.kind)) {
      pedal = sustain->value > 63;
      if (!pedal) {
        for (Note& n : notes) {
          if (n.state == Key::Held) end(n, e.time);
        }
      }
    }
  }
  for (Note& n : notes) {
    if (n.state != Key::Free) end(n, span);
  }
  return out;
}

std::uint32_t file_channels(std::span<const midi::Event> events) {
  std::uint32_t used = 0;
  for (const midi::Event& e : events) used |= 1u << (e.channel & 0x0F);
  return used;
}

void App::load_file(const std::filesystem::path& path, bool play) {
  stop_file();
  const std::string name = text::file_name_text(path);
  auto song = read_midi_file(path);
  if (!song) {
    status = fmt::format("{} can't be played: {}.", name, without_full_stops(song.error()));
    return;
  }
  std::vector<midi::Event>& events = song->events;
  const double length = events.empty() ? 0.0 : util::nan_max(events.back().time, 0.0);
  FilePlay f;
  f.path = path;
  f.outline = file_outline(events, length);
  f.messages = midiout::Song(events, song->dropped_notes);
  f.length = length;
  f.played = play;
  if (play) {
    player->stats()->channels_in_use.store(file_channels(events), std::memory_order_relaxed);
    f.transport = player::Transport::play(*player, std::move(events), length);
    status = fmt::format("Playing {}.", name);
  } else {
    f.transport = player::Transport::held(player->clock(), length);
    status = fmt::format("Opened {}. Click Play (or press Space) to hear it.", name);
  }
  file = std::move(f);
}

void seek_within(FilePlay& f, double seconds) {
  f.transport.seek(util::nan_min(util::nan_max(seconds, 0.0), f.length));
}

void App::jump_file(double seconds) {
  if (file) seek_within(*file, file->transport.position() + seconds);
}

void App::set_origin(bool on, double seconds) {
  if (!file) return;
  if (!on) {
    file->start_point.reset();
    return;
  }
  file->start_point = util::nan_min(util::nan_max(seconds, 0.0), file->length);
  seek_within(*file, *file->start_point);
}

void App::to_origin() {
  if (file && file->start_point) seek_within(*file, *file->start_point);
}

void App::stop_file() {
  if (std::optional<FilePlay> was = std::exchange(file, std::nullopt)) {
    was->transport.stop();
    if (player) player->panic();
    // Its MIDI out sender goes with it: the thread ends and silences the port.
    was.reset();
  }
  if (osc::OscIn* server = osc_listener_.server()) server->route(nullptr);
  midi_ports_.set_out_on(false);
  midi_ports_.set_file_sends(false);
  if (player) player->stats()->mute.store(muted);
}

void App::tell_file_finished() {
  if (!file || !file->played || !status.empty()) return;
  // Stopped is not finished: a file the musician stopped halfway ends its thread as well.
  const player::Transport& t = file->transport;
  if (t.done() && t.position() >= file->length) status = "The file has finished.";
}

}  // namespace tessaline::live
