#include "platform/file_io.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool write_all(int fd, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const ssize_t w = ::write(fd, bytes.data(), bytes.size());
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(w));
  }
  return true;
}

std::expected<std::vector<std::byte>, int> read_all(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  std::vector<std::byte> bytes;
  // The size only sizes the first reservation.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    bytes.reserve(static_cast<std::size_t>(st.st_size));
  std::byte chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return std::unexpected(err);
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  ::close(fd);
  return bytes;
}

std::expected<std::vector<std::byte>, LimitedReadError> read_regular(const std::filesystem::path& path,
                                                                     std::size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::unexpected(LimitedReadError::failed);
  // errno survives the close, so that a caller can tell a vanished file from an unreadable one.
  const auto failed = [fd] {
    const int err = errno;
    ::close(fd);
    errno = err;
    return std::unexpected(LimitedReadError::failed);
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return failed();
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(LimitedReadError::not_regular);
  }
  if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > limit) {
    ::close(fd);
    return std::unexpected(LimitedReadError::too_large);
  }
  std::vector<std::byte> bytes(static_cast<std::size_t>(st.st_size));
  std::size_t have = 0;
  for (;;) {
    // One byte of room past the limit tells a file that grew too large from one that ended.
    if (have == bytes.size()) bytes.resize(std::min(limit + 1, std::max<std::size_t>(2 * have, 4096)));
    const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed();
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
    if (have > limit) {
      ::close(fd);
      return std::unexpected(LimitedReadError::too_large);
    }
  }
  ::close(fd);
  bytes.resize(have);
  return bytes;
}

bool plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace platform
