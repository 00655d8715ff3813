/*
 * Renders a list of MIDI events through an engine, block by block, into two growing channels. All
 * the render functions lead to render_blocks and differ in sample type, in whether blocks are
 * timed, in how much is reserved and in who may stop them. It checks length and sample rate first,
 * then for each block hands over the events due, runs the engine, appends the result and decides
 * whether to go on. The package functions pass finished channels on to the rendering finish.
 */
#include "tessaline-core/stream/offline.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <utility>
#include <variant>

#include "tessaline-core/util/number_text.hpp"
#include "tessaline-core/util/numeric.hpp"

namespace tessaline_core::stream {

namespace {
// About 87 s at 48 kHz: the most reserved ahead of what a render is sure to need, so that a stray
// event hours away cannot make a cancellable render claim gigabytes before a single block.
constexpr std::size_t kReserveCap = std::size_t{1} << 22;

// The channels as the render fills them.
template <class Render>
struct Store {
  explicit Store(std::size_t reserve) {
    out.left.reserve(reserve);
    out.right.reserve(reserve);
  }
  void append(std::span<const float> l, std::span<const float> r) {
    out.left.insert(out.left.end(), l.begin(), l.end());
    out.right.insert(out.right.end(), r.begin(), r.end());
  }
  Render take(std::size_t keep, bool at_limit) {
    // The limit keeps resize from padding a render that ended early with zeros.
    keep = std::min(out.left.size(), keep);
    out.left.resize(keep);
    out.right.resize(keep);
    out.at_limit = at_limit;
    // out is a member, so without the move the channels would be copied. The store is not used
    // again afterwards.
    return std::move(out);
  }
  Render out;
};

// How much is reserved before the first block. A render that a watcher may stop takes at most
// kReserveCap. One that runs to its last event takes that much at once, so its channels never
// grow by copying (which would hold them twice; pages are only taken as they are written), and
// at most kReserveCap of the tail: an engine usually falls idle long before a long tail ends.
enum class Reserve : unsigned char { Capped, ToLastEvent };

}  // namespace

std::expected<void, std::string> check_offline_length(double last_event, double tail) {
  const double length = last_event + tail;
  // The finite test is needed because a NaN length would pass the comparison. A length exactly at
  // the limit is accepted.
  if (!(std::isfinite(length) && std::isfinite(last_event)) || length > kOfflineLimitSeconds) {
    return std::unexpected("this performance lasts " + util::num_text(length) +
                           " s with its tail, longer than the " + util::num_text(kOfflineLimitSeconds) +
                           " s (2 hours) an offline render can take: shorten the MIDI file or the tail");
  }
  return {};
}

namespace {

template <class Render>
std::expected<Render, std::string> render_blocks(Engine& engine, std::span<const midi::Event> events,
                                                 double sample_rate, double tail, std::vector<BlockCost>* costs,
                                                 const std::function<bool(double)>& watcher, Reserve reserve) {
  // Events must be sorted by time: the last one sets the length, and the loop below stops at the
  // first that lies beyond the block.
  const double last = events.empty() ? 0.0 : events.back().time;
  const double length = last + tail;
  if (auto ok = check_offline_length(last, tail); !ok) return std::unexpected(ok.error());
  // Written as a negated test so that NaN is refused along with zero and negative rates.
  if (!(sample_rate > 0.0 && std::isfinite(sample_rate))) {
    return std::unexpected("cannot render at a sample rate of " + util::num_text(sample_rate) + " Hz");
  }

  // A last event at 1 s with a tail of 2 s at 48 kHz gives total = 144000 and last_at = 48000.
  const std::size_t total = util::sat_cast<std::size_t>(std::ceil(length * sample_rate));
  const std::size_t last_at = util::sat_cast<std::size_t>(std::ceil(last * sample_rate));

  // Blocks are appended whole and can run past total before take cuts them, hence the extra room.
  const std::size_t whole = total + 1025;
  // With the last event at 600 s and a tail of 2 s at 48 kHz, Capped reserves 4194304 samples and
  // ToLastEvent all 28897025.
  Store<Render> out(reserve == Reserve::Capped ? std::min(whole, kReserveCap)
                                                : std::min(whole, last_at + kReserveCap));
  bool at_limit = false;

  std::array<float, kBlock> left{};
  std::array<float, kBlock> right{};
  std::size_t next = 0;
  std::size_t pos = 0;
  const double block_seconds = static_cast<double>(kBlock) / sample_rate;
  for (;;) {
    std::uint32_t note_ons = 0;
    while (next < events.size()) {
      const auto& ev = events[next];
      const auto at = util::round_cast<std::int64_t>(ev.time * sample_rate);
      const auto block_start = static_cast<std::int64_t>(pos);
      // An event beyond this block stays at next and is looked at again for the following one.
      if (at >= block_start + static_cast<std::int64_t>(kBlock)) break;
      // The offset counts from the start of the block: an event 40 samples in gets 40, and one
      // that is already past gets 0.
      const std::size_t offset = at > block_start ? static_cast<std::size_t>(at - block_start) : 0;
      engine.event_on(offset, ev.channel, ev.kind);
      if (std::holds_alternative<midi::NoteOn>(ev.kind)) ++note_ons;
      ++next;
    }

    // Only process is timed, not the handing over of events. A load of 1 means the block took as
    // long to compute as it lasts in playback; 0.25 means a quarter of that.
    if (costs) {
      const auto t0 = std::chrono::steady_clock::now();
      engine.process(left, right);
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
      costs->push_back(BlockCost{
          .load = static_cast<float>(took.count() / block_seconds),
          .note_ons = static_cast<std::uint16_t>(std::min<std::uint32_t>(note_ons, 65535)),
          .voices = static_cast<std::uint16_t>(std::min<std::size_t>(engine.active_voices(), 65535)),
      });
    } else {
      engine.process(left, right);
    }

    out.append(left, right);

    pos += kBlock;
    // The natural end, tested before the watcher and the limit, so a render that finishes here
    // leaves at_limit false and makes no last watcher call. Without events it still renders one
    // block.
    if (next == events.size() && pos > last_at && engine.idle()) break;
    // Progress is measured to the last event, not to the end of the tail, so it stays at 1 while
    // the tail rings out. The maximum avoids dividing by zero when last_at is 0.
    const double progress =
        std::min(static_cast<double>(pos) / static_cast<double>(std::max<std::size_t>(last_at, 1)), 1.0);
    const bool go_on = watcher(progress);
    // The limit comes before the watcher's answer, so a stop asked for on this block still reports
    // at_limit. With a tail of zero or more, every event has been handed over by now.
    if (!(pos < total + 1)) {
      at_limit = true;
      break;
    }
    // A stopped render returns what it has as a success with at_limit false, just like a finished
    // one; only the caller's watcher knows the difference.
    if (!go_on) break;
  }
  return out.take(total + 1, at_limit);
}

}  // namespace

std::expected<OfflineRender, std::string> render_offline_watched(Engine& engine, std::span<const midi::Event> events,
                                                                 double sample_rate, double tail,
                                                                 std::vector<BlockCost>* costs,
                                                                 const std::function<bool(double)>& watcher) {
  return render_blocks<OfflineRender>(engine, events, sample_rate, tail, costs, watcher, Reserve::Capped);
}

std::expected<OfflineRenderF32, std::string> render_offline_watched_f32(Engine& engine,
                                                                         std::span<const midi::Event> events,
                                                                         double sample_rate, double tail,
                                                                         const std::function<bool(double)>& watcher) {
  // Reserves up to the last event although the watcher may stop it, and the null costs turn timing
  // off.
  return render_blocks<OfflineRenderF32>(engine, events, sample_rate, tail, nullptr, watcher, Reserve::ToLastEvent);
}

std::expected<OfflineRenderF32, std::string> render_offline_timed_f32(Engine& engine,
                                                                       std::span<const midi::Event> events,
                                                                       double sample_rate, double tail,
                                                                       std::vector<BlockCost>* costs) {
  return render_blocks<OfflineRenderF32>(engine, events, sample_rate, tail, costs, [](double) { return true; },
                                         Reserve::ToLastEvent);
}

std::expected<OfflineRender, std::string> render_offline_timed(Engine& engine, std::span<const midi::Event> events,
                                                               double sample_rate, double tail,
                                                               std::vector<BlockCost>* costs) {
  // Goes through the watched form, so it reserves at most kReserveCap, unlike the 32-bit timed
  // render.
  return render_offline_watched(engine, events, sample_rate, tail, costs, [](double) { return true; });
}

render::Rendered package(std::vector<double> left, std::vector<double> right, double min_seconds, std::size_t notes,
                         std::uint32_t rate) {
  // Read before the call, because moving left away could empty it before its size is taken.
  const std::size_t length = left.size();
  return render::finish(std::move(left), std::move(right), 1.0, min_seconds, length, notes, 0, rate);
}

render::Rendered package_f32(std::vector<float> left, std::vector<float> right, double min_seconds, std::size_t notes,
                             std::uint32_t rate) {
  return render::finish_in_place(std::move(left), std::move(right), min_seconds, notes, 0, rate);
}

}  // namespace tessaline_core::stream
