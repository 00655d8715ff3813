/*
 * Rewrites an MP4 file so that its index stands before its media data. The top-level boxes are
 * listed from their headers alone, then the index is read into memory, shift::inner raises its
 * chunk offsets, and the boxes are streamed to the new file through one buffered writer. The box
 * list, the offsets and the edit-list test are settled before the old destination is removed.
 * Failures travel up as text, and the first one ends the work.
 */
#include "tessaline/video/mp4.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fd.hpp"
#include "platform/file_io.hpp"

namespace tessaline::video::mp4 {
namespace {

using platform::Fd;

struct Box {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::array<char, 4> type{};
};

std::unexpected<std::string> system_error(int e) { return std::unexpected(std::string(std::strerror(e))); }

// Reads exactly `out.size()` bytes at `offset`; a short file is "a damaged box".
std::expected<void, std::string> read_at(int fd, std::uint64_t offset, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    // A read broken off by a signal has moved nothing, so the same range is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return system_error(errno);
    if (n == 0) return std::unexpected(std::string("a damaged box"));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Reads `width` big-endian bytes. Nothing is checked here, so the caller keeps at + width inside
// `b`. The bytes 00 00 01 10 give 272.
std::uint64_t be(std::span<const std::uint8_t> b, std::size_t at, std::size_t width) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v = (v << 8) | b[at + i];
  return v;
}

// Hops from header to header without reading the contents. Each size is checked against what is
// left, so `offset` never passes `file_size` and the subtractions cannot wrap.
std::expected<std::vector<Box>, std::string> top_level(int fd, std::uint64_t file_size) {
  std::vector<Box> boxes;
  std::uint64_t offset = 0;
  if (file_size <= 7) return boxes;
  while (true) {
    std::array<std::uint8_t, 16> head{};
    if (auto r = read_at(fd, offset, std::span(head).first(8)); !r) return std::unexpected(r.error());
    std::uint64_t size = be(head, 0, 4);
    // A 32-bit size of 1 means that the real size follows the type as 64 bits, which makes the
    // header 16 bytes long; 0 means that the box runs to the end of the file.
    if (size == 1) {
      if (file_size - offset < 16) return std::unexpected(std::string("a damaged box"));
      if (auto r = read_at(fd, offset + 8, std::span(head).subspan(8, 8)); !r) return std::unexpected(r.error());
      size = be(head, 8, 8);
    } else if (size == 0) {
      size = file_size - offset;
    }
    // A box cannot be shorter than its own header, and a 64-bit size of 0 would leave the walk
    // standing still.
    if (size <= 7 || size > file_size - offset) return std::unexpected(std::string("a damaged box"));
    Box b{.offset = offset, .size = size};
    std::memcpy(b.type.data(), head.data() + 4, 4);
    boxes.push_back(b);
    offset += size;
    if (file_size - offset < 8) break;
  }
  return boxes;
}

// The result points into `boxes`, so it holds only while that vector is unchanged; index_first
// also compares it by address.
const Box* first(const std::vector<Box>& boxes, std::string_view type) {
  for (const Box& b : boxes)
    if (std::string_view(b.type.data(), 4) == type) return &b;
  return nullptr;
}

// Buffered writing through one 8 KB buffer.
class Out {
 public:
  explicit Out(int fd) : fd_(fd) {}
  // A full buffer is flushed at once, so there is room on entry and every turn takes at least one
  // byte.
  std::expected<void, std::string> put(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
      const std::size_t n = std::min(bytes.size(), buffer_.size() - used_);
      std::memcpy(buffer_.data() + used_, bytes.data(), n);
      used_ += n;
      bytes = bytes.subspan(n);
      if (used_ == buffer_.size())
        if (auto r = flush(); !r) return r;
    }
    return {};
  }
  std::expected<void, std::string> copy(int from, const Box& box) {
    std::array<std::uint8_t, 8192> chunk{};
    std::uint64_t left = box.size, at = box.offset;
    while (left > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
      if (auto r = read_at(from, at, std::span(chunk).first(n)); !r) return r;
      if (auto r = put(std::span(chunk).first(n)); !r) return r;
      left -= n;
      at += n;
    }
    return {};
  }
  // Nothing flushes on destruction, so the owner must call this after the last put or the tail is
  // lost.
  std::expected<void, std::string> flush() {
    if (!platform::write_all(fd_, std::as_bytes(std::span(buffer_).first(used_)))) return system_error(errno);
    used_ = 0;
    return {};
  }

 private:
  int fd_;
  std::array<std::uint8_t, 8192> buffer_{};
  std::size_t used_ = 0;
};

}  // namespace

std::expected<void, std::string> index_first(const std::filesystem::path& source,
                                             const std::filesystem::path& destination) {
  const Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return system_error(errno);
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return system_error(errno);
  const std::uint64_t file_size = static_cast<std::uint64_t>(st.st_size);

  auto boxes = top_level(in.get(), file_size);
  if (!boxes) return std::unexpected(boxes.error());
  const Box* moov = first(*boxes, "moov");
  if (!moov) return std::unexpected(std::string("no index in the video"));
  const Box* mdat = first(*boxes, "mdat");
  if (!mdat) return std::unexpected(std::string("no pictures in the video"));

  // The index of a song video is small; one far larger is not one of ours.
  if (moov->size > (std::uint64_t{1} << 30)) return std::unexpected(std::string("a damaged index"));
  std::vector<std::uint8_t> index(static_cast<std::size_t>(moov->size));
  if (auto r = read_at(in.get(), moov->offset, index); !r) return r;
  // Putting the index before the media data pushes that data back by the index's size: with a
  // 5000-byte index, a chunk at 48 is found at 5048 afterwards. With a shift of 0 the call below
  // still checks the index and looks for an edit list.
  const bool move = mdat->offset < moov->offset;
  bool edit_list = false;
  if (auto r = shift::inner(index, move ? moov->size : 0, edit_list); !r) return r;
  if (edit_list) return std::unexpected(std::string("the video has an edit list"));

  // Removing the name first and then insisting on a new file means that a link standing there is
  // dropped, not followed.
  if (::unlink(destination.c_str()) != 0 && errno != ENOENT) return system_error(errno);
  const Fd out_fd(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (out_fd.get() < 0) return system_error(errno);
  Out out(out_fd.get());
  for (const Box& b : *boxes) {
    if (move && &b == moov) continue;
    if (move && &b == mdat)
      if (auto r = out.put(index); !r) return r;
    if (auto r = out.copy(in.get(), b); !r) return r;
  }
  if (auto r = out.flush(); !r) return r;
  if (::fsync(out_fd.get()) != 0) return system_error(errno);
  return {};
}

}  // namespace tessaline::video::mp4
