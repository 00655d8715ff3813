#pragma once
// An OSC server over the player's shared records on an exact clock (nothing plays; the test
// reads the events channel), a client socket of the test's own, and liblo's tools as the peer.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "tessaline/osc/server.hpp"
#include "tessaline/video/hand.hpp"
#include "tests/support/liblo_bytes.hpp"
#include "tests/support/processes.hpp"
#include "tests/support/temp_home.hpp"

namespace osc_test {

namespace osc = tessaline::osc;
namespace pl = tessaline::player;
namespace midi = tessaline_core::midi;
using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint64_t kLead = 960;

class OscTest : public sorvane_test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    links.stats = std::make_shared<pl::Stats>();
    links.events = std::make_shared<pl::EventChannel>(pl::kEventCapacity, links.stats);
    links.commands = std::make_shared<pl::CommandChannel>(pl::kCommandCapacity, links.stats);
    links.clock = std::make_shared<pl::PlayClock>(48000.0, true);
    links.touch = std::make_shared<pl::TouchMap>();
    links.lead = kLead;
    auto in = osc::listen(links, 0, "Sorvane", tessaline::video::hand::picture_colour);
    ASSERT_TRUE(in) << in.error();
    server = std::move(*in);
    auto c = platform::net::UdpSocket::bind_loopback(0);
    ASSERT_TRUE(c);
    client.emplace(std::move(*c));
  }
  void TearDown() override {
    server.reset();
    TempHome::TearDown();
  }

  platform::net::Address at() const { return {platform::net::kLoopback, server->port()}; }

  // liblo's oscsend to the server: address, type letters, values.
  void oscsend(const std::string& address, const std::string& types, const std::vector<std::string>& values) const {
    std::vector<std::string> argv{"oscsend", "127.0.0.1", std::to_string(server->port()), address, types};
    argv.insert(argv.end(), values.begin(), values.end());
    sorvane_test::Child c(argv, {}, root() / "oscsend.log");
    ASSERT_EQ(c.wait(), 0) << address;
  }
  // The bytes liblo writes for a message (oscsend into a file).
  Bytes liblo_bytes(const std::string& address, const std::string& types, const std::vector<std::string>& values) const {
    return sorvane_test::liblo_bytes(root(), address, types, values);
  }

  // Waits until the server has acted on or ignored `n` messages in all (30 s at most).
  bool settled(std::uint64_t n, double seconds = 30.0) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (server->handled() + server->ignored() < n) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  std::vector<pl::TimedEvent> events() const {
    std::vector<pl::TimedEvent> out;
    pl::TimedEvent e;
    while (links.events->receive(e)) out.push_back(e);
    return out;
  }
  // One datagram from the client socket, waiting at most `ms`.
  std::optional<Bytes> receive(platform::net::Address& from, int ms = 20000) const {
    Bytes buf(65536);
    if (auto n = client->receive_within(buf, from, ms)) return Bytes(buf.begin(), buf.begin() + static_cast<long>(*n));
    return std::nullopt;
  }

  osc::PlayerLinks links;
  std::unique_ptr<osc::OscIn> server;
  std::optional<platform::net::UdpSocket> client;
};

}  // namespace osc_test
