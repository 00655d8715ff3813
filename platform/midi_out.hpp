#pragma once
// MIDI output ports behind our own interface (RtMidi underneath), on the same MIDI system as the
// inputs: the ALSA sequencer where the machine has one, JACK MIDI otherwise. JACK writes each
// message at frame 0 of its next period; what one period cannot carry goes in the next ones.
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

class RtMidiOut;

namespace platform::midi {

namespace detail {
class JackMidiOut;
}

// The names of the output ports, in the order the system lists them. Allocates.
std::vector<std::string> output_ports();

class Output {
 public:
  // Opens the port of that index (in output_ports' order) under the client name `client`.
  // Errors: the system's text.
  static std::expected<std::unique_ptr<Output>, std::string> open(unsigned index, const std::string& client);
  ~Output();  // closes the port
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // One message; false when the system refused it (with JACK: a full queue, a message longer
  // than three bytes). Any one thread at a time; with JACK it only writes into our queue (no
  // waiting).
  bool send(std::span<const std::uint8_t> bytes) noexcept;

 private:
  Output();
  std::unique_ptr<RtMidiOut> out_;
  std::unique_ptr<detail::JackMidiOut> jack_;
};

}  // namespace platform::midi
