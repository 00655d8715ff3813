#include "tessaline/player/transport.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <thread>

#include "platform/thread_priority.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline/player/player.hpp"

namespace tessaline::player {

namespace midi = tessaline_core::midi;
using tessaline_core::util::round_cast;
using tessaline_core::util::sat_cast;

namespace {

// How long the thread sleeps at most when nothing wakes it: how soon it sees the end of the song.
constexpr auto kLongestPause = std::chrono::milliseconds(50);
// After a seek's panic, the sound thread renders this many frames (two of its largest blocks)
// before the events handed over ahead of the old place are surely in its schedule, where a
// second panic clears them; a sound thread that renders nothing is waited for this long at most.
constexpr std::uint64_t kTakenAfter = 2048;
constexpr auto kTakenWithin = std::chrono::milliseconds(250);

}  // namespace

// The song's thread: feeds events ahead, and carries out seeks.
struct Transport::Feeder {
  std::shared_ptr<Cells> c;
  std::shared_ptr<EventChannel> events;
  std::shared_ptr<CommandChannel> commands;
  std::shared_ptr<Stats> stats;
  std::shared_ptr<TouchMap> touch;
  std::uint64_t lead = 0;
  std::vector<midi::Event> song;
  FeedAhead ahead;

  std::int64_t frame_of(double seconds) const { return round_cast<std::int64_t>(seconds * c->clock->rate); }

  // Sleeps `most` at most, or until a seek or a stop comes after `seen`.
  void pause(std::uint32_t seen, std::chrono::nanoseconds most) const { c->wake.wait(seen, most); }

  // Silences what sounds, then drops the events handed over ahead once the sound thread holds them.
  void drop_handed_over() const {
    (void)commands->send(Panic{});
    const std::uint64_t from = stats->rendered.load(std::memory_order_acquire);
    const auto until = std::chrono::steady_clock::now() + kTakenWithin;
    while (stats->rendered.load(std::memory_order_acquire) < from + kTakenAfter &&
           std::chrono::steady_clock::now() < until && !c->stop.load(std::memory_order_acquire)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    (void)commands->send(Panic{});
  }

  // Jumps to frame `b` of the song: goes on from its first event there, with the pedals as they
  // stand at that point.
  void seek(AheadFeed& feed, std::uint64_t b) const {
    drop_handed_over();
    const auto now = static_cast<std::int64_t>(c->clock->position() + lead);
    c->start = now - static_cast<std::int64_t>(b);
    c->seeked = b;
    const auto a = static_cast<std::size_t>(std::partition_point(song.begin(), song.end(), [&](const midi::Event& e) {
                                              return frame_of(e.time) < static_cast<std::int64_t>(b);
                                            }) - song.begin());
    feed.restart(a, c->start.load());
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

  // Hands event `i` over, shaped by the touch map, unless the song is muted. False when the
  // sound thread is gone.
  bool hand_over(const AheadFeed& feed, std::size_t i) const {
    if (!c->audible.load()) return true;
    midi::EventKind kind = song[i].kind;
    if (auto* on = std::get_if<midi::NoteOn>(&kind); on && on->velocity > 0 && touch->on.load()) {
      on->velocity = touch->apply(on->velocity);
    }
    return events->send({feed.frame(i), static_cast<std::uint8_t>(song[i].channel | kFromSong), kind}) != Sent::Closed;
  }

  void run() const {
    platform::raise_to_high();
    AheadFeed feed(song, c->clock->rate, lead, ahead);
    feed.restart(0, c->start.load());
    while (!c->stop.load(std::memory_order_acquire)) {
      // Read before looking, so that a seek or stop in between is not slept through.
      const std::uint32_t seen = c->wake.value();
      if (const std::uint64_t b = c->seek_to.load(std::memory_order_acquire); b != kNone) {
        seek(feed, b);
        continue;
      }
      const std::uint64_t position = c->clock->position();
      const std::uint64_t rendered = stats->rendered.load(std::memory_order_acquire);
      if (feed.finished()) {
        const std::int64_t end = c->start.load() + frame_of(c->length);
        const auto p = static_cast<std::int64_t>(position);
        if (p >= end) c->done = true;
        const double left = p < end ? static_cast<double>(end - p) / c->clock->rate : 0.0;
        pause(seen, std::clamp(std::chrono::nanoseconds(sat_cast<std::int64_t>(left * 1e9)),
                               std::chrono::nanoseconds(std::chrono::milliseconds(1)),
                               std::chrono::nanoseconds(kLongestPause)));
        continue;
      }
      if (feed.may_go(position, rendered)) {
        if (!hand_over(feed, feed.next())) break;
        feed.went();
        continue;
      }
      pause(seen, feed.pause(position, rendered, kLongestPause));
    }
    c->done = true;
  }
};

Transport Transport::play(const Player& player, std::vector<midi::Event> song, double length, FeedAhead ahead) {
  return play(player.events(), player.commands(), player.clock(), player.stats(), player.touch(), player.lead(),
              std::move(song), length, ahead);
}

Transport Transport::play(std::shared_ptr<EventChannel> events, std::shared_ptr<CommandChannel> commands,
                          std::shared_ptr<PlayClock> clock, std::shared_ptr<Stats> stats,
                          std::shared_ptr<TouchMap> touch, std::uint64_t lead, std::vector<midi::Event> song,
                          double length, FeedAhead ahead) {
  Transport t;
  t.cells_ = std::make_shared<Cells>();
  t.cells_->clock = clock;
  t.cells_->length = std::isfinite(length) && length > 0 ? length : 0.0;
  t.cells_->start = static_cast<std::int64_t>(clock->position() + lead);
  Feeder f{t.cells_, std::move(events), std::move(commands), std::move(stats), std::move(touch), lead, std::move(song),
           ahead};
  std::thread([f = std::move(f)] { f.run(); }).detach();
  return t;
}

Transport Transport::held(std::shared_ptr<PlayClock> clock, double length) {
  Transport t;
  t.cells_ = std::make_shared<Cells>();
  t.cells_->length = std::isfinite(length) && length > 0 ? length : 0.0;
  t.cells_->start = static_cast<std::int64_t>(clock->position());
  t.cells_->clock = std::move(clock);
  t.cells_->stopped_at = 0;
  t.cells_->stop = true;
  t.cells_->done = true;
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
  cells_->wake.bump();
}

void Transport::stop() noexcept {
  std::uint64_t none = kNone;
  cells_->stopped_at.compare_exchange_strong(none, round_cast<std::uint64_t>(position() * cells_->clock->rate));
  cells_->stop = true;
  cells_->wake.bump();
}

}  // namespace tessaline::player
