#pragma once
// A song video being made: a thread named "video", below the program's other threads, runs the
// video module's making over a job and sends back its one outcome, while the application reads
// its progress, may ask it to stop and sends the news. The application's thread owns it; the
// video thread shares only the progress record and the outcome's channel.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/udp.hpp"
#include "tessaline-core/util/channel.hpp"
#include "tessaline/video_ask/job.hpp"

namespace tessaline::video_module {

using Address = platform::net::Address;
using Outcome = std::expected<video_ask::Made, std::string>;
// The making itself, on the video thread: the module's, or a test's.
using Maker = std::function<Outcome(video_ask::Job, video_ask::Progress&)>;

// The video module's making, or why the module cannot be opened.
std::expected<Maker, std::string> module_maker();

// The news of a video: one "/tl/video" message (state, number, text) to `to` from a socket of
// its own. Nothing without an address; a failed send is lost.
void reply(const std::optional<Address>& to, std::string_view state, std::int32_t number, std::string_view text);

// The outcome's news: "done" with 100 and the video's path, "cancelled" with 0 for the cancel
// message, else "failed" with 0 and the message.
void reply_outcome(const std::optional<Address>& to, const Outcome& outcome);

// The message of a thread that ended without an outcome.
inline constexpr std::string_view kWorkStopped = "The video couldn't be made: its work stopped.";

class Running {
 public:
  using Instant = std::chrono::steady_clock::time_point;

  // Starts the video thread over `job`; the error is the system's reason when no thread could be
  // started. `now` is the start on the application's clock.
  static std::expected<std::unique_ptr<Running>, std::string> start(video_ask::Job job, std::optional<Address> reply,
                                                                    Maker maker, Instant now);
  // Unfinished: asks the run to stop, waits for its thread, then sends the news of the outcome
  // that came ("cancelled" when none did). Finished: nothing.
  ~Running();
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  // The outcome once it has come, polled without waiting: then the thread is joined and the run
  // finished. A thread gone without one gives kWorkStopped.
  std::optional<Outcome> poll();
  // Asks the run to stop, waits for its thread and takes the outcome that came, the cancel
  // message when none did; the run is finished.
  Outcome stop();
  void cancel() { progress_->cancel.store(true, std::memory_order_relaxed); }
  const video_ask::Progress& progress() const { return *progress_; }
  bool finished() const { return finished_; }

  std::optional<Address> reply_to;
  Instant started;
  Instant last_report;

 private:
  Running() = default;
  void join();

  std::shared_ptr<video_ask::Progress> progress_ = std::make_shared<video_ask::Progress>();
  std::optional<tessaline_core::util::Receiver<Outcome>> result_;
  std::thread thread_;
  bool finished_ = false;
};

}  // namespace tessaline::video_module
