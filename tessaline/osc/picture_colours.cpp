#include "tessaline/osc/picture_colours.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <filesystem>

#include "tessaline/osc/message.hpp"

namespace tessaline::osc {

PictureColours::PictureColours(PictureReader read) : read_(std::move(read)) {
  for (auto& t : threads_) {
    t = std::thread([this] {
      ::pthread_setname_np(::pthread_self(), "picture colour");
      work();
    });
  }
}

PictureColours::~PictureColours() {
  {
    std::lock_guard g(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
}

bool PictureColours::ask(std::string path, ReturnAddress to) {
  if (!read_) return false;
  {
    std::lock_guard g(lock_);
    if (queue_.size() >= kQueued) return false;
    queue_.push_back({std::move(path), std::move(to)});
  }
  wake_.notify_one();
  return true;
}

void PictureColours::work() {
  for (;;) {
    Ask a;
    {
      std::unique_lock g(lock_);
      wake_.wait(g, [this] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      a = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      const auto colour = read_(std::filesystem::path(a.path));
      if (colour) {
        const Arg args[] = {std::string("color"),
                            fmt::format("#{:02X}{:02X}{:02X}", (*colour)[0], (*colour)[1], (*colour)[2])};
        reply(a.to, "/tl/picture_color", args);
      } else {
        const Arg args[] = {std::string("failed"), colour.error()};
        reply(a.to, "/tl/picture_color", args);
      }
    } catch (...) {
      // A picture that exhausts memory must not end the threads; the asker hears nothing.
    }
  }
}

}  // namespace tessaline::osc
