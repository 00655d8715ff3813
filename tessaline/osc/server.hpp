#pragma once
// The OSC server: a UDP socket on 127.0.0.1, a listening thread that reads each datagram and
// turns every message into one action (a timed event for the player, a MIDI message for the live
// output, a request for the application, or an answer of its own), and a thread that reports the
// limiter's gain reduction to a subscriber. Dropping the `OscIn` stops both threads.
//
// OSC comes from any local process, so everything it can fill is bounded: events it schedules
// into the player's future (kScheduledCapacity), the live output, and the request queues; what
// does not fit is dropped and counted as ignored; a request is answered "busy" at once when its
// queue is full, and refused when its text is longer than an answer may repeat. Bundles more
// than 10 s ahead are refused.
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/udp.hpp"
#include "tessaline/osc/live_out.hpp"
#include "tessaline/osc/picture_colours.hpp"
#include "tessaline/osc/requests.hpp"
#include "tessaline/player/channels.hpp"
#include "tessaline/player/shared.hpp"

namespace tessaline::player {
class Player;
}

namespace tessaline::osc {

inline constexpr std::size_t kScheduledCapacity = 4096;
inline constexpr double kFurthestAhead = 10.0;  // seconds

// What the server shares with the player.
struct PlayerLinks {
  std::shared_ptr<player::EventChannel> events;
  std::shared_ptr<player::CommandChannel> commands;
  std::shared_ptr<player::PlayClock> clock;
  std::shared_ptr<player::TouchMap> touch;
  std::shared_ptr<player::Stats> stats;
  std::uint64_t lead = 0;
};

struct Requests5 {
  Requests5()
      : videos(kRequestCapacity), renders(kRequestCapacity), presets(kRequestCapacity), channels(kRequestCapacity),
        spaces(kRequestCapacity) {}
  Requests<VideoAsk> videos;
  Requests<RenderAsk> renders;
  Requests<PresetAsk> presets;
  Requests<ChannelsAsk> channels;
  Requests<SpaceAsk> spaces;
};

class OscIn {
 public:
  ~OscIn();
  OscIn(const OscIn&) = delete;
  OscIn& operator=(const OscIn&) = delete;

  std::uint16_t port() const { return port_; }
  std::uint64_t handled() const { return counts_->handled.load(); }
  std::uint64_t ignored() const { return counts_->ignored.load(); }
  // The application pops requests from these whenever it likes (any one thread).
  Requests5& requests() { return *requests_; }
  // Called on the listening thread after each request queued (the window's wake); none: nothing.
  // The owner's thread.
  void on_request(std::function<void()> wake);
  // Live MIDI output on (with a target) or off (Part of the routing; the owner's thread).
  void route(Target target) { live_->route(std::move(target)); }

  struct Counts {
    std::atomic<std::uint64_t> handled{0};
    std::atomic<std::uint64_t> ignored{0};
  };
  struct Shared;

 private:
  friend std::expected<std::unique_ptr<OscIn>, std::string> listen(PlayerLinks, std::uint16_t, std::string,
                                                                    PictureReader);
  OscIn() = default;
  std::shared_ptr<Counts> counts_;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::shared_ptr<LiveOut> live_;
  std::thread listening_;
  std::shared_ptr<Requests5> requests_;
  std::thread reporting_;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<platform::net::UdpSocket> wake_;  // a handle to end the waiting receive
  std::uint16_t port_ = 0;
};

// Opens 127.0.0.1:port (0: the system chooses) and starts the threads. `name` is the program's
// name in pongs and reports. Errors: "port {} is in use by another program", "port {} cannot be
// opened ({})", or the system's text. `pictures` answers "/tl/picture_color" (none: ignored). The
// owner's thread; allocates.
std::expected<std::unique_ptr<OscIn>, std::string> listen(PlayerLinks links, std::uint16_t port, std::string name,
                                                          PictureReader pictures = {});
std::expected<std::unique_ptr<OscIn>, std::string> listen(const player::Player& player, std::uint16_t port,
                                                          std::string name, PictureReader pictures = {});

}  // namespace tessaline::osc
