#include "tessaline-core/midi/parse.hpp"

#include "tessaline-core/midi/smf_reader.hpp"

#include <algorithm>
#include <utility>

namespace tessaline_core::midi {
namespace {

constexpr std::uint8_t kLowKey = 21;
constexpr std::uint8_t kHighKey = 108;

constexpr bool on_keyboard(std::uint8_t key) { return key >= kLowKey && key <= kHighKey; }

// Seconds per tick before the first tempo event.
double initial_seconds_per_tick(const SmfFile& f) {
  if (f.smpte_fps == 0) return 0.5 / f.ticks_per_quarter;
  // 29.97 drop-frame is this single-precision value exactly (not the float nearest 29.97).
  constexpr float kDropFrameFps = 29.970027923583984f;
  const double fps = f.smpte_fps == 29 ? static_cast<double>(kDropFrameFps) : f.smpte_fps;
  return 1.0 / (fps * f.ticks_per_frame);
}

}  // namespace

std::expected<Performance, std::string> parse(std::span<const std::uint8_t> bytes,
                                              std::optional<std::uint8_t> channel) {
  auto read = read_smf(bytes);
  if (!read) return std::unexpected("invalid MIDI file: " + read.error());
  SmfFile& file = *read;

  // Merge the tracks: a stable sort keeps, at equal ticks, track order and then order within a
  // track. Each track is already in tick order, so one track needs nothing.
  auto by_tick = [](const SmfEvent& a, const SmfEvent& b) { return a.tick < b.tick; };
  if (!std::ranges::is_sorted(file.events, by_tick)) std::ranges::stable_sort(file.events, by_tick);

  Performance perf;
  perf.events.reserve(file.events.size());  // events really read, so bounded by the file's size
  double spt = initial_seconds_per_tick(file);
  double time = 0.0;
  std::uint64_t prev_tick = 0;
  for (const SmfEvent& e : file.events) {
    // Every event advances the clock, also those that are not kept, so that times add up the same
    // way whatever is filtered.
    time += static_cast<double>(e.tick - prev_tick) * spt;
    prev_tick = e.tick;
    if (e.type == SmfEvent::Type::Tempo) {
      if (file.smpte_fps == 0) spt = e.tempo / 1000000.0 / file.ticks_per_quarter;
      continue;
    }
    if (e.type != SmfEvent::Type::Channel) continue;

    const std::uint8_t ch = e.status & 0x0F;
    if (channel && *channel != ch) continue;
    auto keep = [&](EventKind kind) { perf.events.push_back(Event{kind, time, ch}); };
    switch (e.status & 0xF0) {
      case 0x80:
        if (on_keyboard(e.data1)) keep(NoteOff{e.data1});
        break;
      case 0x90:
        if (on_keyboard(e.data1)) {
          if (e.data2 >= 1) keep(NoteOn{e.data1, e.data2});
          else keep(NoteOff{e.data1});
        } else if (e.data2 >= 1) {
          ++perf.dropped_notes;
        }
        break;
      case 0xB0:
        switch (e.data1) {
          case 64: keep(Sustain{e.data2}); break;
          case 66: keep(Sostenuto{e.data2}); break;
          case 67: keep(Soft{e.data2}); break;
          case 1:
          case 2:
          case 11:
          case 76:
          case 77:
          case 121: keep(Controller{e.data1, e.data2}); break;
          default: ++perf.ignored_events; break;
        }
        break;
      case 0xE0: {
        const int value = (e.data2 << 7 | e.data1) - 8192;
        keep(PitchBend{static_cast<std::int16_t>(value)});
        break;
      }
      default:  // key pressure, program change, channel pressure
        ++perf.ignored_events;
        break;
    }
  }
  return perf;
}

}  // namespace tessaline_core::midi
