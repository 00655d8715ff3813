/*
 * Turns the running video's shared counters into percent, time left and news, and takes the run
 * down when it is over. The counters are relaxed atomics, so two read together may come from
 * slightly different moments. follow() and stop() only hand out an outcome; end() must follow,
 * since it reports the outcome, resets the run and keeps the saved video.
 */
#include "tessaline/live/videos_state.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "tessaline-core/util/numeric.hpp"

namespace tessaline::live {

using tessaline_core::util::sat_cast;

std::string video_time_left(std::uint32_t per_mille, std::uint32_t seconds_left, double elapsed_seconds) {
  std::uint64_t s = seconds_left;
  if (seconds_left == std::numeric_limits<std::uint32_t>::max()) {
    // Also keeps the division below from meeting zero. With 250 thousandths done after 30 s, 30 *
    // 750 / 250 gives 90, so "1:30 left".
    if (per_mille < 20) return {};
    const double estimate = std::ceil(std::max(elapsed_seconds, 0.0) * (1000.0 - per_mille) / per_mille);
    s = std::min<std::uint64_t>(sat_cast<std::uint64_t>(estimate), std::numeric_limits<std::uint32_t>::max());
  }
  return fmt::format("{}:{:02} left", s / 60, s % 60);
}

std::optional<video_ask::Request> Videos::take_asked_at_start() {
  auto asked = std::move(asked_at_start_);
  // A moved-from optional still holds a value, so without the reset a second call would give a
  // hollow request.
  asked_at_start_.reset();
  return asked;
}

std::uint32_t Videos::per_mille() const {
  return running_ ? running_->progress().per_mille.load(std::memory_order_relaxed) : 0u;
}

bool Videos::cancel_asked() const { return running_ && running_->progress().cancel.load(std::memory_order_relaxed); }

void Videos::cancel() {
  if (running_) running_->cancel();
}

std::optional<video_module::Outcome> Videos::stop() {
  if (!running_) return std::nullopt;
  return running_->stop();
}

std::optional<Videos::Followed> Videos::follow(Instant now) {
  if (!running_) return std::nullopt;
  video_module::Running& run = *running_;
  const std::uint32_t p = run.progress().per_mille.load(std::memory_order_relaxed);
  const std::uint32_t s = run.progress().seconds_left.load(std::memory_order_relaxed);
  Followed f{p / 10, video_time_left(p, s, std::chrono::duration<double>(now - run.started).count()), std::nullopt};
  if (now >= run.last_report && now - run.last_report >= std::chrono::seconds(1)) {
    run.last_report = now;
    video_module::reply(run.reply_to, "progress", static_cast<std::int32_t>(p / 10), f.left);
  }
  // Polled after the progress is sent, so the last progress news goes out before the outcome's.
  f.outcome = run.poll();
  return f;
}

bool Videos::end(const video_module::Outcome& outcome, std::string message) {
  // Read before the reset, after which it would be false.
  const bool companion = making_for_companion();
  if (running_) video_module::reply_outcome(running_->reply_to, outcome);
  running_.reset();
  if (outcome) saved_ = video_ask::Saved{outcome->path, std::move(message)};
  if (!companion) parked_box_.reset();
  return companion;
}

}  // namespace tessaline::live
