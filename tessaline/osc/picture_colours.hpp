#pragma once
// Answers "/tl/picture_color": a picture's note colour for a song video's backdrop. Reading and
// shrinking a picture can take long, so the listening thread only queues the request; at most two
// "picture colour" threads answer, behind a bounded queue, so a flood costs neither memory nor threads.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "tessaline/osc/requests.hpp"

namespace tessaline::osc {

class PictureColours {
 public:
  static constexpr std::size_t kQueued = 16;

  PictureColours();
  // Stops the threads after the requests they are answering; queued ones get no answer.
  ~PictureColours();
  PictureColours(const PictureColours&) = delete;
  PictureColours& operator=(const PictureColours&) = delete;

  // Listening thread. False when the queue is full (the request is dropped).
  bool ask(std::string path, ReturnAddress to);

 private:
  struct Ask {
    std::string path;
    ReturnAddress to;
  };
  void work();

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Ask> queue_;
  bool stop_ = false;
  std::thread threads_[2];
};

}  // namespace tessaline::osc
