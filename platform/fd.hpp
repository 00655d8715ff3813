#pragma once
// An open file descriptor that closes itself, leaving errno as it was (so that a caller can still
// tell why the work before failed). Move-only; one thread at a time.
#include <unistd.h>

#include <cerrno>

#include <utility>

namespace platform {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ < 0) return;
    const int err = errno;
    ::close(fd_);
    errno = err;
  }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&&) = delete;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now so that a failing close (a full disk may show only there) is seen.
  bool close() {
    const int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

}  // namespace platform
