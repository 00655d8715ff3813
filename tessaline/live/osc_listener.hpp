#pragma once
// Listening for the companion program over OSC: the server while it runs, the port it is to
// listen on, and when a start that failed is tried again. The App starts the server on its
// player and decides where the notes that come in go.
//
// Thread: the window's.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace tessaline::osc {
class OscIn;
}

namespace tessaline::live {

class OscListener {
 public:
  using Instant = std::chrono::steady_clock::time_point;

  OscListener();
  ~OscListener();
  OscListener(const OscListener&) = delete;
  OscListener& operator=(const OscListener&) = delete;

  // The running server, none while OSC is off.
  const osc::OscIn* server() const { return server_.get(); }
  // The same, for taking its requests and setting its route.
  osc::OscIn* server() { return server_.get(); }
  // The port it listens on, or is to listen on when it starts: 0 none.
  std::uint16_t port() const { return port_; }
  // When a start that failed is tried again; none while none waits.
  const std::optional<Instant>& retry_at() const { return retry_at_; }
  // Not listening, and a retry waits whose time has come at `now`.
  bool retry_due(Instant now) const { return !server_ && retry_at_ && now >= *retry_at_; }

  // The port the next start listens on (0: OSC stays off).
  void set_port(std::uint16_t port) { port_ = port; }
  // A started server takes over from the running one; no retry waits any more.
  void take(std::unique_ptr<osc::OscIn> server);
  // A start at `now` failed: the next attempt a second on.
  void start_failed(Instant now);
  // The server stopped, and no retry waits.
  void stop();

 private:
  std::unique_ptr<osc::OscIn> server_;
  std::uint16_t port_ = 0;
  std::optional<Instant> retry_at_;
};

}  // namespace tessaline::live
