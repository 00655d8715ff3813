/*
 * Moves the MIDI input, the through port and the look at the ports from one state to the next.
 * Whether the keyboard loops is worked out from the window thread's own fields; the answer is then
 * written to the shared through port under its lock, both when an input is opened and when through
 * gets a new port. The port listing is polled without blocking.
 */
#include "tessaline/live/midi_ports.hpp"

#include <array>
#include <mutex>
#include <utility>
#include <variant>

#include "tessaline-core/util/ascii.hpp"
#include "tessaline/midiout/ports.hpp"

namespace tessaline::live {

namespace util = tessaline_core::util;

namespace {

constexpr auto kPortCheckEvery = std::chrono::seconds(1);
constexpr std::string_view kBlanks = " \t\n\r\f\v";

std::string trimmed_lower(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  // Both ends count, hence the + 1: for " Keys " first is 1 and last is 4, so four characters
  // remain and "keys" comes back.
  return util::ascii_lower(text.substr(first, last - first + 1));
}

// Sustain off, then all notes off, on each channel: a port let go leaves nothing sounding.
void silence(player::Port& port) {
  // The pedal goes first because a receiver may hold notes past all notes off while sustain is
  // down. The channel sits in the low four bits: c = 9 gives status 0xB9.
  for (std::uint8_t c = 0; c < 16; ++c) {
    const auto status = static_cast<std::uint8_t>(0xB0 | c);
    (void)port.send_raw(std::array<std::uint8_t, 3>{status, 64, 0});
    (void)port.send_raw(std::array<std::uint8_t, 3>{status, 123, 0});
  }
}

}  // namespace

void MidiPorts::listen(std::unique_ptr<player::MidiConnection> input) {
  input_ = std::move(input);
  input_wanted_.reset();
  const bool loops = keyboard_loops();
  std::lock_guard lock(thru_->lock);
  thru_->forward = !loops;
}

std::string MidiPorts::input_lost() {
  // The name is copied before the reset destroys the connection it is read from.
  std::string gone = input_ ? input_->name() : std::string();
  input_.reset();
  input_wanted_ = gone;
  return gone;
}

bool MidiPorts::keyboard_loops() const {
  if (!input_) return false;
  const std::string out = trimmed_lower(out_port_);
  return !out.empty() && out == trimmed_lower(input_->name());
}

bool MidiPorts::out_offered(std::span<const std::string> ports) const {
  return !out_port_.empty() && midiout::choose(ports, out_port_).has_value();
}

void MidiPorts::set_thru(bool on, std::unique_ptr<player::Port> port, bool silence_old) {
  thru_on_ = on;
  const bool loops = keyboard_loops();
  std::unique_ptr<player::Port> old;
  {
    std::lock_guard lock(thru_->lock);
    // The move leaves the shared port null, so without a new port `active` becomes false below and
    // `forward` keeps its value.
    old = std::move(thru_->port);
    if (port) {
      thru_->port = std::move(port);
      thru_->forward = !loops;
    }
    thru_->active.store(thru_->port != nullptr, std::memory_order_release);
  }
  if (old && silence_old) silence(*old);
}

bool MidiPorts::thru_send(player::ThruPort& thru, std::span<const std::uint8_t, 3> message) {
  std::lock_guard lock(thru.lock);
  if (!thru.port) return false;
  (void)thru.port->send_raw(message);
  return true;
}

bool MidiPorts::port_check_due(Instant now) {
  if (now < next_port_check_) return false;
  // Counted from `now`, not from the missed time: due at 3.0 s but asked at 5.4 s, the next is due
  // at 6.4 s, with no burst to catch up.
  next_port_check_ = now + kPortCheckEvery;
  return true;
}

MidiPorts::Landed MidiPorts::take_listing() {
  if (!port_listing_) return {};
  auto got = port_listing_->try_recv();
  if (std::holds_alternative<util::ChannelEmpty>(got)) return {.waiting = true, .lists = std::nullopt};
  // Lists received or channel closed, the look is over, and clearing it lets another count as the
  // one under way.
  port_listing_.reset();
  if (auto* lists = std::get_if<PortLists>(&got)) return {.waiting = false, .lists = std::move(*lists)};
  return {};
}

}  // namespace tessaline::live
