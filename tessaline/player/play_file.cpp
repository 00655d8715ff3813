#include "tessaline/player/play_file.hpp"

#include <cmath>
#include <thread>
#include <variant>

#include "platform/thread_priority.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline/player/player.hpp"

namespace tessaline::player {

using tessaline_core::util::round_cast;
using tessaline_core::util::sat_add;
using tessaline_core::util::sat_cast;

namespace {

// The file's frames and, per event, how many note-ons come before it: what the feeder needs to
// know how much it has handed over that the sound thread has not yet rendered.
struct Timeline {
  std::vector<std::uint64_t> frames;
  std::vector<std::size_t> ons_before;  // one more entry than events: the total at the end

  Timeline(const std::vector<tessaline_core::midi::Event>& events, std::uint64_t start, double rate) {
    frames.reserve(events.size());
    ons_before.reserve(events.size() + 1);
    std::size_t ons = 0;
    for (const auto& e : events) {
      frames.push_back(sat_add(start, round_cast<std::uint64_t>(e.time * rate)));
      ons_before.push_back(ons);
      if (std::holds_alternative<tessaline_core::midi::NoteOn>(e.kind)) ++ons;
    }
    ons_before.push_back(ons);
  }
};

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
    const Timeline line(events, start, clock->rate);
    const std::uint64_t horizon = sat_cast<std::uint64_t>(ahead.seconds * clock->rate);
    std::size_t sent = 0, rendered = 0;  // rendered: the first event sent but not yet rendered
    while (sent < events.size()) {
      const std::uint64_t played = stats->rendered.load(std::memory_order_acquire);
      while (rendered < sent && line.frames[rendered] < played) ++rendered;
      const bool note = std::holds_alternative<tessaline_core::midi::NoteOn>(events[sent].kind);
      const bool room = sent - rendered < ahead.events &&
                        (!note || line.ons_before[sent] - line.ons_before[rendered] < ahead.notes);
      if (room && line.frames[sent] <= sat_add(sat_add(clock->position(), lead), horizon)) {
        const auto& e = events[sent];
        // A full channel loses the event (counted); a closed one ends the feeding.
        if (channel->send({line.frames[sent], e.channel, e.kind}) == Sent::Closed) break;
        ++sent;
        continue;
      }
      if (stop->load(std::memory_order_acquire)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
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
