#pragma once
// Answers "/tl/picture_color": a picture's note colour for a song video's backdrop. Reading and
// shrinking a picture can take long, so the listening thread only queues the request; at most two
// "picture colour" threads answer, behind a bounded queue, so a flood costs neither memory nor threads.
//
// A worker can still be held inside a system call (a read from a hung network or FUSE file
// system), so the threads are let go, not joined: they own what they use, and dropping the
// answerer waits for them at most kStopWait.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "tessaline/osc/requests.hpp"

namespace tessaline::osc {

// A picture's note colour (red, green, blue) or the message why there is none; called on both
// threads at once. The program passes the video module's; without one, requests are ignored.
using PictureReader =
    std::function<std::expected<std::array<std::uint8_t, 3>, std::string>(const std::filesystem::path&)>;

class PictureColours {
 public:
  static constexpr std::size_t kQueued = 16;
  static constexpr std::chrono::milliseconds kStopWait{500};

  explicit PictureColours(PictureReader read);
  // Stops the threads after the requests they are answering, waiting at most kStopWait for
  // them; queued requests get no answer.
  ~PictureColours();
  PictureColours(const PictureColours&) = delete;
  PictureColours& operator=(const PictureColours&) = delete;

  // Listening thread. False when the queue is full or there is no reader (the request is dropped).
  bool ask(std::string path, ReturnAddress to);

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace tessaline::osc
