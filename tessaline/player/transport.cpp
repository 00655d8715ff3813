#include "tessaline/player/transport.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

#include "platform/thread_priority.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline/player/player.hpp"

namespace tessaline::player {

namespace midi = tessaline_core::midi;
using tessaline_core::util::round_cast;
using tessaline_core::util::sat_cast;

Transport Transport::play(const Player& player, std::vector<midi::Event> song, double length) {
  return play(player.events(), player.commands(), player.clock(), player.touch(), player.lead(), std::move(song), length);
}

Transport Transport::play(std::shared_ptr<EventChannel> events, std::shared_ptr<CommandChannel> commands,
                          std::shared_ptr<PlayClock> clock, std::shared_ptr<TouchMap> touch, std::uint64_t lead,
                          std::vector<midi::Event> song, double length) {
  Transport t;
  t.cells_ = std::make_shared<Cells>();
  t.cells_->clock = clock;
  t.cells_->length = std::isfinite(length) && length > 0 ? length : 0.0;
  t.cells_->start = static_cast<std::int64_t>(clock->position() + lead);
  const double rate = clock->rate;
  std::thread([c = t.cells_, events = std::move(events), commands = std::move(commands), touch = std::move(touch), lead,
               song = std::move(song), rate] {
    platform::raise_to_high();
    const auto frame_of = [rate](double seconds) { return round_cast<std::int64_t>(seconds * rate); };
    std::size_t a = 0;
    while (!c->stop.load(std::memory_order_acquire)) {
      const std::uint64_t b = c->seek_to.load(std::memory_order_acquire);
      if (b != kNone) {
        (void)commands->send(Panic{});
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        const auto now = static_cast<std::int64_t>(c->clock->position() + lead);
        c->start = now - static_cast<std::int64_t>(b);
        c->seeked = b;
        a = static_cast<std::size_t>(std::partition_point(song.begin(), song.end(), [&](const midi::Event& e) {
                                       return frame_of(e.time) < static_cast<std::int64_t>(b);
                                     }) - song.begin());
        if (c->audible.load()) {
          // The pedals as they stand at the seek point, channel by channel.
          std::array<std::array<std::optional<midi::EventKind>, 3>, 16> pedals{};
          for (std::size_t i = 0; i < a; ++i) {
            const auto tag = static_cast<std::size_t>(midi::tag(song[i].kind));
            if (tag >= 2 && tag <= 4) pedals[song[i].channel & 15][tag - 2] = song[i].kind;
          }
          for (std::uint8_t ch = 0; ch < 16; ++ch) {
            for (const auto& p : pedals[ch]) {
              if (p) (void)events->send({static_cast<std::uint64_t>(std::max<std::int64_t>(now, 0)),
                                         static_cast<std::uint8_t>(ch | kFromSong), *p});
            }
          }
        }
        c->done = false;
        std::uint64_t expected = b;
        c->seek_to.compare_exchange_strong(expected, kNone);
      }
      const auto p = static_cast<std::int64_t>(c->clock->position());
      const std::int64_t start = c->start.load();
      if (a >= song.size()) {
        if (p >= start + frame_of(c->length)) c->done = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      const std::int64_t due = start + frame_of(song[a].time);
      if (p + static_cast<std::int64_t>(lead) < due) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      if (c->audible.load()) {
        midi::EventKind kind = song[a].kind;
        if (auto* on = std::get_if<midi::NoteOn>(&kind); on && on->velocity > 0 && touch->on.load()) {
          on->velocity = touch->apply(on->velocity);
        }
        const TimedEvent e{static_cast<std::uint64_t>(std::max<std::int64_t>(due, 0)),
                           static_cast<std::uint8_t>(song[a].channel | kFromSong), kind};
        if (events->send(e) == Sent::Closed) break;
      }
      ++a;
    }
    c->done = true;
  }).detach();
  return t;
}

double Transport::position() const noexcept {
  const Cells& c = *cells_;
  const double rate = c.clock->rate;
  if (const std::uint64_t s = c.stopped_at.load(); s != kNone) return static_cast<double>(s) / rate;
  if (const std::uint64_t b = c.seek_to.load(); b != kNone) return static_cast<double>(b) / rate;
  const auto p = static_cast<std::int64_t>(c.clock->position());
  const std::int64_t since = std::max(p - c.start.load(), static_cast<std::int64_t>(c.seeked.load()));
  return std::min(c.length, std::max(0.0, static_cast<double>(since) / rate));
}

void Transport::seek(double seconds) noexcept {
  const double s = tessaline_core::util::nan_min(tessaline_core::util::nan_max(seconds, 0.0), cells_->length);
  cells_->seek_to = sat_cast<std::uint64_t>(s * cells_->clock->rate);
}

void Transport::stop() noexcept {
  std::uint64_t none = kNone;
  cells_->stopped_at.compare_exchange_strong(none, round_cast<std::uint64_t>(position() * cells_->clock->rate));
  cells_->stop = true;
}

}  // namespace tessaline::player
