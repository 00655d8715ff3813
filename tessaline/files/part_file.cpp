#include "tessaline/files/part_file.hpp"

#include <cerrno>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_io.hpp"

namespace tessaline {
namespace {

void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);  // best effort: the rename itself has already succeeded
    ::close(fd);
  }
}

// Where a write to `path` lands: the file that a symbolic link names (the link stays a link),
// else the path itself.
std::filesystem::path landing(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) return path;
  auto target = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : target;
}

// A device (/dev/null, a terminal) or a FIFO is written into as it is: renaming over it would
// put a plain file in its place.
bool written_in_place(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

// The part file's name beside `target`, where a write lands.
std::filesystem::path part_beside(const std::filesystem::path& target) {
  return target.string() + "." + std::to_string(::getpid()) + ".part";
}

}  // namespace

std::filesystem::path part_path(const std::filesystem::path& path) { return part_beside(landing(path)); }

std::expected<PartFile, int> PartFile::create(const std::filesystem::path& path) {
  std::filesystem::path target = landing(path);
  if (written_in_place(target)) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno);
    return PartFile(std::move(target), {}, fd);
  }
  std::filesystem::path part = part_beside(target);
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(part.c_str(), kFlags, 0666);
  if (fd < 0 && errno == EEXIST) {
    // Left by an earlier process with the same id that died mid-write (ids repeat, in a container
    // at every start); with one thread per file no writer of ours holds it. Removing the name
    // never touches what a link there points to.
    if (::unlink(part.c_str()) == 0) {
      fd = ::open(part.c_str(), kFlags, 0666);
    } else {
      errno = EEXIST;
    }
  }
  if (fd < 0) return std::unexpected(errno);
  return PartFile(std::move(target), std::move(part), fd);
}

PartFile::PartFile(std::filesystem::path path, std::filesystem::path part, int fd)
    : path_(std::move(path)), part_(std::move(part)), fd_(fd) {}

PartFile::PartFile(PartFile&& other) noexcept
    : path_(std::move(other.path_)),
      part_(std::move(other.part_)),
      fd_(std::exchange(other.fd_, -1)),
      committed_(std::exchange(other.committed_, true)) {}

PartFile::~PartFile() {
  if (!committed_) discard();
}

void PartFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!part_.empty()) ::unlink(part_.c_str());
  committed_ = true;  // nothing is left to remove
}

std::expected<void, int> PartFile::write(std::span<const std::byte> bytes) {
  if (fd_ < 0) return std::unexpected(EBADF);
  if (!platform::write_all(fd_, bytes)) return std::unexpected(errno);
  return {};
}

std::expected<void, int> PartFile::commit() {
  if (fd_ < 0) return std::unexpected(EBADF);
  if (part_.empty()) {  // written in place: there is nothing to sync or rename
    committed_ = true;
    if (::close(std::exchange(fd_, -1)) != 0) return std::unexpected(errno);
    return {};
  }
  // Synced before the rename: after a power cut the name holds the old file or the whole new one.
  const bool closed = ::fsync(fd_) == 0 && ::close(std::exchange(fd_, -1)) == 0;
  if (!closed || ::rename(part_.c_str(), path_.c_str()) != 0) {
    const int err = errno;
    discard();
    return std::unexpected(err);
  }
  committed_ = true;
  sync_folder(path_.parent_path());
  return {};
}

}  // namespace tessaline
