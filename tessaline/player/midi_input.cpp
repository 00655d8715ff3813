/*
 * Carries raw bytes from the port's callback to the sound thread. handle_midi first shapes the
 * velocity of a note-on through the touch map, then either gives the bytes to the through port or
 * parses them into events, stamps them with one time and sends them on. connect_midi_thru builds
 * the links this path shares with the player before it opens the port, because the callback is
 * given a pointer to them.
 */
#include "tessaline/player/midi_input.hpp"

#include <fmt/format.h>

#include "platform/midi_in.hpp"
#include "tessaline-core/stream/layers/layer_mix.hpp"
#include "tessaline-core/util/ascii.hpp"
#include "tessaline/player/player.hpp"

namespace tessaline::player {

namespace midi = tessaline_core::midi;

namespace {

// Notes 21 to 108 are the 88 keys of a piano; others are dropped.
bool playable(std::uint8_t note) noexcept { return note >= 21 && note <= 108; }

void add(ParsedMidi& out, const midi::EventKind& k) noexcept {
  if (out.count < out.events.size()) out.events[out.count++] = k;
}

}  // namespace

ParsedMidi parse_midi(std::span<const std::uint8_t> b) noexcept {
  ParsedMidi out;
  // Stray data bytes and system messages (0xF0 and up) give no events.
  if (b.empty() || b[0] < 0x80 || b[0] > 0xEF) return out;
  const std::uint8_t note = b.size() > 1 ? b[1] : 0;
  const std::uint8_t value = b.size() > 2 ? b[2] : 0;
  switch (b[0] & 0xF0) {
    case 0x90:
      if (value > 0) {
        if (playable(note)) add(out, midi::NoteOn{note, value});
        break;
      }
      // A note-on with velocity 0 counts as a note-off in MIDI.
      [[fallthrough]];
    case 0x80:
      if (playable(note)) add(out, midi::NoteOff{note});
      break;
    case 0xB0:
      switch (note) {
        case 1: case 2: case 11: case 76: case 77: case 121: add(out, midi::Controller{note, value}); break;
        case 64: add(out, midi::Sustain{value}); break;
        case 66: add(out, midi::Sostenuto{value}); break;
        case 67: add(out, midi::Soft{value}); break;
        case 120:
        case 123:
          // 88 note-offs and three pedal releases make 91, exactly the size of the array.
          for (std::uint8_t n = 21; n <= 108; ++n) add(out, midi::NoteOff{n});
          add(out, midi::Sustain{0});
          add(out, midi::Sostenuto{0});
          add(out, midi::Soft{0});
          break;
        default: break;
      }
      break;
    case 0xE0: {
      // The low seven bits arrive first: bytes 0 and 64 give 64 * 128 + 0 - 8192 = 0, the centre.
      // The range is -8192 to 8191.
      const int v = (value & 0x7F) * 128 + (note & 0x7F) - 8192;
      add(out, midi::PitchBend{static_cast<std::int16_t>(v)});
      break;
    }
    default: break;
  }
  return out;
}

std::vector<std::string> midi_ports() { return platform::midi::input_ports(); }

void handle_midi(MidiLinks& links, std::span<const std::uint8_t> bytes) noexcept {
  std::array<std::uint8_t, 3> shaped{};
  std::span<const std::uint8_t> message = bytes;
  if (bytes.size() == 3 && (bytes[0] & 0xF0) == 0x90 && bytes[2] > 0) {
    shaped = {bytes[0], bytes[1], links.touch->apply(bytes[2])};
    message = shaped;
  }
  if (links.thru->active.load(std::memory_order_acquire)) {
    std::unique_lock lock(links.thru->lock, std::try_to_lock);
    if (lock.owns_lock() && links.thru->port) {
      if (links.thru->forward) {
        const std::uint64_t at = links.clock->position() + links.lead;
        const ParsedMidi parsed = parse_midi(message);
        for (const auto& k : parsed.view()) links.key_take->played(at, k);
        (void)links.thru->port->send_raw(message);
      }
      // A set port takes the message away from the player even with forward off; it is then
      // neither sent nor recorded.
      return;
    }
  }
  const std::uint64_t at = links.clock->position() + links.lead;
  const std::uint8_t channel = message.empty() ? 0 : message[0] & 0x0F;
  const ParsedMidi parsed = parse_midi(message);
  for (const auto& k : parsed.view()) {
    links.key_take->played(at, k);
    (void)links.events->send({at, channel, k});
  }
}

namespace {
void on_bytes(void* user, std::span<const std::uint8_t> bytes) { handle_midi(*static_cast<MidiLinks*>(user), bytes); }
}  // namespace

// The input closes first, because its callback holds a bare pointer to what links_ owns.
MidiConnection::~MidiConnection() { input_.reset(); }

std::expected<std::unique_ptr<MidiConnection>, std::string> connect_midi_thru(const Player& player, std::string_view text,
                                                                             std::shared_ptr<ThruPort> thru) {
  const auto ports = platform::midi::input_ports();
  const std::string wanted = tessaline_core::util::ascii_lower(text);
  for (unsigned i = 0; i < ports.size(); ++i) {
    // An empty text matches the first port.
    if (tessaline_core::util::ascii_lower(ports[i]).find(wanted) == std::string::npos) continue;
    std::unique_ptr<MidiConnection> c(new MidiConnection());
    c->links_ = std::make_unique<MidiLinks>(
        MidiLinks{player.events(), player.touch(), std::move(thru), player.key_take(), player.clock(), player.lead()});
    auto input = platform::midi::Input::open(i, &on_bytes, c->links_.get());
    // A port that matches but does not open ends the search; later matches are not tried.
    if (!input) return std::unexpected(fmt::format("cannot open MIDI input '{}': {}", ports[i], input.error()));
    c->input_ = std::move(*input);
    c->name_ = ports[i];
    return c;
  }
  return std::unexpected(fmt::format("no MIDI input matching '{}'", text));
}

std::expected<std::unique_ptr<MidiConnection>, std::string> connect_midi(const Player& player, std::string_view text) {
  return connect_midi_thru(player, text, std::make_shared<ThruPort>());
}

}  // namespace tessaline::player
