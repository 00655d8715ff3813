/*
 * Runs one video job on a thread of its own and turns its end into news for an OSC address.
 * Starting hands the job, the maker and a channel's sending end to the thread; the owner then
 * polls until an outcome comes, or stops the run and waits for it. The finished flag is touched by
 * the owning side alone and keeps the destructor from reporting a run whose outcome was already
 * taken.
 */
#include "tessaline/video_module/running.hpp"

#include <pthread.h>

#include <array>
#include <system_error>
#include <variant>

#include "platform/thread_priority.hpp"
#include "tessaline/osc/requests.hpp"
#include "tessaline/text/path_text.hpp"
#include "tessaline/video_module/loader.hpp"

namespace tessaline::video_module {
namespace {

namespace util = tessaline_core::util;

void run_video(video_ask::Job job, Maker maker, std::shared_ptr<video_ask::Progress> progress,
               util::Sender<Outcome> result) {
  ::pthread_setname_np(::pthread_self(), "video");
  platform::lower_to_background();
  Outcome outcome;
  // An exception that left a thread's function would end the whole program, so it becomes a failed
  // outcome.
  try {
    outcome = maker(std::move(job), *progress);
  } catch (...) {
    outcome = std::unexpected(std::string(kWorkStopped));
  }
  result.send(std::move(outcome));
}

}  // namespace

std::expected<Maker, std::string> module_maker() {
  const auto opened = table();
  if (!opened) return std::unexpected(opened.error());
  return Maker((*opened)->make);
}

void reply(const std::optional<Address>& to, std::string_view state, std::int32_t number, std::string_view text) {
  if (!to) return;
  const std::array<osc::Arg, 3> args{osc::Arg(std::string(state)), osc::Arg(number), osc::Arg(std::string(text))};
  osc::reply(to, "/tl/video", args);
}

// A cancelled run is told from a failed one by its message text, so a maker has to return exactly
// kCancelled to be reported as cancelled.
void reply_outcome(const std::optional<Address>& to, const Outcome& outcome) {
  if (outcome) return reply(to, "done", 100, tessaline::text::path_text(outcome->path));
  if (outcome.error() == video_ask::kCancelled) return reply(to, "cancelled", 0, "");
  reply(to, "failed", 0, outcome.error());
}

std::expected<std::unique_ptr<Running>, std::string> Running::start(video_ask::Job job, std::optional<Address> reply,
                                                                    Maker maker, Instant now) {
  std::unique_ptr<Running> r(new Running());
  r->reply_to = reply;
  r->started = now;
  r->last_report = now;
  auto [sender, receiver] = util::channel<Outcome>();
  r->result_.emplace(std::move(receiver));
  try {
    r->thread_ = std::thread(run_video, std::move(job), std::move(maker), r->progress_, std::move(sender));
  } catch (const std::system_error& e) {
    r->finished_ = true;  // nothing ran: no news beyond the caller's "failed"
    return std::unexpected(e.code().message());
  }
  return r;
}

void Running::join() {
  // Joining a thread twice throws; the check lets a run that was polled to its end be stopped as
  // well.
  if (thread_.joinable()) thread_.join();
  finished_ = true;
}

std::optional<Outcome> Running::poll() {
  if (finished_ || !result_) return std::nullopt;
  auto got = result_->try_recv();
  if (std::holds_alternative<util::ChannelEmpty>(got)) return std::nullopt;
  join();
  if (auto* o = std::get_if<Outcome>(&got)) return std::move(*o);
  // Neither empty nor an outcome: the sending end went away without sending.
  return Outcome(std::unexpected(std::string(kWorkStopped)));
}

Outcome Running::stop() {
  cancel();
  join();
  if (result_) {
    // The outcome may have come just before: a video saved after its encoder finished is kept.
    auto got = result_->try_recv();
    // The thread has ended by now, so one look is enough to find whatever it sent.
    if (auto* o = std::get_if<Outcome>(&got)) return std::move(*o);
  }
  return Outcome(std::unexpected(std::string(video_ask::kCancelled)));
}

Running::~Running() {
  if (finished_) return;
  reply_outcome(reply_to, stop());
}

}  // namespace tessaline::video_module
