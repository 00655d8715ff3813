#pragma once
// Answers "/tl/picture_color": a picture's note colour for a song video's backdrop. Reading and
// shrinking a picture can take long, so the listening thread only queues the request; at most two
// "picture colour" threads answer, behind a bounded queue, so a flood costs neither memory nor threads.
//
// A worker can still be held inside a system call (a read from a hung network or FUSE file
// system), so the threads are let go, not joined: they own what they use, and dropping the
// answerer waits for them at most kStopWait.
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "tessaline/osc/requests.hpp"

namespace tessaline::osc {

class PictureColours {
 public:
  static constexpr std::size_t kQueued = 16;
  static constexpr std::chrono::milliseconds kStopWait{500};

  // The colour as "#RRGGBB", or why there is none. Called on a worker thread.
  using Answer = std::function<std::expected<std::string, std::string>(const std::string& path)>;
  // The song video's picture colour.
  static Answer picture_colour();

  explicit PictureColours(Answer answer = picture_colour());
  // Stops the threads after the requests they are answering, waiting at most kStopWait for
  // them; queued requests get no answer.
  ~PictureColours();
  PictureColours(const PictureColours&) = delete;
  PictureColours& operator=(const PictureColours&) = delete;

  // Listening thread. False when the queue is full (the request is dropped).
  bool ask(std::string path, ReturnAddress to);

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace tessaline::osc
