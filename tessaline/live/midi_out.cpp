// MIDI out and MIDI through: the chosen output port, where the OSC notes go while MIDI out is on,
// the through port that the keyboard and the screen keyboard play on meanwhile, and finding the
// port again after it was unplugged.
#include <fmt/format.h>

#include <cstdio>
#include <memory>
#include <utility>

#include "tessaline/live/file_transport.hpp"
#include "tessaline/live/app.hpp"
#include "tessaline/midiout/ports.hpp"
#include "tessaline/osc/server.hpp"

namespace tessaline::live {

namespace {

// The OSC server's route to an open port; the routing thread owns the port from now on.
osc::Target to_port(std::unique_ptr<player::Port> port) {
  return [out = std::shared_ptr<player::Port>(std::move(port))](const osc::MidiBytes& bytes) {
    (void)out->send_raw(bytes);
  };
}

constexpr std::string_view kSilentMeanwhile = "Sorvane is silent meanwhile; a slot, or MIDI out again, brings it back.";

// A new MIDI sender for the open file on `opened`: the file's messages, velocities shaped by the
// player's velocity map, sent only while `flag` is on and the transport plays, at its position.
// The old sender goes once the new one is in place.
void start_file_sender(FileTransport& f, midiout::Connection opened, std::shared_ptr<std::atomic<bool>> flag,
                       std::shared_ptr<player::TouchMap> touch) {
  auto source = [flag = std::move(flag), transport = *f.transport()]() -> std::optional<double> {
    if (!flag->load(std::memory_order_relaxed) || transport.done()) return std::nullopt;
    return transport.position();
  };
  auto sender = midiout::Sender::start(f.messages(), std::move(opened.port), std::move(source), std::move(touch));
  f.keep_sender(std::move(sender), std::move(opened.name));
}

}  // namespace

void App::set_file_midi_out(bool on) {
  FileTransport& f = file_transport_;
  const std::string& port = midi_ports_.out_port();
  if (on && f.sender_port() != port) {
    f.drop_sender();
    auto opened = midiout::connect(port);
    if (!opened) {
      status_.tell(cannot_send(port, opened.error()));
      return;
    }
    start_file_sender(f, std::move(*opened), midi_ports_.file_send_flag(), player()->touch());
  }
  midi_ports_.set_out_on(on);
  midi_ports_.set_file_sends(on);
  f.set_audible(!on);
  // Both destinations from one place: the start point, else where the file is now.
  f.seek(f.start_point().value_or(f.position()));
  if (!on) {
    status_.tell("MIDI out is off.");
  } else {
    const std::string_view name = *f.sender_port();
    status_.tell(f.stopped() ? fmt::format("MIDI out: Play plays the file on {}. {}", name, kSilentMeanwhile)
                             : fmt::format("MIDI out: the file plays on {}. {}", name, kSilentMeanwhile));
  }
  player()->stats()->mute.store(on || output_.muted());
  route_osc(on);
}

std::string cannot_send(std::string_view port, std::string_view error) {
  std::fprintf(stderr, "MIDI out %.*s: %.*s\n", static_cast<int>(port.size()), port.data(), static_cast<int>(error.size()),
               error.data());
  return fmt::format("MIDI out can't open “{}”: it may be in use by another program.", port);
}

void App::set_midi_out(bool on) {
  if (on == midi_ports_.out_on()) return;
  osc::OscIn* server = osc_listener_.server();
  if (!file_transport_.is_open() && !server) {
    status_.tell(
        "MIDI out sends a file's notes, or what comes in by OSC, to the MIDI port. Open a MIDI file first, or let "
        "Sorvane listen for OSC.");
    return;
  }
  if (file_transport_.is_open()) {
    set_file_midi_out(on);
    return;
  }
  if (!on) {
    server->route({});
    status_.tell("MIDI out is off.");
  } else {
    auto opened = midiout::connect(midi_ports_.out_port());
    if (!opened) {
      status_.tell(cannot_send(midi_ports_.out_port(), opened.error()));
      return;
    }
    server->route(to_port(std::move(opened->port)));
    player()->panic();
    status_.tell(fmt::format("MIDI out: what comes in by OSC plays on {}. {}", opened->name, kSilentMeanwhile));
  }
  midi_ports_.set_out_on(on);
  player()->stats()->mute.store(on || output_.muted());
}

void App::choose_midi_out() {
  const std::vector<std::string> ports = services_.midi_out_ports();
  if (ports.empty()) {
    status_.tell(
        "No MIDI port to send to on this computer. Connect an instrument or install a virtual MIDI port, then try "
        "again.");
    return;
  }
  ListBox box;
  box.title = "MIDI out\nChoose the port that plays the notes while Sorvane is silent.";
  box.purpose = ListPurpose::MidiOutPort;
  for (const std::string& p : ports) box.items.push_back({p, p});
  // The port connect would open: the equal name, else the first containing it, else the first.
  box.selected = midiout::choose(ports, midi_ports_.out_port()).value_or(0);
  view_.open(std::move(box));
}

std::expected<std::string, std::string> App::reopen_midi_out() {
  auto opened = midiout::connect(midi_ports_.out_port());
  if (!opened) return std::unexpected(std::move(opened.error()));
  if (file_transport_.is_open()) {
    start_file_sender(file_transport_, std::move(*opened), midi_ports_.file_send_flag(), player()->touch());
    route_osc(true);
  } else if (osc::OscIn* server = osc_listener_.server()) {
    server->route(to_port(std::move(opened->port)));
  }
  opened->port.reset();
  set_thru(true);
  return opened->name;
}

bool App::midi_out_connected() const { return midi_ports_.out_offered(services_.midi_out_ports()); }

void App::set_thru(bool on) {
  const bool loops = midi_ports_.keyboard_loops();
  // Opened before the lock is taken: opening a port takes a while, and the input callback and
  // the take player wait on nothing else.
  std::expected<midiout::Connection, std::string> opened = std::unexpected(std::string());
  if (on) opened = midiout::connect(midi_ports_.out_port());
  // With the OSC server running the old port is not silenced here: the server's route lets go of
  // its own connection to the same port with those messages.
  midi_ports_.set_thru(on, opened ? std::move(opened->port) : nullptr, !osc_listener_.server());
  if (!on) return;
  if (!opened) {
    status_.tell(
        fmt::format("{} Your keyboard can't play there too: {}.", status_.text(), without_full_stops(opened.error())));
  } else if (loops) {
    status_.tell(fmt::format(
        "{} The screen's keyboard plays there too; what comes in on MIDI in isn't sent back out to the same port, "
        "where it would go round and round.",
        status_.text()));
  }
}

void App::check_midi_out(std::span<const std::string> outputs) {
  const bool connected = midi_ports_.out_offered(outputs);
  if (!midi_ports_.out_lost() && !connected) {
    midi_ports_.set_out_lost(true);
    status_.tell(fmt::format("The MIDI out port “{}” is disconnected. Sorvane sends to it again as soon as it's back.",
                             midi_ports_.out_port()));
  } else if (midi_ports_.out_lost() && connected) {
    auto reopened = reopen_midi_out();
    if (reopened) {
      midi_ports_.set_out_lost(false);
      status_.tell(fmt::format("MIDI out: sending to {} again.", *reopened));
    } else {
      status_.tell(cannot_send(midi_ports_.out_port(), reopened.error()));
    }
  }
}

}  // namespace tessaline::live
