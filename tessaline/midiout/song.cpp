/*
 * Flattens a parsed MIDI file into a list of timed three-byte messages and answers questions about
 * moments in it. The constructor keeps the order of the events it is given, and `before` searches
 * that list by halving, so the events must come in ascending time. `chase_at` builds on `before`:
 * a follower sends what the chase holds, then goes on from the entry `before` names, with nothing
 * repeated or skipped.
 */
#include "tessaline/text/path_text.hpp"
#include "tessaline/midiout/song.hpp"

#include <algorithm>
#include <cstring>

#include "platform/file_io.hpp"
#include "tessaline-core/midi/parse.hpp"
#include "tessaline-core/util/overload.hpp"

namespace tessaline::midiout {

namespace midi = tessaline_core::midi;

Song::Song(std::span<const midi::Event> events, std::size_t dropped_notes) : dropped_notes_(dropped_notes) {
  entries_.reserve(events.size());
  for (const midi::Event& e : events) {
    const auto ch = static_cast<std::uint8_t>(e.channel & 0x0F);
    const auto add = [&](std::uint8_t status, std::uint8_t d1, std::uint8_t d2) {
      entries_.push_back({e.time, static_cast<std::uint8_t>(status | ch), d1, d2});
    };
    // One event gives one entry, except `Level`, which has no message here and gives none.
    std::visit(tessaline_core::util::Overload{
                   [&](const midi::NoteOn& n) { add(0x90, n.key, std::clamp<std::uint8_t>(n.velocity, 1, 127)); },
                   [&](const midi::NoteOff& n) { add(0x80, n.key, 0); },
                   [&](const midi::Sustain& p) { add(0xB0, 64, p.value); },
                   [&](const midi::Sostenuto& p) { add(0xB0, 66, p.value); },
                   [&](const midi::Soft& p) { add(0xB0, 67, p.value); },
                   [&](const midi::Controller& c) { add(0xB0, c.number, c.value); },
                   [&](const midi::PitchBend& b) {
                     // A bend is sent as 14 bits, low seven first, with the centre at 8192. Value
                     // 0 gives 00 40, -8192 gives 00 00 and 8191 gives 7F 7F. Adding 8192 leaves
                     // the low seven bits unchanged, so the first byte can be taken from `v`
                     // itself.
                     const int v = std::clamp<int>(b.value, -8192, 8191);
                     add(0xE0, static_cast<std::uint8_t>(v & 0x7F), static_cast<std::uint8_t>((v + 8192) >> 7));
                   },
                   [&](const midi::Level&) {},
               },
               e.kind);
  }
}

std::expected<Song, std::string> Song::load(const std::filesystem::path& path) {
  auto bytes = platform::read_bounded(path, midi::kFileLimit);
  if (!bytes) return std::unexpected(text::path_text(path) + ": " + platform::bounded_read_text(bytes.error()));
  auto parsed = midi::parse(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  if (!parsed) return std::unexpected(parsed.error());
  return Song(parsed->events, parsed->dropped_notes);
}

std::size_t Song::before(double t) const noexcept {
  // With entries at 0, 1, 1 and 2 seconds, `before(1)` is 1: both entries at exactly 1 are still
  // to come.
  return static_cast<std::size_t>(
      std::partition_point(entries_.begin(), entries_.end(), [t](const Entry& e) { return e.time < t; }) -
      entries_.begin());
}

Chase Song::chase_at(double t) const noexcept {
  Chase out;
  std::array<std::uint8_t, 64> keys{};  // the controller, or 0xFF for a bend
  const std::size_t n = before(t);
  for (std::size_t i = 0; i < n; ++i) {
    const Entry& e = entries_[i];
    const bool pedal = (e.status & 0xF0) == 0xB0 && (e.data1 == 64 || e.data1 == 66 || e.data1 == 67);
    const bool bend = (e.status & 0xF0) == 0xE0;
    if (!pedal && !bend) continue;
    const std::uint8_t key = bend ? 0xFF : e.data1;
    std::size_t k = 0;
    while (k < out.count && !(out.items[k].status == e.status && keys[k] == key)) ++k;
    // 16 channels with 3 pedals and a bend each: never more than the 64 places.
    if (k == out.count) keys[out.count++] = key;
    // A later message replaces the earlier one in its place, so the last value wins. A pedal
    // pressed at 1 s and lifted at 2 s stands in `chase_at(3)` as one entry with value 0.
    out.items[k] = e;
  }
  return out;
}

}  // namespace tessaline::midiout
