#pragma once
// The App's MIDI connections: the input listened to (or the port waited for until it is
// there), the MIDI out port chosen and whether MIDI out is on, the through port that the
// keyboard and the screen keyboard play on meanwhile, and the once-a-second look at the ports
// that notices a port unplugged or plugged in again. The App opens the ports on its player and
// says what came of it.
//
// Thread: the window's. The through port, the file's send flag and the through channel are
// shared with the input callback, the take player and the file's sender, which reach them only
// through the through port's lock or the atomics.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tessaline-core/util/channel.hpp"
#include "tessaline/player/midi_input.hpp"

namespace tessaline::live {

// What one look at the ports found, read on a helper thread (each listing opens a client of the
// MIDI system, tens of milliseconds): the input and output names, each when it was asked for.
struct PortLists {
  std::optional<std::vector<std::string>> inputs;
  std::optional<std::vector<std::string>> outputs;
};

class MidiPorts {
 public:
  using Instant = std::chrono::steady_clock::time_point;

  // MIDI in
  // The input listened to, none while closed.
  const player::MidiConnection* input() const { return input_.get(); }
  // The port listened to as soon as a look at the ports lists it; none while none is waited for.
  const std::optional<std::string>& input_wanted() const { return input_wanted_; }
  // `input`, opened on the through port, is listened to in place of the open one: the wait for
  // another ends, and what comes in goes on to the through port unless that would loop.
  void listen(std::unique_ptr<player::MidiConnection> input);
  void close_input() { input_.reset(); }
  void wait_for(std::string port) { input_wanted_ = std::move(port); }
  void stop_waiting() { input_wanted_.reset(); }
  // The open input was unplugged: closed and waited for again. Gives its name.
  std::string input_lost();
  // MIDI out goes to the open input's own port (names trimmed, ASCII case ignored): what comes
  // in is then not sent back out.
  bool keyboard_loops() const;

  // MIDI out
  // The chosen port: part of a name, as the musician or the settings gave it; empty for none.
  const std::string& out_port() const { return out_port_; }
  void set_out_port(std::string port) { out_port_ = std::move(port); }
  bool out_on() const { return out_on_; }
  void set_out_on(bool on) { out_on_ = on; }
  // Some name in `ports` contains the chosen port (ASCII case ignored); never for none chosen.
  bool out_offered(std::span<const std::string> ports) const;
  // The chosen port went missing while MIDI out was on, and has not come back.
  bool out_lost() const { return out_lost_; }
  void set_out_lost(bool lost) { out_lost_ = lost; }
  // Whether the open file's sender sends: it reads the flag on its own thread.
  bool file_sends() const { return file_sends_->load(); }
  void set_file_sends(bool on) { file_sends_->store(on); }
  const std::shared_ptr<std::atomic<bool>>& file_send_flag() const { return file_sends_; }

  // MIDI through
  // The through port the input callback, the take player and the screen keyboard play on; its
  // own lock guards it.
  const std::shared_ptr<player::ThruPort>& thru() const { return thru_; }
  bool thru_on() const { return thru_on_; }
  // Through up (`on`) on `port`, or down. The port is opened by the caller before the through
  // lock is taken and the old one silenced (unless `silence_old` is false: another sender lets
  // go of the same port with those messages) and closed after it is let go, since the input
  // callback and the take player take that lock for every message. A `port` of none with `on`
  // leaves through without a port.
  void set_thru(bool on, std::unique_ptr<player::Port> port, bool silence_old);
  // The screen keyboard's message to the through port, whatever `forward` says; false without
  // one. Any thread but the sound thread.
  static bool thru_send(player::ThruPort& thru, std::span<const std::uint8_t, 3> message);
  // The channel the screen keyboard and keyboard takes play on, for the take player.
  std::uint8_t thru_channel() const { return thru_channel_->load(); }
  void set_thru_channel(std::uint8_t channel) { thru_channel_->store(channel); }
  const std::shared_ptr<std::atomic<std::uint8_t>>& thru_channel_cell() const { return thru_channel_; }

  // The look at the ports
  // A look is due at `now` (a second after the last one started): true once, the next one a
  // second on.
  bool port_check_due(Instant now);
  // The look under way on its helper thread, until it is taken in.
  bool listing_under_way() const { return port_listing_.has_value(); }
  void start_listing(tessaline_core::util::Receiver<PortLists> listing) { port_listing_.emplace(std::move(listing)); }
  // The look under way taken in: still waiting, or ended, with its lists when it sent them.
  struct Landed {
    bool waiting = false;
    std::optional<PortLists> lists;
  };
  Landed take_listing();

 private:
  std::unique_ptr<player::MidiConnection> input_;  // its name() is the port's
  std::optional<std::string> input_wanted_;
  std::string out_port_;
  bool out_on_ = false;
  bool out_lost_ = false;
  std::shared_ptr<std::atomic<bool>> file_sends_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<player::ThruPort> thru_ = std::make_shared<player::ThruPort>();
  bool thru_on_ = false;
  std::shared_ptr<std::atomic<std::uint8_t>> thru_channel_ = std::make_shared<std::atomic<std::uint8_t>>(0);
  Instant next_port_check_{};  // the first look is due at once
  std::optional<tessaline_core::util::Receiver<PortLists>> port_listing_;
};

}  // namespace tessaline::live
