#include "platform/midi_in.hpp"

#include "platform/jack_server.hpp"

#include <RtMidi.h>
#include <unistd.h>

namespace platform::midi {

namespace {

void quiet(RtMidiError::Type, const std::string&, void*) {}

// The ALSA sequencer when the machine has one, else JACK (RtMidi's ALSA back end complains and
// throws without one, so it is not even tried then).
std::unique_ptr<RtMidiIn> client() {
  const bool sequencer = ::access("/dev/snd/seq", R_OK | W_OK) == 0;
  for (RtMidi::Api api : {RtMidi::LINUX_ALSA, RtMidi::UNIX_JACK}) {
    if (api == RtMidi::LINUX_ALSA && !sequencer) continue;
    if (api == RtMidi::UNIX_JACK && !platform::jack_running()) continue;
    try {
      auto in = std::make_unique<RtMidiIn>(api, "tessaline");
      in->setErrorCallback(&quiet);
      return in;
    } catch (const RtMidiError&) {
    }
  }
  return nullptr;
}

}  // namespace

struct Input::Impl {
  std::unique_ptr<RtMidiIn> in;
  Handler handler = nullptr;
  void* user = nullptr;
};

namespace {
void on_message(double, std::vector<unsigned char>* message, void* user) {
  auto* impl = static_cast<Input::Impl*>(user);
  if (message) impl->handler(impl->user, std::span<const std::uint8_t>(message->data(), message->size()));
}
}  // namespace

std::vector<std::string> input_ports() {
  std::vector<std::string> names;
  auto in = client();
  if (!in) return names;
  try {
    const unsigned n = in->getPortCount();
    for (unsigned i = 0; i < n; ++i) {
      std::string name = in->getPortName(i);
      if (!name.empty()) names.push_back(std::move(name));
    }
  } catch (const RtMidiError&) {
  }
  return names;
}

std::expected<std::unique_ptr<Input>, std::string> Input::open(unsigned index, Handler handler, void* user) {
  std::unique_ptr<Input> input(new Input());
  input->impl_ = std::make_unique<Impl>();
  input->impl_->handler = handler;
  input->impl_->user = user;
  input->impl_->in = client();
  if (!input->impl_->in) return std::unexpected(std::string("no MIDI system (neither the ALSA sequencer nor JACK)"));
  try {
    RtMidiIn& in = *input->impl_->in;
    if (index >= in.getPortCount()) return std::unexpected(std::string("the port has gone"));
    in.setCallback(&on_message, input->impl_.get());
    in.ignoreTypes(true, true, true);
    in.openPort(index, "in");
    if (!in.isPortOpen()) return std::unexpected(std::string("the port could not be opened"));
  } catch (const RtMidiError& e) {
    return std::unexpected(e.getMessage());
  }
  return input;
}

Input::~Input() {
  if (!impl_ || !impl_->in) return;
  try {
    // Closing first: after it no process cycle runs the handler.
    impl_->in->closePort();
    impl_->in->cancelCallback();
  } catch (const RtMidiError&) {
  }
}

}  // namespace platform::midi
