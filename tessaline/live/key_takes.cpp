// The keyboard take: recorded from the MIDI keyboard and the screen keys, put together when it
// stops, played back once or round and round; the screen keyboard; the Record button of the
// audio take.
#include <algorithm>
#include <array>
#include <bit>
#include <bitset>

#include <fmt/format.h>

#include "tessaline-core/util/numeric.hpp"
#include "tessaline/live/app.hpp"
#include "tessaline/live/takes.hpp"

namespace tessaline::live {

namespace midi = tessaline_core::midi;
using tessaline_core::util::sat_add;

namespace {

// The pedal an event moves (0 sustain, 1 sostenuto, 2 soft) and its value, or none.
std::optional<std::pair<std::size_t, std::uint8_t>> pedal_of(const midi::EventKind& e) {
  if (const auto* p = std::get_if<midi::Sustain>(&e)) return std::pair<std::size_t, std::uint8_t>{0, p->value};
  if (const auto* p = std::get_if<midi::Sostenuto>(&e)) return std::pair<std::size_t, std::uint8_t>{1, p->value};
  if (const auto* p = std::get_if<midi::Soft>(&e)) return std::pair<std::size_t, std::uint8_t>{2, p->value};
  return std::nullopt;
}

midi::EventKind pedal_event(std::size_t pedal, std::uint8_t value) {
  if (pedal == 0) return midi::Sustain{value};
  if (pedal == 1) return midi::Sostenuto{value};
  return midi::Soft{value};
}

// A NoteOn with velocity 0 is a release by MIDI convention, so it does not count as a note.
bool sounds(const midi::EventKind& e) {
  const auto* on = std::get_if<midi::NoteOn>(&e);
  return on && on->velocity > 0;
}

}  // namespace

// Times are counted from the first sounding note; what came before it only sets the pedals. At
// 48000 a second, with that note at 96000 and now at 240000, the take is 3 s long and an event at
// 120000 falls at 0.5 s.
std::optional<player::KeyTakeSong> keyboard_take(std::span<const player::KeyEvent> events, std::uint64_t now,
                                                 double rate) {
  const auto first_note = std::ranges::find_if(events, [](const player::KeyEvent& e) { return sounds(e.kind); });
  if (first_note == events.end()) return std::nullopt;
  const std::uint64_t first = first_note->time;
  player::KeyTakeSong take;
  // The comparison guards the unsigned subtraction, which would wrap if now were not later. The
  // length is at least 0.05 s, even for a take stopped at once.
  take.length = std::max(0.05, now > first ? static_cast<double>(now - first) / rate : 0.0);

  std::array<std::uint8_t, 3> pedals{};
  for (auto it = events.begin(); it != first_note; ++it) {
    if (auto p = pedal_of(it->kind)) pedals[p->first] = p->second;
  }
  for (std::size_t k = 0; k < 3; ++k) {
    // A pedal already down is pressed again at time 0. These events go in ahead of the first note,
    // so it starts with its pedals in place.
    if (pedals[k] != 0) take.events.emplace_back(0.0, pedal_event(k, pedals[k]));
  }
  std::bitset<128> held;
  for (auto it = first_note; it != events.end(); ++it) {
    const double t = it->time > first ? static_cast<double>(it->time - first) / rate : 0.0;
    // Events stamped after now are drawn back to the take's end, so none lies outside its length.
    take.events.emplace_back(std::min(t, take.length), it->kind);
    if (const auto* on = std::get_if<midi::NoteOn>(&it->kind)) {
      // The mask keeps the index below 128, as set throws beyond that. Velocity 0 clears the key
      // like a NoteOff.
      held.set(on->key & 0x7F, on->velocity > 0);
    } else if (const auto* off = std::get_if<midi::NoteOff>(&it->kind)) {
      held.reset(off->key & 0x7F);
    } else if (auto p = pedal_of(it->kind)) {
      pedals[p->first] = p->second;
    }
  }
  for (std::uint8_t k = 0; k < 128; ++k) {
    // Keys still down at the stop are released at the very end, as are the pedals below; otherwise
    // they would hang on after playback or into the next round.
    if (held.test(k)) take.events.emplace_back(take.length, midi::NoteOff{k});
  }
  for (std::size_t k = 0; k < 3; ++k) {
    if (pedals[k] != 0) take.events.emplace_back(take.length, pedal_event(k, 0));
  }
  return take;
}

// Takes the current slot or, when that is unused, the first used one. Its channels are a bit mask
// of which the lowest set bit counts: 0b10100 gives 2. A mask with no channel or with all of them
// gives 0.
std::uint8_t App::keyboard_channel() const {
  std::size_t slot = layers_.current() < kSlotCount ? layers_.current() : 0;
  if (!layers_.used(slot)) {
    const auto& used = layers_.used();
    const auto first = std::ranges::find(used, true);
    if (first != used.end()) slot = static_cast<std::size_t>(first - used.begin());
  }
  const std::uint16_t c = layers_.settings(slot).channels;
  return c != 0 && c != kAllChannels ? static_cast<std::uint8_t>(std::countr_zero(c)) : 0;
}

std::string take_summary(const player::KeyTakeSong& take) {
  const auto notes = std::ranges::count_if(take.events, [](const auto& e) { return sounds(e.second); });
  return fmt::format("{} note{}, {:.1f} s", notes, notes == 1 ? "" : "s", take.length);
}

void App::record() {
  if (!player()) return;
  const bool rings = output_.file_ending() != 0;
  // 0 is off and 1 is ready but waiting for a note; other values are a take under way. The same
  // call with false serves both later cases, and only the message differs.
  switch (player()->stats()->record.load(std::memory_order_relaxed)) {
    case 0:
      player()->record(rings ? std::nullopt : std::optional<double>(8.0), true);
      status_.tell(fmt::format(
          "Record is ready. The first note starts the take, and it ends by itself {}. Press Record again to switch "
          "it off.",
          rings ? "when the sound has died" : "when the sound has died, or faded out 8 s after the last note"));
      break;
    case 1:
      player()->record(std::nullopt, false);
      status_.tell("Record is off.");
      break;
    default:
      player()->record(std::nullopt, false);
      status_.tell("Ending the take. It fades out over 4 s; press Record again to end it at once.");
      break;
  }
}

void App::take_record() {
  if (!player()) return;
  player::KeyTake& keys = *player()->key_take();
  if (!keys.recording()) {
    // Playback is stopped before recording starts, so the old take does not sound under the new
    // one.
    takes_.stop_playing();
    keys.start();
    status_.tell("Recording the keyboard: play, then Stop. It starts at the first note.");
    return;
  }
  // The end is stamped as clock position plus lead, as hold_key_at stamps its keys, so the two can
  // be subtracted.
  const std::uint64_t now = sat_add(player()->clock()->position(), player()->lead());
  const std::vector<player::KeyEvent> events = keys.stop();
  auto take = keyboard_take(events, now, player()->rate());
  if (!take) {
    status_.tell("Nothing was played: the take before is kept.");
    return;
  }
  takes_.keep(std::move(*take));
  // The summary is read from the kept take because the local one has been moved from.
  status_.tell(fmt::format("Took {}: Play plays it{}.", take_summary(*takes_.kept()),
                           takes_.loops() ? ", round and round" : ""));
}

void App::take_play() {
  if (!player()) return;
  // Play during a recording first ends it, so the fresh take is the one played. If no note was
  // struck, the take kept before plays instead.
  if (player()->key_take()->recording()) take_record();
  if (takes_.playing()) {
    takes_.stop_playing();
    status_.tell("The keyboard's take stopped.");
    return;
  }
  if (!takes_.kept()) {
    status_.tell("No take yet: Rec, play a few keys, then Stop.");
    return;
  }
  status_.tell(fmt::format("Playing {}{}.", take_summary(*takes_.kept()), takes_.loops() ? ", round and round" : ""));
  // The take and its loop flag are the ones Takes keeps.
  takes_.play({.events = player()->events(),
               .thru = midi_ports_.thru(),
               .clock = player()->clock(),
               .take = {},
               .channel = midi_ports_.thru_channel_cell(),
               .loop = {},
               .lead = player()->lead()});
}

// The screen keyboard holds one key at a time: a new press first releases the key held before, and
// with down false only that release happens, whatever key is passed. Each message goes to the
// recording and then either to the through port or, when none is open, to the player's own events.
void App::hold_key_at(bool down, std::uint8_t key, std::uint8_t velocity) {
  if (!player()) return;
  key &= 0x7F;
  // A velocity of 0 becomes 1, since a NoteOn with 0 would count as a release.
  std::uint8_t v = std::clamp<std::uint8_t>(velocity, 1, 127);
  player::TouchMap& touch_map = *player()->touch();
  if (down && touch_map.on.load(std::memory_order_relaxed)) v = touch_map.apply(v);
  const std::uint64_t t = sat_add(player()->clock()->position(), player()->lead());
  player::KeyTake& keys = *player()->key_take();
  const std::optional<std::uint8_t> held = takes_.screen_key();
  // The release goes before the new note. Both carry the same time, so when the same key is struck
  // again the other order would end the new note at once.
  if (held) keys.played(t, midi::NoteOff{*held});
  if (down) keys.played(t, midi::NoteOn{key, v});

  {
    // One hold of the through lock for both messages, so that the release and the new key go to
    // the same port.
    player::ThruPort& thru = *midi_ports_.thru();
    std::lock_guard lock(thru.lock);
    if (thru.port) {
      if (held) (void)thru.port->send_raw(std::array<std::uint8_t, 3>{0x80, *held, 0});
      if (down) (void)thru.port->send_raw(std::array<std::uint8_t, 3>{0x90, key, v});
      // The held key is noted while the lock is still on, and the return keeps the notes from also
      // sounding in the player.
      takes_.hold_screen_key(down ? std::optional<std::uint8_t>(key) : std::nullopt);
      return;
    }
  }
  const std::uint8_t channel = keyboard_channel();
  if (held) {
    (void)player()->events()->send({t, channel, midi::NoteOff{*held}});
    takes_.let_go_screen_key(t);
  }
  if (down) {
    takes_.strike_screen_key(key);
    (void)player()->events()->send({t, channel, midi::NoteOn{key, v}});
  }
}

}  // namespace tessaline::live
