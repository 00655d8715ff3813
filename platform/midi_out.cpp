#include "platform/midi_out.hpp"

#include "platform/midi_out_jack.hpp"
#include "platform/midi_system.hpp"

#include <chrono>
#include <thread>

namespace platform::midi {

std::vector<std::string> output_ports() {
  auto out = detail::client<RtMidiOut>("tessaline");
  return out ? detail::port_names(*out) : std::vector<std::string>{};
}

std::expected<std::unique_ptr<Output>, std::string> Output::open(unsigned index, const std::string& client) {
  std::unique_ptr<Output> o(new Output());
  o->out_ = detail::client<RtMidiOut>(client.c_str());
  if (!o->out_) return std::unexpected(std::string("no MIDI system (neither the ALSA sequencer nor JACK)"));
  try {
    if (index >= o->out_->getPortCount()) return std::unexpected(std::string("the port has gone"));
    if (o->out_->getCurrentApi() == RtMidi::UNIX_JACK) {
      const std::string target = o->out_->getPortName(index);
      o->out_.reset();  // its client would hold the name ours takes
      auto jack = detail::JackMidiOut::open(client, target);
      if (!jack) return std::unexpected(jack.error());
      o->jack_ = std::move(*jack);
      return o;
    }
    o->out_->openPort(index, "out");
    if (!o->out_->isPortOpen()) return std::unexpected(std::string("the port could not be opened"));
  } catch (const RtMidiError& e) {
    return std::unexpected(e.getMessage());
  }
  return o;
}

Output::Output() = default;

Output::~Output() {
  jack_.reset();  // waits for what it queued to go out
  if (!out_) return;
  // The last messages wait in RtMidi's ring for the next JACK process cycle; its own wait at
  // close can be answered by a cycle that ran just before them, so let a few cycles pass first.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  try {
    out_->closePort();
  } catch (const RtMidiError&) {
  }
  // A process cycle of RtMidi's JACK output may still be running when its port closes (a send
  // killed by a signal under load crashed once at exit); give it time to end before the
  // object and its message rings are freed.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

bool Output::send(std::span<const std::uint8_t> bytes) noexcept {
  if (bytes.empty()) return false;
  if (jack_) return jack_->send(bytes);
  try {
    out_->sendMessage(bytes.data(), bytes.size());
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace platform::midi
