// Playing a MIDI file: reading it and its outline, opening and closing it, and the tick's word
// when it has played to its end.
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

// One pass over the events, which are expected in time order, with one entry per key, whatever the
// channel. A note adds its weight to the bins only when it ends, because its last bin is not known
// earlier.
Outline file_outline(std::span<const midi::Event> events, double length) {
  Outline out{};
  // The lower limit keeps the division in `bin` from dividing by zero for an empty file.
  const double span = util::nan_max(length, 0.001);
  const auto bin = [&](double t) {
    const double b = std::floor(t / span * static_cast<double>(kOutlineBins));
    // A time equal to the length falls on bin 600, one past the end, and is brought back to 599.
    return util::sat_cast<std::size_t>(util::nan_min(b, static_cast<double>(kOutlineBins - 1)));
  };
  // Sounding is a key still down; Held is a key released while the pedal keeps its note going.
  enum class Key : std::uint8_t { Free, Sounding, Held };
  struct Note {
    Key state = Key::Free;
    double start = 0.0;
    float weight = 0.0f;
  };
  std::array<Note, 128> notes{};
  bool pedal = false;
  const auto end = [&](Note& n, double t) {
    // Both end bins count. With a length of 60 s a bin is 0.1 s, so a note of velocity 64 from
    // 1.05 s to 1.25 s adds 4096 to bins 10, 11 and 12. A note that ends at once still fills its
    // starting bin.
    const std::size_t last = std::max(bin(n.start), bin(t));
    for (std::size_t i = bin(n.start); i <= last; ++i) out[i] += n.weight;
    n.state = Key::Free;
  };
  for (const midi::Event& e : events) {
    if (const auto* on = std::get_if<midi::NoteOn>(&e.kind)) {
      Note& n = notes[on->key & 0x7F];
      // A key struck again ends its earlier note first, whose start and weight would otherwise be
      // overwritten before they were added.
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
      // Values from 64 up are pedal down. Going up ends only the Held notes; keys still down go on
      // until their own release.
      pedal = sustain->value > 63;
      if (!pedal) {
        for (Note& n : notes) {
          if (n.state == Key::Held) end(n, e.time);
        }
      }
    }
  }
  // Notes the file never ends last until its end.
  for (Note& n : notes) {
    if (n.state != Key::Free) end(n, span);
  }
  return out;
}

// Every kind of event counts, not only notes: events on channels 0 and 9 alone give 0x201.
std::uint32_t file_channels(std::span<const midi::Event> events) {
  std::uint32_t used = 0;
  for (const midi::Event& e : events) used |= 1u << (e.channel & 0x0F);
  return used;
}

void App::load_file(const std::filesystem::path& path, bool play) {
  // The open file is closed before the new one is read, so after a failed read no file is open.
  stop_file();
  const std::string name = text::file_name_text(path);
  auto song = read_midi_file(path);
  if (!song) {
    status_.tell(fmt::format("{} can't be played: {}.", name, without_full_stops(song.error())));
    return;
  }
  // The channels have to be read here, since the next call moves the song away.
  if (play) player()->stats()->channels_in_use.store(file_channels(song->events), std::memory_order_relaxed);
  file_transport_.open(path, std::move(*song), *player(), play);
  status_.tell(play ? fmt::format("Playing {}.", name)
                    : fmt::format("Opened {}. Click Play (or press Space) to hear it.", name));
}

// The transport stops before the panic, so that it does not start further notes after the player
// has been silenced. The lines after the block run even with no file open, and the player's mute
// goes back to the output's own setting.
void App::stop_file() {
  if (file_transport_.is_open()) {
    file_transport_.stop();
    if (player()) player()->panic();
    // Its MIDI out sender goes with it: the thread ends and silences the port.
    file_transport_.close();
  }
  if (osc::OscIn* server = osc_listener_.server()) server->route(nullptr);
  midi_ports_.set_out_on(false);
  midi_ports_.set_file_sends(false);
  if (player()) player()->stats()->mute.store(output_.muted());
}

void App::tell_file_finished() {
  // A message already shown is left alone; the word can still come on a later call, as finished()
  // holds while the file rests at its end.
  if (!status_.empty()) return;
  if (file_transport_.finished()) status_.tell("The file has finished.");
}

}  // namespace tessaline::live
