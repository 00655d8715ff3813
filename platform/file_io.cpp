#include "platform/file_io.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fd.hpp"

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

namespace {

// Reads `fd` to its end into `bytes` (already sized to what is expected), never past `limit`: one
// byte of room past the limit tells a file that grew too large from one that ended. A FIFO's
// descriptor stays non-blocking and is waited on before each read: Linux reports its end (POLLHUP)
// only once a writer has been and gone, so a reader that comes before its writer waits for it
// instead of reading an empty file.
std::expected<void, BoundedReadError> read_to_limit(int fd, std::vector<std::byte>& bytes, std::size_t limit,
                                                    bool fifo) {
  std::size_t have = 0;
  for (;;) {
    if (have == bytes.size()) bytes.resize(std::min(limit + 1, std::max<std::size_t>(2 * have, 4096)));
    if (fifo) {
      pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
      if (::poll(&ready, 1, -1) < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(BoundedReadError{LimitedReadError::failed, errno, limit});
      }
    }
    const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (n < 0) {
      if (errno == EINTR || (fifo && errno == EAGAIN)) continue;
      return std::unexpected(BoundedReadError{LimitedReadError::failed, errno, limit});
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
    if (have > limit) return std::unexpected(BoundedReadError{LimitedReadError::too_large, 0, limit});
  }
  bytes.resize(have);
  return {};
}

// Opened without blocking (a FIFO without a writer, a device waiting for a carrier), never as the
// controlling terminal.
int open_unblocked(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

}  // namespace

std::expected<std::vector<std::byte>, LimitedReadError> read_regular(const std::filesystem::path& path,
                                                                     std::size_t limit) {
  const Fd file{open_unblocked(path)};
  if (file.get() < 0) return std::unexpected(LimitedReadError::failed);
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return std::unexpected(LimitedReadError::failed);
  if (!S_ISREG(st.st_mode)) return std::unexpected(LimitedReadError::not_regular);
  if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > limit)
    return std::unexpected(LimitedReadError::too_large);
  std::vector<std::byte> bytes(static_cast<std::size_t>(st.st_size));
  if (auto r = read_to_limit(file.get(), bytes, limit, false); !r) {
    errno = r.error().error;
    return std::unexpected(r.error().why);
  }
  return bytes;
}

std::expected<std::vector<std::byte>, BoundedReadError> read_bounded(const std::filesystem::path& path,
                                                                     std::size_t limit) {
  const auto failed = [limit](int e) { return std::unexpected(BoundedReadError{LimitedReadError::failed, e, limit}); };
  const Fd file{open_unblocked(path)};
  if (file.get() < 0) return failed(errno);
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return failed(errno);
  if (S_ISDIR(st.st_mode)) return failed(EISDIR);
  std::vector<std::byte> bytes;
  if (S_ISREG(st.st_mode)) {
    if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > limit)
      return std::unexpected(BoundedReadError{LimitedReadError::too_large, 0, limit});
    bytes.resize(static_cast<std::size_t>(st.st_size));
  } else if (!S_ISFIFO(st.st_mode)) {
    return std::unexpected(BoundedReadError{LimitedReadError::not_regular, 0, limit});
  }
  if (auto r = read_to_limit(file.get(), bytes, limit, S_ISFIFO(st.st_mode)); !r) return std::unexpected(r.error());
  return bytes;
}

std::string bounded_read_text(const BoundedReadError& e) {
  switch (e.why) {
    case LimitedReadError::failed: return std::strerror(e.error);
    case LimitedReadError::not_regular: return "not a file or a FIFO";
    case LimitedReadError::too_large: break;
  }
  constexpr std::size_t mib = std::size_t{1} << 20;
  if (e.limit % mib == 0) return "larger than " + std::to_string(e.limit / mib) + " MiB";
  return "larger than " + std::to_string(e.limit) + " bytes";
}

std::string regular_read_text(LimitedReadError why, int error, std::size_t limit) {
  if (why == LimitedReadError::not_regular) return "not a regular file";
  return bounded_read_text({why, error, limit});
}

bool plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace platform
