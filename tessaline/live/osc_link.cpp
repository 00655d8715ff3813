// Listening for the companion program over OSC: starting the server, trying again once a
// second while its port is taken, and where the notes that come in by OSC go.
#include <chrono>
#include <memory>

#include <fmt/format.h>

#include "tessaline/live/app.hpp"
#include "tessaline/midiout/ports.hpp"
#include "tessaline/osc/server.hpp"

namespace tessaline::live {

namespace {

constexpr std::uint16_t kOscNowPort = 9327;

std::string listening(std::uint16_t port) {
  return fmt::format("OSC is listening on port {}, where Brindlewick plays.", port);
}

}  // namespace

std::expected<void, std::string> App::try_osc() {
  auto started = services_.osc_listen(*player(), osc_listener_.port());
  if (!started) {
    osc_listener_.start_failed(services_.now());
    return std::unexpected(std::move(started.error()));
  }
  osc_listener_.take(std::move(*started));
  osc_listener_.server()->on_request([wake = session_.window_wake()] { wake->wake(); });
  if (midi_ports_.out_on()) route_osc(true);
  return {};
}

void App::listen_osc() {
  osc_listener_.stop();
  if (osc_listener_.port() == 0 || !session_.capabilities().osc) return;
  if (auto started = try_osc(); !started) {
    status_.tell(fmt::format("OSC is off: {}. Sorvane takes the port as soon as it is free.", started.error()));
  }
}

void App::osc_now() {
  if (const osc::OscIn* server = osc_listener_.server()) {
    status_.tell(listening(server->port()));
    return;
  }
  if (osc_listener_.port() == 0) osc_listener_.set_port(kOscNowPort);
  if (auto started = try_osc(); started) {
    status_.tell(listening(osc_listener_.port()));
  } else {
    status_.tell(fmt::format("OSC is off: {}. Sorvane keeps trying, once a second.", started.error()));
  }
}

void App::retry_osc(Instant now) {
  if (!osc_listener_.retry_due(now)) return;
  // A failure says nothing: the musician hears of the server once, when it starts.
  if (try_osc()) status_.tell(listening(osc_listener_.port()));
}

void App::route_osc(bool to_midi_out) {
  osc::OscIn* server = osc_listener_.server();
  if (!server) return;
  if (!to_midi_out) {
    server->route(nullptr);
    return;
  }
  auto opened = midiout::connect(midi_ports_.out_port());
  if (!opened) {
    say(fmt::format("What comes in by OSC can't go there: {}.", without_full_stops(std::move(opened.error()))));
    return;
  }
  // The routing thread holds the port for as long as the route stands.
  std::shared_ptr<player::Port> port = std::move(opened->port);
  server->route([port](const osc::MidiBytes& m) { (void)port->send_raw(m); });
}

}  // namespace tessaline::live
