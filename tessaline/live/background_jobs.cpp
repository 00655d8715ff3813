/*
 * Keeps the results of work on other threads until the window's thread takes them. The methods
 * that take results poll their channels and return at once, while stop_and_wait and
 * wait_for_results block. A poll has three outcomes: an empty channel keeps its receiver for the
 * next call, a value is handed on, and a sender gone without a value ends the job with nothing to
 * show.
 */
#include "tessaline/live/background_jobs.hpp"

#include <variant>

namespace tessaline::live {

namespace util = tessaline_core::util;

void BackgroundJobs::stop_and_wait() {
  // A part rendered for the companion ends at once, its part file removed, answered "cancelled".
  part_render_stop_->store(true);
  // Clearing the list waits for the threads, so the stop must be set before it, or a part render
  // would first run to its end.
  threads_.clear();
}

bool BackgroundJobs::threads_ended() const {
  return std::ranges::all_of(threads_, [](const Worker& w) { return w.done(); });
}

void BackgroundJobs::add_write(util::Receiver<Written> result) { writes_.push_back(std::move(result)); }

// The last is by order of adding, not of finishing. With writers A, B and C waiting and A and C
// done, C's result is returned, A's is dropped even if it is an error, and B stays.
std::optional<BackgroundJobs::Written> BackgroundJobs::take_written() {
  std::optional<Written> last;
  std::vector<util::Receiver<Written>> waiting;
  for (auto& job : writes_) {
    auto got = job.try_recv();
    if (std::holds_alternative<util::ChannelEmpty>(got)) {
      waiting.push_back(std::move(job));
    } else if (auto* r = std::get_if<Written>(&got)) {
      last = std::move(*r);
    }
  }
  writes_ = std::move(waiting);
  return last;
}

const Rendering& BackgroundJobs::begin_render(util::Receiver<Rendering::Result> result) {
  return rendering_.emplace(std::move(result));
}

void BackgroundJobs::stop_render() {
  if (rendering_) rendering_->stop->store(true);
}

std::optional<RenderEnd> BackgroundJobs::take_render_end() {
  if (!rendering_) return std::nullopt;
  auto got = rendering_->result.try_recv();
  if (std::holds_alternative<util::ChannelEmpty>(got)) return std::nullopt;
  // This sets the stop flag through ~Rendering, which changes nothing for the result: it is
  // already in `got`.
  rendering_.reset();
  RenderEnd end;
  if (auto* result = std::get_if<Rendering::Result>(&got)) end.result = std::move(*result);
  return end;
}

std::optional<std::uint32_t> BackgroundJobs::render_per_mille() const {
  if (!rendering_) return std::nullopt;
  return rendering_->progress->load(std::memory_order_relaxed);
}

void BackgroundJobs::wait_for_results(bool stop_render) {
  auto jobs = std::move(writes_);
  writes_.clear();
  for (auto& job : jobs) job.recv();
  if (rendering_) {
    // A stopped render removes its part file and writes nothing.
    if (stop_render) rendering_->stop->store(true);
    rendering_->result.recv();
  }
}

void BackgroundJobs::start_part_render(osc::RenderAsk ask, RenderSound sound) {
  // Set before the thread starts, so that part_rendering() is true as soon as this returns.
  part_render_busy_->store(true);
  start(render_part_in_background, std::move(ask), std::move(sound), part_render_busy_,
        std::shared_ptr<const std::atomic<bool>>(part_render_stop_));
}

void BackgroundJobs::add_desktop_call(DesktopLater call) { desktop_later_.push_back(std::move(call)); }

std::optional<std::string> BackgroundJobs::take_desktop_failure() {
  std::optional<std::string> said;
  std::vector<DesktopLater> waiting;
  for (auto& pending : desktop_later_) {
    auto got = pending.answer.try_recv();
    if (std::holds_alternative<util::ChannelEmpty>(got)) {
      waiting.push_back(std::move(pending));
    } else if (auto* text = std::get_if<std::string>(&got)) {
      said = pending.say ? pending.say(*text) : std::move(*text);
    }
  }
  desktop_later_ = std::move(waiting);
  return said;
}

}  // namespace tessaline::live
