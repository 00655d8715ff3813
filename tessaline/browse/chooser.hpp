#pragma once
// A chooser open on a thread of its own: the window's thread looks at it once a frame and never
// waits. Dropping it (the window closes) ends the dialog's program and waits for the thread, so
// that no joinable thread is left behind.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>

#include "platform/spawn.hpp"
#include "tessaline-core/util/channel.hpp"

namespace tessaline::browse {

// What a chooser ends with: the choice, nothing when the user cancelled, or the message saying
// why it could not be shown.
template <class T>
using Answer = std::expected<std::optional<T>, std::string>;

template <class T>
class Chooser {
 public:
  using Receiver = tessaline_core::util::Receiver<Answer<T>>;
  explicit Chooser(Receiver answer, std::shared_ptr<platform::Child> child = {}, std::thread thread = {})
      : answer_(std::move(answer)), child_(std::move(child)), thread_(std::move(thread)) {}
  Chooser(Chooser&&) noexcept = default;
  Chooser& operator=(Chooser&& other) noexcept {
    if (this != &other) {
      close();
      // The receiver moves but is not assigned.
      answer_.reset();
      if (other.answer_) answer_.emplace(std::move(*other.answer_));
      other.answer_.reset();
      child_ = std::move(other.child_);
      thread_ = std::move(other.thread_);
    }
    return *this;
  }
  ~Chooser() { close(); }

  // Nothing while the dialog is open; then its answer. A thread gone without one answers with
  // that message.
  std::optional<Answer<T>> poll() {
    if (!answer_) return Answer<T>(std::unexpected("The chooser was closed."));
    auto got = answer_->try_recv();
    if (std::holds_alternative<tessaline_core::util::ChannelEmpty>(got)) return std::nullopt;
    if (auto* a = std::get_if<Answer<T>>(&got)) return std::move(*a);
    return Answer<T>(std::unexpected("The chooser ended without an answer."));
  }

  // Ends the dialog's program and waits for its thread.
  void close() {
    if (child_) child_->stop();
    if (thread_.joinable()) thread_.join();
    child_.reset();
  }

 private:
  std::optional<Receiver> answer_;
  std::shared_ptr<platform::Child> child_;
  std::thread thread_;
};

// A chooser that has answered already (a failure to start it, or a test's own answer).
template <class T>
Chooser<T> answered(Answer<T> answer) {
  auto [sender, receiver] = tessaline_core::util::channel<Answer<T>>();
  sender.send(std::move(answer));
  return Chooser<T>(std::move(receiver));
}

}  // namespace tessaline::browse
