#include "tessaline/player/play_file.hpp"

#include <algorithm>
#include <cstdint>
#include <thread>
#include <variant>

#include "platform/thread_priority.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline/player/player.hpp"

namespace tessaline::player {

using tessaline_core::util::sat_add;
using tessaline_core::util::sat_cast;

namespace {

// How long the feeder sleeps at most: how soon it sees the stop.
constexpr auto kLongestPause = std::chrono::milliseconds(50);

struct Feeder {
  std::vector<tessaline_core::midi::Event> events;
  std::shared_ptr<PlayClock> clock;
  std::shared_ptr<Stats> stats;
  std::shared_ptr<EventChannel> channel;
  std::shared_ptr<std::atomic<bool>> stop, done;
  std::uint64_t start = 0, lead = 0;
  FeedAhead ahead;

  void run() const {
    platform::raise_to_high();
    AheadFeed feed(events, clock->rate, lead, ahead);
    feed.restart(0, static_cast<std::int64_t>(std::min<std::uint64_t>(start, INT64_MAX)));
    while (!feed.finished()) {
      const std::uint64_t position = clock->position();
      const std::uint64_t rendered = stats->rendered.load(std::memory_order_acquire);
      if (feed.may_go(position, rendered)) {
        const auto& e = events[feed.next()];
        // A full channel loses the event (counted); a closed one ends the feeding.
        if (channel->send({feed.frame(feed.next()), e.channel, e.kind}) == Sent::Closed) break;
        feed.went();
        continue;
      }
      if (stop->load(std::memory_order_acquire)) break;
      // Until the next event may go, not a fixed poll: a file costs a few wake-ups a second.
      std::this_thread::sleep_for(feed.pause(position, rendered, kLongestPause));
    }
    done->store(true, std::memory_order_release);
  }
};

}  // namespace

std::uint64_t play_file(const Player& player, std::vector<tessaline_core::midi::Event> events,
                        std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<std::atomic<bool>> done,
                        FeedAhead ahead) {
  auto clock = player.clock();
  const std::uint64_t lead = player.lead();
  const std::uint64_t start = sat_add(lead, clock->position());
  const double last = events.empty() ? 0.0 : events.back().time;
  const std::uint64_t end = sat_add(start, sat_cast<std::uint64_t>(last * clock->rate));
  Feeder f{std::move(events), clock, player.stats(), player.events(), std::move(stop), std::move(done), start,
           lead, ahead};
  std::thread([f = std::move(f)] { f.run(); }).detach();
  return end;
}

}  // namespace tessaline::player
