#pragma once
// A channel between threads that may wait: any number of receivers share one queue, one sender
// feeds it. "Empty" and "sender gone" are told apart: dropping the sender marks the channel
// disconnected once what it sent has been taken; dropping the receiving side makes `send` fail.
// Sending and receiving lock a mutex and the queue allocates: not for the sound thread.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

namespace tessaline_core::util {

struct ChannelEmpty {};
struct ChannelDisconnected {};

template <class T>
using TryRecv = std::variant<T, ChannelEmpty, ChannelDisconnected>;

namespace detail {
template <class T>
struct ChannelState {
  std::mutex lock;
  std::condition_variable wake;
  std::deque<T> queue;
  bool sender_gone = false;
  bool receiver_gone = false;
};
}  // namespace detail

template <class T>
class Receiver;

template <class T>
class Sender {
 public:
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Sender() { close(); }

  // False when every receiver is gone; the value is dropped then. Never waits for a receiver.
  bool send(T value) {
    if (!state_) return false;
    {
      std::lock_guard g(state_->lock);
      if (state_->receiver_gone) return false;
      state_->queue.push_back(std::move(value));
    }
    state_->wake.notify_one();
    return true;
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> channel();
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
  void close() noexcept {
    if (!state_) return;
    {
      std::lock_guard g(state_->lock);
      state_->sender_gone = true;
    }
    state_->wake.notify_all();
    state_.reset();
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

// Shared by several threads through a shared_ptr: every call is safe from any of them.
template <class T>
class Receiver {
 public:
  Receiver(Receiver&&) noexcept = default;
  ~Receiver() {
    if (!state_) return;
    std::lock_guard g(state_->lock);
    state_->receiver_gone = true;
  }

  // Waits for the next value; nothing once the sender is gone and the queue is empty.
  std::optional<T> recv() {
    std::unique_lock g(state_->lock);
    state_->wake.wait(g, [&] { return !state_->queue.empty() || state_->sender_gone; });
    return take(g);
  }

  // The same, waiting no later than `deadline`; nothing at the deadline or when disconnected.
  template <class Clock, class Duration>
  std::optional<T> recv_until(std::chrono::time_point<Clock, Duration> deadline) {
    std::unique_lock g(state_->lock);
    state_->wake.wait_until(g, deadline, [&] { return !state_->queue.empty() || state_->sender_gone; });
    return take(g);
  }

  TryRecv<T> try_recv() {
    std::unique_lock g(state_->lock);
    if (auto v = take(g)) return std::move(*v);
    if (state_->sender_gone) return ChannelDisconnected{};
    return ChannelEmpty{};
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> channel();
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
  std::optional<T> take(std::unique_lock<std::mutex>&) {
    if (state_->queue.empty()) return std::nullopt;
    std::optional<T> v(std::move(state_->queue.front()));
    state_->queue.pop_front();
    return v;
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

// A new channel. Allocates.
template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
  auto s = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(s), Receiver<T>(s)};
}

}  // namespace tessaline_core::util
