/*
 * Wraps one read-only descriptor, with -1 standing for none: a move takes the descriptor and
 * leaves -1 behind, which keeps the moved-from object from closing it a second time.
 */
#include "platform/input_file.hpp"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

std::expected<InputFile, int> InputFile::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  return InputFile(fd);
}

InputFile::InputFile(InputFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<std::size_t, int> InputFile::read(std::span<std::byte> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    // One call may deliver less than asked: with 100 bytes wanted and 60 delivered, the next asks
    // for 40 at offset 60.
    const ssize_t n = ::read(fd_, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

}  // namespace platform
