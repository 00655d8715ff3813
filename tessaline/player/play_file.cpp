#include "tessaline/player/play_file.hpp"

#include <cmath>
#include <thread>

#include "platform/thread_priority.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline/player/player.hpp"

namespace tessaline::player {

using tessaline_core::util::round_cast;
using tessaline_core::util::sat_add;
using tessaline_core::util::sat_cast;

std::uint64_t play_file(const Player& player, std::vector<tessaline_core::midi::Event> events,
                        std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<std::atomic<bool>> done) {
  auto clock = player.clock();
  auto channel = player.events();
  const std::uint64_t lead = player.lead();
  const std::uint64_t start = sat_add(lead, clock->position());
  const double last = events.empty() ? 0.0 : events.back().time;
  const std::uint64_t end = sat_add(start, sat_cast<std::uint64_t>(last * clock->rate));
  std::thread([events = std::move(events), clock, channel, lead, start, stop = std::move(stop), done = std::move(done)] {
    platform::raise_to_high();
    for (const auto& e : events) {
      const std::uint64_t frame = sat_add(start, round_cast<std::uint64_t>(e.time * clock->rate));
      while (sat_add(clock->position(), lead) < frame) {
        if (stop->load(std::memory_order_acquire)) {
          done->store(true, std::memory_order_release);
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      // A full channel loses the event (counted); a closed one ends the feeding.
      if (channel->send({frame, e.channel, e.kind}) == Sent::Closed) break;
    }
    done->store(true, std::memory_order_release);
  }).detach();
  return end;
}

}  // namespace tessaline::player
