#pragma once
// MIDI input: the ports, their messages made into the engine's events, and a connection that
// stamps each event with the play position plus the player's lead and sends it to the sound
// thread (or, with MIDI through on, to an output port instead). Every played event is offered to
// the key take.
//
// The connection's handler runs on the port system's thread and never waits: the events channel
// and the key take are bounded queues, the touch map is atomics, and the through state is only
// tried (while the application changes it, messages go to the player).
#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "tessaline-core/midi/event.hpp"
#include "tessaline/player/channels.hpp"
#include "tessaline/player/key_take.hpp"
#include "tessaline/player/port.hpp"
#include "tessaline/player/shared.hpp"

namespace platform::midi {
class Input;
}

namespace tessaline::player {

class Player;

// The engine's events of one message: at most 91 (all notes off and the three pedals).
struct ParsedMidi {
  std::array<tessaline_core::midi::EventKind, 91> events;
  std::size_t count = 0;
  std::span<const tessaline_core::midi::EventKind> view() const noexcept { return std::span(events).first(count); }
};

// Any thread, no allocation.
ParsedMidi parse_midi(std::span<const std::uint8_t> bytes) noexcept;

// The names of the MIDI input ports, in the system's order.
std::vector<std::string> midi_ports();

// MIDI through, shared with the application: the port to forward to, and whether forwarding is
// on (off when the port leads back to the keyboard).
struct ThruPort {
  std::mutex lock;
  std::unique_ptr<Port> port;
  bool forward = false;
  std::atomic<bool> active{false};  // a port is set: the handler only then tries the lock
};

// What each open connection's handler owns.
struct MidiLinks {
  std::shared_ptr<EventChannel> events;
  std::shared_ptr<TouchMap> touch;
  std::shared_ptr<ThruPort> thru;
  std::shared_ptr<KeyTake> key_take;
  std::shared_ptr<PlayClock> clock;
  std::uint64_t lead = 0;
};

// The handler for one message (the port system's thread). No allocation, no waiting.
void handle_midi(MidiLinks& links, std::span<const std::uint8_t> bytes) noexcept;

class MidiConnection {
 public:
  ~MidiConnection();  // closes the port
  const std::string& name() const { return name_; }

 private:
  friend std::expected<std::unique_ptr<MidiConnection>, std::string> connect_midi_thru(const Player&, std::string_view,
                                                                                      std::shared_ptr<ThruPort>);
  MidiConnection() = default;
  std::unique_ptr<MidiLinks> links_;
  std::unique_ptr<platform::midi::Input> input_;
  std::string name_;
};

// Opens the first input port whose name contains `text` (ignoring case). Errors: "no MIDI input
// matching '{text}'", "cannot open MIDI input '{port}': {reason}".
std::expected<std::unique_ptr<MidiConnection>, std::string> connect_midi_thru(const Player& player, std::string_view text,
                                                                             std::shared_ptr<ThruPort> thru);
// The same with a new, empty through state: every message goes to the player.
std::expected<std::unique_ptr<MidiConnection>, std::string> connect_midi(const Player& player, std::string_view text);

}  // namespace tessaline::player
