/*
 * Decides when each event of a timeline may be handed over, by its frame and by how many are still
 * unrendered. The constructor precomputes offsets and note-on counts, and restart() places time 0
 * on the clock. A caller then asks may_go(), reports each handover with went(), and sleeps for
 * pause() when refused.
 */
#include "tessaline/player/feed_ahead.hpp"

#include <algorithm>
#include <variant>

#include "tessaline-core/util/numeric.hpp"

namespace tessaline::player {

using tessaline_core::util::round_cast;
using tessaline_core::util::sat_add;
using tessaline_core::util::sat_cast;

AheadFeed::AheadFeed(std::span<const tessaline_core::midi::Event> events, double rate, std::uint64_t lead,
                     FeedAhead ahead)
    : lead_(lead), horizon_(sat_cast<std::uint64_t>(ahead.seconds * rate)), rate_(rate), ahead_(ahead) {
  offsets_.reserve(events.size());
  ons_before_.reserve(events.size() + 1);
  std::size_t ons = 0;
  for (const auto& e : events) {
    offsets_.push_back(round_cast<std::uint64_t>(e.time * rate));
    ons_before_.push_back(ons);
    if (std::holds_alternative<tessaline_core::midi::NoteOn>(e.kind)) ++ons;
  }
  ons_before_.push_back(ons);
}

void AheadFeed::restart(std::size_t next, std::int64_t zero) noexcept {
  next_ = unrendered_ = std::min(next, offsets_.size());
  zero_ = zero;
}

std::uint64_t AheadFeed::frame(std::size_t i) const noexcept {
  if (zero_ >= 0) return sat_add(static_cast<std::uint64_t>(zero_), offsets_[i]);
  // Negating as unsigned holds even for the smallest int64. With zero_ at -300, offset 500 gives
  // frame 200 and offset 100 gives 0.
  const std::uint64_t before = 0 - static_cast<std::uint64_t>(zero_);  // frames before the clock's start
  return offsets_[i] > before ? offsets_[i] - before : 0;
}

bool AheadFeed::room() const noexcept {
  // The two counts differ only when next_ is a note-on. Reading next_ + 1 needs an event left, so
  // both callers check finished() first.
  const bool note = ons_before_[next_ + 1] > ons_before_[next_];
  return next_ - unrendered_ < ahead_.events && (!note || ons_before_[next_] - ons_before_[unrendered_] < ahead_.notes);
}

bool AheadFeed::may_go(std::uint64_t position, std::uint64_t rendered) noexcept {
  if (finished()) return false;
  while (unrendered_ < next_ && frame(unrendered_) < rendered) ++unrendered_;
  return room() && frame(next_) <= sat_add(sat_add(position, lead_), horizon_);
}

std::chrono::nanoseconds AheadFeed::pause(std::uint64_t position, std::uint64_t rendered,
                                          std::chrono::nanoseconds most) const noexcept {
  if (finished()) return most;
  // The next event waits for the horizon to reach it, for the oldest one handed over to be
  // rendered (at least), or both; the clock and the rendering both move at the rate.
  const std::uint64_t reach = sat_add(sat_add(position, lead_), horizon_);
  std::uint64_t frames = frame(next_) > reach ? frame(next_) - reach : 0;
  if (!room()) {
    const std::uint64_t f = frame(unrendered_);
    // An event at frame f is rendered once `rendered` exceeds f, hence the + 1: f = 1000 with 1000
    // rendered still waits one frame.
    frames = std::max(frames, f >= rendered ? f - rendered + 1 : 1);
  }
  const double ns = static_cast<double>(frames) / rate_ * 1e9;
  // The 1 ms floor keeps a caller from spinning; clamp needs `most` to be no shorter.
  return std::clamp(std::chrono::nanoseconds(sat_cast<std::int64_t>(ns)), std::chrono::nanoseconds(1000000), most);
}

}  // namespace tessaline::player
