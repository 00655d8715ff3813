/*
 * Lists MIDI input ports and delivers one port's messages to a plain function pointer. RtMidi
 * calls on_message with the Impl as its user pointer, and on_message passes the bytes to the
 * handler stored there. The Impl sits on the heap, so that pointer stays good when ownership of
 * the Input moves.
 */
#include "platform/midi_in.hpp"

#include "platform/midi_system.hpp"

namespace platform::midi {

namespace {
std::unique_ptr<RtMidiIn> client() { return detail::client<RtMidiIn>("tessaline"); }
}  // namespace

struct Input::Impl {
  std::unique_ptr<RtMidiIn> in;
  Handler handler = nullptr;
  void* user = nullptr;
};

namespace {
void on_message(double, std::vector<unsigned char>* message, void* user) {
  auto* impl = static_cast<Input::Impl*>(user);
  // The span borrows RtMidi's vector, so a handler that needs the bytes later must copy them.
  if (message) impl->handler(impl->user, std::span<const std::uint8_t>(message->data(), message->size()));
}
}  // namespace

std::vector<std::string> input_ports() {
  auto in = client();
  return in ? detail::port_names(*in) : std::vector<std::string>{};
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
    // Set before openPort, so that the first message already finds its handler.
    in.setCallback(&on_message, input->impl_.get());
    // Sysex, timing and active sensing messages are dropped and do not reach the handler.
    in.ignoreTypes(true, true, true);
    in.openPort(index, "in");
    if (!in.isPortOpen()) return std::unexpected(std::string("the port could not be opened"));
  } catch (const RtMidiError& e) {
    return std::unexpected(e.getMessage());
  }
  return input;
}

Input::~Input() {
  // This also runs for an Input that open gave up on, where `in` may be null.
  if (!impl_ || !impl_->in) return;
  try {
    // Closing first: after it no process cycle runs the handler.
    impl_->in->closePort();
    impl_->in->cancelCallback();
  } catch (const RtMidiError&) {
  }
}

}  // namespace platform::midi
