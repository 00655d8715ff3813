/*
 * Turns MIDI bytes into timed notes, and a file name into a title. Song::read() puts the events of
 * all tracks into one time order and walks them once, carrying the current tempo and the notes
 * still sounding. Notes are collected as they end, then sorted back into the order they began.
 */
#include "tessaline/video_ask/song.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <numeric>

#include "tessaline-core/midi/smf_reader.hpp"
#include "tessaline/text/utf8_text.hpp"

namespace tessaline::video_ask {

std::expected<Song, std::string> Song::read(std::span<const std::uint8_t> bytes) {
  using tessaline_core::midi::SmfEvent;
  auto file = tessaline_core::midi::read_smf(bytes);
  if (!file) return std::unexpected(fmt::format("This isn't a MIDI file that can be read ({}).", file.error()));
  if (file->smpte_fps != 0)
    return std::unexpected(
        std::string("This MIDI file counts its time in film frames (SMPTE), which Make video doesn't read."));

  // Merged by (tick, track, index in the track): the reader keeps tracks in order, so a stable
  // sort by tick alone gives exactly that.
  std::vector<std::size_t> order(file->events.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) { return file->events[a].tick < file->events[b].tick; });

  const double per_quarter = file->ticks_per_quarter;
  // Until a tempo event comes, a quarter lasts 500000 microseconds (120 beats a minute), the MIDI
  // file default. t0 and s0 are the tick and second of the latest tempo change.
  double tempo = 500000.0, s0 = 0.0;
  std::uint64_t t0 = 0;
  struct Open {
    double start;
    std::uint8_t velocity;
    std::uint64_t sequence;
  };
  std::map<std::pair<std::uint8_t, std::uint8_t>, Open> open;
  std::vector<std::pair<std::uint64_t, Note>> closed;
  std::uint64_t sequence = 0;
  Song song;
  for (std::size_t i : order) {
    const SmfEvent& e = file->events[i];
    // With 480 ticks a quarter, tick 960 is at 1.0 s by default; if the tempo becomes 250000
    // there, tick 1440 is at 1.0 + 0.25 = 1.25 s. The sort keeps e.tick from falling below t0, so
    // the unsigned difference can't wrap.
    const double seconds = s0 + static_cast<double>(e.tick - t0) * tempo / 1000000.0 / per_quarter;
    // Set before any event is skipped, so events that aren't notes lengthen the song too.
    song.duration = seconds;
    if (e.type == SmfEvent::Type::Tempo) {
      t0 = e.tick;
      s0 = seconds;
      tempo = e.tempo;
      continue;
    }
    if (e.type != SmfEvent::Type::Channel) continue;
    const std::uint8_t kind = e.status & 0xF0, channel = e.status & 0x0F;
    const auto at = std::pair(e.data1, channel);
    if (kind == 0x90 && e.data2 > 0) {
      // A second note-on for a sounding key replaces the first, and a note that never gets its
      // note-off is not listed.
      open[at] = Open{seconds, e.data2, sequence++};
    } else if (kind == 0x80 || kind == 0x90) {
      if (auto it = open.find(at); it != open.end()) {
        closed.push_back({it->second.sequence, Note{it->second.start, seconds, e.data1, channel, it->second.velocity}});
        open.erase(it);
      }
    }
  }
  // A long note begun first may end last; its lower sequence number puts it back in front.
  std::ranges::stable_sort(closed, [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [seq, note] : closed) {
    song.hands = song.hands || (note.channel >= 10 && note.channel <= 12);
    song.notes.push_back(note);
  }
  return song;
}

std::string title_of(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name.empty()) return {};
  std::string stem = name;
  const auto dot = name.rfind('.');
  // A name whose only dot leads, such as ".mid", is kept whole.
  if (name != ".." && dot != std::string::npos && dot != 0) stem = name.substr(0, dot);
  std::string text = tessaline::text::lossy_utf8(stem);
  std::replace(text.begin(), text.end(), '_', ' ');
  std::string out;
  bool gap = false;
  for (char c : text) {
    const bool space = c == ' ' || (c >= '\t' && c <= '\r');
    if (space) {
      // A gap is noted only after some text and written only before the next character, so white
      // space at either end vanishes: "_My__song_.mid" becomes "My song".
      gap = !out.empty();
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    out += c;
  }
  return out;
}

}  // namespace tessaline::video_ask
