#include "tessaline/files/part_file.hpp"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>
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
// else the path itself. A link to nothing yet lands where it points, so that the write makes the
// file it names rather than replacing the link; a loop lands on the path itself, where opening
// it fails.
std::filesystem::path landing(const std::filesystem::path& path) {
  constexpr int kMostHops = 40;  // the kernel's own limit on links followed
  std::filesystem::path at = path;
  for (int hop = 0;; ++hop) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(at, ec))) break;
    if (hop == kMostHops) return path;
    std::filesystem::path to = std::filesystem::read_symlink(at, ec);
    if (ec) return path;
    at = to.is_absolute() ? to : at.parent_path() / to;
  }
  if (at == path) return path;
  std::error_code ec;
  auto target = std::filesystem::weakly_canonical(at, ec);
  return ec ? at : target;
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

// "<name>.<pid>.part" beside `target` whose process is gone: left by a writer that was killed
// before it could remove it. A process that still exists (or that we may not signal) keeps its
// file; so does our own, which create() replaces.
void remove_stale_parts(const std::filesystem::path& target) {
  const std::string name = target.filename().string();
  if (name.empty()) return;
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    std::string_view rest(entry);
    if (rest.size() <= name.size() + 6 || !rest.starts_with(name + ".") || !rest.ends_with(".part")) continue;
    rest = rest.substr(name.size() + 1, rest.size() - name.size() - 1 - 5);
    pid_t pid = 0;
    const auto err = std::from_chars(rest.data(), rest.data() + rest.size(), pid).ec;
    // Only the names this program makes: the id in plain decimal.
    if (err != std::errc() || pid <= 0 || std::to_string(pid) != rest || pid == ::getpid()) continue;
    if (::kill(pid, 0) != 0 && errno == ESRCH) ::unlink(it->path().c_str());
  }
}

}  // namespace

std::filesystem::path part_path(const std::filesystem::path& path) { return part_beside(landing(path)); }

std::string part_error_text(int error) {
  if (error == kNotRegularFile) return "not a regular file";
  if (error == kReadOnlyFile) return "the file is read-only";
  return std::generic_category().message(error);
}

std::expected<PartFile, int> PartFile::create(const std::filesystem::path& path) {
  std::filesystem::path target = landing(path);
  // Renaming a file over a folder would fail only at the end, with a reason that misleads.
  if (std::error_code ec; std::filesystem::is_directory(target, ec)) return std::unexpected(EISDIR);
  if (written_in_place(target)) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno);
    return PartFile(std::move(target), {}, fd);
  }
  return create_part(std::move(target));
}

std::expected<PartFile, int> PartFile::create_file(const std::filesystem::path& path) {
  std::filesystem::path target = landing(path);
  // O_PATH opens neither a FIFO nor a device, so nothing waits and no driver is woken; what the
  // descriptor names is what a look at the name would find at this moment. Something swapped in
  // later is replaced by the rename, never written into.
  const int fd = ::open(target.c_str(), O_PATH | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st {};
    const int looked = ::fstat(fd, &st) == 0 ? 0 : errno;
    ::close(fd);
    if (looked != 0) return std::unexpected(looked);
    if (S_ISDIR(st.st_mode)) return std::unexpected(EISDIR);
    if (!S_ISREG(st.st_mode)) return std::unexpected(kNotRegularFile);
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return std::unexpected(kReadOnlyFile);
  } else if (errno != ENOENT) {
    return std::unexpected(errno);
  }
  return create_part(std::move(target));
}

std::expected<PartFile, int> PartFile::create_part(std::filesystem::path target) {
  remove_stale_parts(target);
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
    : path_(std::move(path)), part_(std::move(part)), fd_(fd) {
  if (!part_.empty()) guard_ = GuardedName(part_);
}

PartFile::PartFile(PartFile&& other) noexcept
    : path_(std::move(other.path_)),
      part_(std::move(other.part_)),
      guard_(std::move(other.guard_)),
      fd_(std::exchange(other.fd_, -1)),
      finished_(other.finished_),
      committed_(std::exchange(other.committed_, true)) {}

PartFile::~PartFile() {
  if (!committed_) discard();
}

void PartFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!part_.empty()) ::unlink(part_.c_str());
  guard_.release();
  committed_ = true;  // nothing is left to remove
}

std::expected<void, int> PartFile::write(std::span<const std::byte> bytes) {
  if (fd_ < 0) return std::unexpected(EBADF);
  if (!platform::write_all(fd_, bytes)) return std::unexpected(errno);
  return {};
}

std::expected<void, int> PartFile::write_at(std::uint64_t offset, std::span<const std::byte> bytes) {
  if (fd_ < 0) return std::unexpected(EBADF);
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(n < 0 ? errno : EIO);
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return {};
}

std::expected<void, int> PartFile::finish() {
  if (finished_) return {};
  if (fd_ < 0) return std::unexpected(EBADF);
  // Synced before the rename: after a power cut the name holds the old file or the whole new one.
  // A device or FIFO has nothing to sync.
  const bool synced = part_.empty() || ::fsync(fd_) == 0;
  if (!synced || ::close(std::exchange(fd_, -1)) != 0) {
    const int err = errno;
    discard();
    return std::unexpected(err);
  }
  finished_ = true;
  return {};
}

std::expected<void, int> PartFile::commit() {
  if (committed_) return std::unexpected(EBADF);
  if (auto f = finish(); !f) return f;
  committed_ = true;
  if (part_.empty()) return {};  // written in place: there is nothing to rename
  const bool renamed = ::rename(part_.c_str(), path_.c_str()) == 0;
  const int err = errno;
  if (!renamed) ::unlink(part_.c_str());
  guard_.release();
  if (!renamed) return std::unexpected(err);
  sync_folder(path_.parent_path());
  return {};
}

std::expected<void, int> PartFile::commit_new(const std::filesystem::path& name) {
  if (committed_) return std::unexpected(EBADF);
  if (part_.empty()) return std::unexpected(EINVAL);
  if (auto f = finish(); !f) return f;
  if (::renameat2(AT_FDCWD, part_.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) != 0) {
    int err = errno;
    // A file system without the flag: a hard link is refused just the same where the name is taken.
    if (err == EINVAL || err == ENOSYS) err = ::link(part_.c_str(), name.c_str()) == 0 ? 0 : errno;
    if (err == 0) {
      ::unlink(part_.c_str());
    } else {
      if (err != EEXIST) discard();
      return std::unexpected(err);
    }
  }
  committed_ = true;
  guard_.release();
  path_ = name;
  sync_folder(path_.parent_path());
  return {};
}

std::expected<void, CommitFailure> commit_together(std::span<PartFile* const> files) {
  const auto fail = [&](std::size_t index, int error) -> std::expected<void, CommitFailure> {
    for (std::size_t i = index + 1; i < files.size(); ++i) files[i]->discard();
    return std::unexpected(CommitFailure{index, error});
  };
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (auto f = files[i]->finish(); !f) {
      for (std::size_t j = 0; j < i; ++j) files[j]->discard();
      return fail(i, f.error());
    }
  }
  // A finished part file's rename fails only when its folder changes meanwhile; files renamed
  // before it then stay replaced.
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (auto c = files[i]->commit(); !c) return fail(i, c.error());
  }
  return {};
}

}  // namespace tessaline
