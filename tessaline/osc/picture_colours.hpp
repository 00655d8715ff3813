#pragma once
// Answers "/tl/picture_color": a picture's note colour for a song video's backdrop. Reading and
// shrinking a picture can take long, so the listening thread only queues the request; at most two
// "picture colour" threads answer, behind a bounded queue, so a flood costs neither memory nor threads.
#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "tessaline/osc/requests.hpp"

namespace tessaline::osc {

// A picture's note colour (red, green, blue) or the message why there is none; called on both
// threads at once. The program passes the video module's; without one, requests are ignored.
using PictureReader =
    std::function<std::expected<std::array<std::uint8_t, 3>, std::string>(const std::filesystem::path&)>;

class PictureColours {
 public:
  static constexpr std::size_t kQueued = 16;

  explicit PictureColours(PictureReader read);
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

  const PictureReader read_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Ask> queue_;
  bool stop_ = false;
  std::thread threads_[2];
};

}  // namespace tessaline::osc
