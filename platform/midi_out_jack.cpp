/*
 * Sends short MIDI messages through a JACK port by way of a ring with one writer and one reader.
 * send fills a slot and advances written_; the process callback copies slots into the port buffer
 * and advances taken_. Both counters only grow, so their difference is the number waiting. The
 * destructor watches taken_ and cycles_ to let the queue empty before it closes the client, and
 * gone_ cuts that short once the server has shut down.
 */
#include "platform/midi_out_jack.hpp"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <chrono>
#include <thread>

namespace platform::midi::detail {

std::expected<std::unique_ptr<JackMidiOut>, std::string> JackMidiOut::open(const std::string& client,
                                                                          const std::string& target) {
  std::unique_ptr<JackMidiOut> j(new JackMidiOut());
  jack_status_t status{};
  j->client_ = jack_client_open(client.c_str(), JackNoStartServer, &status);
  if (!j->client_) return std::unexpected(std::string("no JACK server answers"));
  j->port_ = jack_port_register(j->client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  if (!j->port_) return std::unexpected(std::string("JACK refused the port"));
  // Both callbacks must be in place before jack_activate, since cycles may run from then on.
  jack_set_process_callback(j->client_, &JackMidiOut::process, j.get());
  jack_on_info_shutdown(j->client_, &JackMidiOut::shutdown, j.get());
  if (jack_activate(j->client_) != 0) return std::unexpected(std::string("the JACK server did not start our client"));
  if (jack_connect(j->client_, jack_port_name(j->port_), target.c_str()) != 0) {
    return std::unexpected("cannot connect to " + target);
  }
  return j;
}

bool JackMidiOut::drained() const noexcept {
  return taken_.load(std::memory_order_acquire) == written_.load(std::memory_order_relaxed);
}

JackMidiOut::~JackMidiOut() {
  if (!client_) return;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!gone_.load(std::memory_order_acquire) && !drained() &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The cycle that wrote the last of them is read by the port's other end within that cycle;
  // two more cycles make sure it has ended before the port goes.
  const std::uint64_t then = cycles_.load(std::memory_order_acquire);
  // With cycles_ at 10 on entry this ends at 12. The deadline is the one set above, so both waits
  // share the 2 s.
  while (!gone_.load(std::memory_order_acquire) && cycles_.load(std::memory_order_acquire) < then + 2 &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!gone_.load(std::memory_order_acquire)) (void)jack_deactivate(client_);
  (void)jack_client_close(client_);
}

bool JackMidiOut::send(std::span<const std::uint8_t> bytes) noexcept {
  if (bytes.empty() || bytes.size() > 3) return false;
  const std::uint64_t w = written_.load(std::memory_order_relaxed);
  // The counters are not wrapped to the ring: with w at 65546 and 10 taken, 65536 messages wait
  // and this one is refused. Once one more is taken, it goes to slot 65546 % 65536 = 10.
  if (w - taken_.load(std::memory_order_acquire) >= queue_.size()) return false;
  Message& m = queue_[w % queue_.size()];
  std::copy(bytes.begin(), bytes.end(), m.bytes.begin());
  m.size = static_cast<std::uint8_t>(bytes.size());
  // The release publishes the slot: process loads written_ with acquire, so it sees the bytes of
  // each message the count covers.
  written_.store(w + 1, std::memory_order_release);
  return true;
}

int JackMidiOut::process(jack_nframes_t frames, void* self) noexcept {
  auto* j = static_cast<JackMidiOut*>(self);
  void* buffer = jack_port_get_buffer(j->port_, frames);
  jack_midi_clear_buffer(buffer);
  std::uint64_t t = j->taken_.load(std::memory_order_relaxed);
  const std::uint64_t w = j->written_.load(std::memory_order_acquire);
  // Everything at the cycle's first frame, as far as the buffer takes it; the rest waits.
  while (t != w) {
    const Message& m = j->queue_[t % j->queue_.size()];
    // A refused event stays queued because t does not pass it: with 5 waiting and room for 3,
    // taken_ moves by 3 and the next cycle starts at the fourth.
    if (jack_midi_event_write(buffer, 0, m.bytes.data(), m.size) != 0) break;
    ++t;
  }
  // Stored after the copying, as send may overwrite these slots from here on.
  j->taken_.store(t, std::memory_order_release);
  j->cycles_.fetch_add(1, std::memory_order_release);
  return 0;
}

void JackMidiOut::shutdown(jack_status_t, const char*, void* self) noexcept {
  static_cast<JackMidiOut*>(self)->gone_.store(true, std::memory_order_release);
}

}  // namespace platform::midi::detail
