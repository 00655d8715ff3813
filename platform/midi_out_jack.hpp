#pragma once
// Inside the platform layer only: a JACK MIDI output of our own rather than RtMidi's, whose
// process cycle writes everything queued at once (a port buffer holds one cycle's worth, and the
// rest is lost), whose queue takes writes without looking at its room, and whose close can leave
// the last messages unsent. Here a cycle writes what its buffer takes and carries the rest into
// the next cycles, a full queue refuses the message, and closing waits (bounded) until the queue
// has gone out.
#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <jack/types.h>

namespace platform::midi::detail {

class JackMidiOut {
 public:
  // A client `client` with one output port "out", connected to the input port `target`
  // ("midi-monitor:input"). Errors: a text for the user.
  static std::expected<std::unique_ptr<JackMidiOut>, std::string> open(const std::string& client,
                                                                      const std::string& target);
  // Waits until what was queued has been written and its cycle has passed (at most 2 s, none
  // when the server is gone), then closes.
  ~JackMidiOut();
  JackMidiOut(const JackMidiOut&) = delete;
  JackMidiOut& operator=(const JackMidiOut&) = delete;

  // Queues one message of 1 to 3 bytes; false when it is longer or the queue is full. One
  // thread at a time; no waiting, no allocation.
  bool send(std::span<const std::uint8_t> bytes) noexcept;

  static constexpr std::size_t kQueue = 1 << 16;  // messages; JACK carries a few thousand a cycle

 private:
  struct Message {
    std::array<std::uint8_t, 3> bytes{};
    std::uint8_t size = 0;
  };
  JackMidiOut() : queue_(kQueue) {}
  static int process(jack_nframes_t frames, void* self) noexcept;
  static void shutdown(jack_status_t, const char*, void* self) noexcept;
  bool drained() const noexcept;

  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  std::vector<Message> queue_;
  std::atomic<std::uint64_t> written_{0};  // by the sender
  std::atomic<std::uint64_t> taken_{0};    // by the process cycle
  std::atomic<std::uint64_t> cycles_{0};
  std::atomic<bool> gone_{false};
};

}  // namespace platform::midi::detail
