#pragma once
// The application's song videos: the one asked for on the command line until the first tick
// opens it, the video being made (at most one), the window's box set aside while it is made, and
// the last saved video. The window's thread; the video itself is made on its own thread, which
// shares only its progress and its outcome.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tessaline/video_ask/choices.hpp"
#include "tessaline/video_ask/request.hpp"
#include "tessaline/video_ask/video_box.hpp"
#include "tessaline/video_module/running.hpp"

namespace tessaline::live {

// The time left of a video as its news and the box say it: "{}:{:02} left" from the encoder's
// estimate, or while it has none and at least 20 thousandths are done, from the time so far;
// empty before that.
std::string video_time_left(std::uint32_t per_mille, std::uint32_t seconds_left, double elapsed_seconds);

class Videos {
 public:
  using Instant = std::chrono::steady_clock::time_point;

  // How far the video being made is, read once a tick.
  struct Followed {
    std::uint32_t percent = 0;
    std::string left;  // video_time_left's
    std::optional<video_module::Outcome> outcome;  // once it came: the run is then finished
  };

  // The video asked for on the command line, kept for the first tick.
  void ask_at_start(std::optional<video_ask::Request> request) { asked_at_start_ = std::move(request); }
  // The video asked for on the command line, once: later calls give none.
  std::optional<video_ask::Request> take_asked_at_start();

  bool making() const { return running_ != nullptr; }
  // The video being made is the companion program's: its news go back to it, not to a box.
  bool making_for_companion() const { return running_ && running_->reply_to; }
  // The thousandths of the video being made that are done; 0 when none is made.
  std::uint32_t per_mille() const;
  // The video being made was asked to stop.
  bool cancel_asked() const;
  // Asks the video being made to stop; nothing when none is.
  void cancel();

  // `run` becomes the video being made; the one before must have been ended.
  void begin(std::unique_ptr<video_module::Running> run) { running_ = std::move(run); }
  // The video being made asked to stop and waited for: the outcome that came, the cancel message
  // when none did; none when no video is made. The finished run stays until end().
  std::optional<video_module::Outcome> stop();
  // Once a tick while a video is made: how far it is at `now`, its progress sent to the
  // companion at most once a second, and its outcome when it came. None when no video is made.
  std::optional<Followed> follow(Instant now);
  // A run's end: the outcome's news to the companion that asked for it and the run dropped; a
  // saved video becomes the last saved, told by `message`. Unless the run was the companion's,
  // the box set aside goes too. True when it was the companion's.
  bool end(const video_module::Outcome& outcome, std::string message);

  // The window's box of the video being made, set aside while it is closed.
  void park(std::shared_ptr<video_ask::VideoBox> box) { parked_box_ = std::move(box); }
  // The box set aside, taken back (none when none is).
  std::shared_ptr<video_ask::VideoBox> unpark() { return std::move(parked_box_); }
  bool has_parked_box() const { return parked_box_ != nullptr; }

  // The last saved video and the status text that told of it.
  const std::optional<video_ask::Saved>& saved() const { return saved_; }

 private:
  std::optional<video_ask::Request> asked_at_start_;
  std::unique_ptr<video_module::Running> running_;
  std::shared_ptr<video_ask::VideoBox> parked_box_;
  std::optional<video_ask::Saved> saved_;
};

}  // namespace tessaline::live
