#include "platform/private_file.hpp"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fd.hpp"
#include "platform/file_io.hpp"

namespace platform {
namespace {

Fd open_folder(const std::filesystem::path& folder) {
  return Fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

std::atomic<unsigned> temp_counter{0};

}  // namespace

namespace {

// The whole content of the regular file `name` in `folder` when its size passes `fits`.
template <typename Fits>
std::optional<std::vector<std::byte>> read_regular(const std::filesystem::path& folder, std::string_view name,
                                                   Fits fits) {
  if (!plain_name(name)) return std::nullopt;
  Fd dir = open_folder(folder);
  if (dir.get() < 0) return std::nullopt;
  // O_NONBLOCK: a planted FIFO must not hang the reader.
  Fd fd(::openat(dir.get(), std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      !fits(static_cast<std::uintmax_t>(st.st_size))) {
    return std::nullopt;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  std::vector<std::byte> out(size);
  std::size_t at = 0;
  while (at < size) {
    const ssize_t r = ::read(fd.get(), out.data() + at, size - at);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;  // shrunk under us, or a read error
    at += static_cast<std::size_t>(r);
  }
  return out;
}

}  // namespace

std::optional<std::vector<std::byte>> read_exact(const std::filesystem::path& folder,
                                                 std::string_view name, std::size_t size) {
  return read_regular(folder, name, [&](std::uintmax_t n) { return n == size; });
}

std::optional<std::vector<std::byte>> read_at_most(const std::filesystem::path& folder,
                                                   std::string_view name, std::size_t limit) {
  return read_regular(folder, name, [&](std::uintmax_t n) { return n <= limit; });
}

bool replace_whole(const std::filesystem::path& folder, std::string_view name,
                   std::span<const std::byte> bytes) {
  if (!plain_name(name)) return false;
  Fd dir = open_folder(folder);
  if (dir.get() < 0) return false;
  // The process id keeps processes apart, the counter keeps threads apart; a name that is taken
  // (perhaps planted) is skipped, never opened.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string temp = std::string(name) + ".tmp" + std::to_string(::getpid()) + "." +
                             std::to_string(temp_counter.fetch_add(1, std::memory_order_relaxed));
    Fd fd(::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    // Synced before the rename: after a power cut the name holds the old file or the whole new
    // one, never a right-sized file of zeros.
    const bool written = write_all(fd.get(), bytes) && ::fdatasync(fd.get()) == 0 && fd.close();
    if (written && ::renameat(dir.get(), temp.c_str(), dir.get(), std::string(name).c_str()) == 0) {
      return true;
    }
    ::unlinkat(dir.get(), temp.c_str(), 0);
    return false;
  }
  return false;
}

}  // namespace platform
