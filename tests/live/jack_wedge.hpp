#pragma once
// A JACK server that answers some clients and wedges others: its socket is moved aside and a
// relay listens in its place. A connection whose first request names one of the wedged clients
// is taken and never answered, as a stopped server does; every other one is passed through to
// the server, both ways, until its client is wedged too (`wedge`). So a program can find the
// server running (its probe answered) and then meet it stopped at a chosen step, while the
// server's cycles (which go through shared memory, not the socket) run on.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/processes.hpp"

namespace live_test {

class JackWedge {
 public:
  JackWedge(const sorvane_test::JackServer& jack, std::vector<std::string> wedged)
      : path_("/dev/shm/jack_" + jack.name() + "_" + std::to_string(::getuid()) + "_0"),
        aside_(path_ + ".relayed"),
        wedged_(std::move(wedged)) {
    std::error_code ec;
    std::filesystem::rename(path_, aside_, ec);
    if (ec) return;
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un at = address(path_);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 ||
        ::listen(listener_, 16) != 0) {
      return;
    }
    ready_ = true;
    accepting_ = std::thread([this] { accept_all(); });
  }
  // The server's own socket back in its place (it unlinks it when it stops).
  ~JackWedge() {
    stop_ = true;
    if (accepting_.joinable()) accepting_.join();
    for (auto& t : relays_) t.join();
    for (int fd : held_) ::close(fd);
    if (listener_ >= 0) {
      ::close(listener_);
      ::unlink(path_.c_str());
    }
    std::error_code ec;
    std::filesystem::rename(aside_, path_, ec);
  }
  JackWedge(const JackWedge&) = delete;
  JackWedge& operator=(const JackWedge&) = delete;

  bool ready() const { return ready_; }
  // From now on the requests of the client `name` go unanswered, on its open connections too.
  void wedge(const std::string& name) {
    const std::lock_guard hold(lock_);
    wedged_.push_back(name);
  }
  // The client names of the connections so far, in order, "(wedged)" after those held.
  std::string seen() const {
    const std::lock_guard hold(lock_);
    return seen_;
  }

 private:
  static sockaddr_un address(const std::string& path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    return a;
  }
  // Waits up to 100 ms for `fd` to be readable.
  static bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 100) > 0;
  }

  void accept_all() {
    while (!stop_) {
      if (!readable(listener_)) continue;
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      // The first request (a header of two ints, then the client's name) says who it is.
      std::string first;
      char buf[512];
      while (!stop_ && first.size() < 8 + 65) {
        if (!readable(client)) continue;
        const ssize_t n = ::read(client, buf, sizeof buf);
        if (n <= 0) break;
        first.append(buf, static_cast<std::size_t>(n));
      }
      const std::string name = first.size() > 8 ? std::string(first.c_str() + 8) : std::string();
      const bool held = wedged(name);
      {
        const std::lock_guard hold(lock_);
        seen_ += name + (held ? " (wedged)" : "") + "\n";
      }
      if (held) {
        held_.push_back(client);
        continue;
      }
      relays_.emplace_back([this, client, first, name] { relay(client, first, name); });
    }
  }

  bool wedged(const std::string& name) const {
    const std::lock_guard hold(lock_);
    return std::ranges::find(wedged_, name) != wedged_.end();
  }

  void relay(int client, const std::string& first, const std::string& name) {
    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un at = address(aside_);
    if (server >= 0 && ::connect(server, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0 &&
        ::write(server, first.data(), first.size()) == static_cast<ssize_t>(first.size())) {
      char buf[4096];
      while (!stop_) {
        if (wedged(name)) {
          // Unanswered, and what comes dropped, until the client goes: then the server sees it
          // gone (else its stop waits on the client).
          if (!readable(client)) continue;
          if (::read(client, buf, sizeof buf) <= 0) break;
          continue;
        }
        pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(p, 2, 100) <= 0) continue;
        const int from = (p[0].revents != 0) ? client : server;
        const ssize_t n = ::read(from, buf, sizeof buf);
        if (n <= 0) break;
        if (::write(from == client ? server : client, buf, static_cast<std::size_t>(n)) != n) break;
      }
    }
    if (server >= 0) ::close(server);
    ::close(client);
  }

  std::string path_, aside_;
  std::vector<std::string> wedged_;  // under lock_
  int listener_ = -1;
  bool ready_ = false;
  std::atomic<bool> stop_{false};
  std::thread accepting_;
  std::vector<std::thread> relays_;  // only the accepting thread adds, until it is joined
  std::vector<int> held_;
  mutable std::mutex lock_;
  std::string seen_;
};

}  // namespace live_test
