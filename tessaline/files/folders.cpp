#include "tessaline/files/folders.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "platform/folders.hpp"

namespace tessaline {
namespace {

std::string os_message(int err) { return std::generic_category().message(err); }

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  return a.lexically_normal() / "" == b.lexically_normal() / "";
}

// write(2) until done, retrying on signals.
bool write_all(int fd, std::span<const std::byte> bytes) {
  const std::byte* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);  // best effort: the rename itself has already succeeded
    ::close(fd);
  }
}

}  // namespace

std::filesystem::path user_folder() {
  if (auto docs = platform::documents_folder()) return *docs / "Sorvane";
  return fallback_folder();
}

std::filesystem::path fallback_folder() {
  if (auto data = platform::data_home()) return *data / "sorvane";
  std::error_code ec;
  std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  return tmp / "sorvane";
}

std::optional<std::string> fallback_note(const std::filesystem::path& folder) {
  if (platform::documents_folder()) return std::nullopt;
  if (!same_folder(folder, fallback_folder())) return std::nullopt;
  return "Your desktop didn't name a Documents folder, so your presets and recordings are kept in " +
         folder.string() + ".";
}

std::expected<void, std::string> replace_file(const std::filesystem::path& path,
                                              std::span<const std::byte> bytes) {
  std::filesystem::path temp = path;
  temp += "." + std::to_string(::getpid()) + ".part";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(os_message(errno));
  if (!write_all(fd, bytes) || ::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(os_message(err));
  }
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return std::unexpected(os_message(err));
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return std::unexpected(os_message(err));
  }
  sync_folder(path.parent_path());
  return {};
}

std::expected<void, std::string> write_whole(const std::filesystem::path& path,
                                             std::span<const std::byte> bytes) {
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(os_message(ec.value()));
  }
  return replace_file(path, bytes);
}

}  // namespace tessaline
