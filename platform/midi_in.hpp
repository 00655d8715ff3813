#pragma once
// MIDI input ports behind our own interface (RtMidi underneath): the ALSA sequencer where the
// machine has one, JACK MIDI otherwise. The handler runs on the port system's thread (for JACK
// its process thread) and must not wait.
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform::midi {

// The names of the input ports, in the order the system lists them. Allocates.
std::vector<std::string> input_ports();

using Handler = void (*)(void* user, std::span<const std::uint8_t> bytes);

class Input {
 public:
  // Opens the port of that index (in input_ports' order) under the client name "tessaline".
  // Errors: the system's text.
  static std::expected<std::unique_ptr<Input>, std::string> open(unsigned index, Handler handler, void* user);
  ~Input();  // closes the port; no handler runs afterwards
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  struct Impl;

 private:
  Input() = default;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::midi
