/*
 * Plays a recorded take on a detached thread, once or in a loop. Each event waits until the play
 * clock plus the lead reaches its frame, is noted in the thread's record of held keys and pedals,
 * and goes out through `send`. When playback ends or is stopped, that record tells which keys and
 * pedals to release before the done flag is set.
 */
#include "tessaline/player/take_player.hpp"

#include <array>
#include <bitset>
#include <thread>

#include "platform/thread_priority.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline-core/util/overload.hpp"

namespace tessaline::player {

namespace midi = tessaline_core::midi;
using tessaline_core::util::round_cast;
using tessaline_core::util::sat_add;

namespace {

// To the port when through has one (notes and pedals only; nothing else goes anywhere then),
// else to the player.
void send(const TakeLinks& l, std::uint64_t time, const midi::EventKind& e) {
  const std::uint8_t channel = l.channel->load();
  const std::uint8_t nibble = channel & 0x0F;
  {
    // Held through the send, so a port changed under this lock cannot go away between the test and
    // its use.
    std::lock_guard lock(l.thru->lock);
    if (l.thru->port) {
      std::array<std::uint8_t, 3> b{};
      bool out = true;
      std::visit(tessaline_core::util::Overload{
                     [&](const midi::NoteOn& n) { b = {static_cast<std::uint8_t>(0x90 + nibble), n.key, n.velocity}; },
                     [&](const midi::NoteOff& n) { b = {static_cast<std::uint8_t>(0x80 + nibble), n.key, 0}; },
                     [&](const midi::Sustain& p) { b = {static_cast<std::uint8_t>(0xB0 + nibble), 64, p.value}; },
                     [&](const midi::Sostenuto& p) { b = {static_cast<std::uint8_t>(0xB0 + nibble), 66, p.value}; },
                     [&](const midi::Soft& p) { b = {static_cast<std::uint8_t>(0xB0 + nibble), 67, p.value}; },
                     [&](const auto&) { out = false; },
                 },
                 e);
      // Returns even when nothing was sent, so with a port set no event reaches the player as
      // well.
      if (out) (void)l.thru->port->send_raw(b);
      return;
    }
  }
  (void)l.events->send({time, channel, e});
}

}  // namespace

Playing play_take(TakeLinks links) {
  Playing handle;
  std::thread([l = std::move(links), stop = handle.stop_, done = handle.done_] {
    platform::raise_to_high();
    const double rate = l.clock->rate;
    const auto now = [&] { return sat_add(l.clock->position(), l.lead); };
    // Waits until the play position plus the lead reaches `f`; false when stopped meanwhile.
    const auto wait_for = [&](std::uint64_t f) {
      // Polling may wake a little after `f`, but the event still carries `f` itself as its time.
      while (now() < f) {
        if (stop->load()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      return true;
    };
    std::bitset<128> held;
    std::array<std::uint8_t, 3> pedals{};
    std::uint64_t base = now();
    bool playing = true;
    while (playing) {
      for (const auto& [t, e] : l.take->events) {
        // Counted from the start of the pass, so rounding does not add up: base 48000, t 0.5 s at
        // 48000 Hz gives 72000.
        const std::uint64_t f = sat_add(base, round_cast<std::uint64_t>(t * rate));
        if (!wait_for(f)) {
          playing = false;
          break;
        }
        if (const auto* on = std::get_if<midi::NoteOn>(&e)) {
          // A note-on with velocity 0 is a note-off in MIDI, so it clears the key.
          held.set(on->key & 0x7F, on->velocity > 0);
        } else if (const auto* off = std::get_if<midi::NoteOff>(&e)) {
          held.reset(off->key & 0x7F);
        } else if (const auto tag = static_cast<std::size_t>(midi::tag(e)); tag >= 2 && tag <= 4) {
          // Tags 2, 3 and 4 fill slots 0, 1 and 2, which the releases at the end read as sustain,
          // sostenuto and soft.
          pedals[tag - 2] = std::visit([](const auto& k) -> std::uint8_t {
            if constexpr (requires { k.value; }) {
              return static_cast<std::uint8_t>(k.value);
            } else {
              return 0;
            }
          }, e);
        }
        send(l, f, e);
      }
      if (!playing) break;
      // The next pass starts a full take length after this one, not at its last event, so silence
      // at the end is kept.
      base = sat_add(base, round_cast<std::uint64_t>(l.take->length * rate));
      if (!wait_for(base)) break;
      // Read only here: clearing the loop flag lets the current pass finish.
      playing = l.loop->load();
    }
    // One time for all the releases, taken after the last wait has ended.
    const std::uint64_t c = now();
    for (std::uint8_t k = 0; k < 128; ++k) {
      if (held.test(k)) send(l, c, midi::NoteOff{k});
    }
    if (pedals[0]) send(l, c, midi::Sustain{0});
    if (pedals[1]) send(l, c, midi::Sostenuto{0});
    if (pedals[2]) send(l, c, midi::Soft{0});
    // Set last, so whoever sees it knows the releases have already been handed over.
    done->store(true, std::memory_order_release);
  }).detach();
  return handle;
}

}  // namespace tessaline::player
