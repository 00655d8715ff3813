/*
 * Serves bytes from a small put-back buffer first, then from the open file or, without one, from
 * the caller's memory. `skip` moves the memory position directly when nothing is put back and
 * otherwise goes through `read`, so both keep one position.
 */
#include "tessaline-core/audio/byte_source.hpp"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <vector>

namespace tessaline_core::audio {
namespace {

std::string system_text(int err) { return std::system_category().message(err); }

}  // namespace

ByteSource ByteSource::of(std::span<const std::byte> bytes) {
  ByteSource s;
  s.memory_ = bytes;
  return s;
}

std::expected<ByteSource, std::string> ByteSource::open(const std::filesystem::path& path) {
  auto f = platform::InputFile::open(path);
  if (!f) return std::unexpected(system_text(f.error()));
  ByteSource s;
  s.file_.emplace(std::move(*f));
  return s;
}

void ByteSource::unread(std::span<const std::byte> bytes) {
  const std::size_t n = std::min(bytes.size(), back_.size());
  std::memcpy(back_.data(), bytes.data(), n);
  back_len_ = n;
  back_at_ = 0;
}

std::expected<std::size_t, std::string> ByteSource::read(std::span<std::byte> out) {
  // With four bytes put back, a read of 12 takes those and asks for 8 more; a read of 4 returns
  // without touching the file.
  std::size_t got = std::min(out.size(), back_len_ - back_at_);
  if (got > 0) {
    std::memcpy(out.data(), back_.data() + back_at_, got);
    back_at_ += got;
  }
  const auto rest = out.subspan(got);
  if (rest.empty()) return got;
  if (!file_) {
    // `at_` grows by no more than what is left, so the subtraction cannot wrap.
    const std::size_t n = std::min(rest.size(), memory_.size() - at_);
    if (n > 0) std::memcpy(rest.data(), memory_.data() + at_, n);
    at_ += n;
    return got + n;
  }
  auto n = file_->read(rest);
  if (!n) return std::unexpected(system_text(n.error()));
  return got + *n;
}

std::expected<std::uint64_t, std::string> ByteSource::skip(std::uint64_t n) {
  if (!file_ && back_at_ == back_len_) {
    const std::uint64_t k = std::min<std::uint64_t>(n, memory_.size() - at_);
    at_ += static_cast<std::size_t>(k);
    return k;
  }
  // At most 64 KiB however large n is: skipping 100000 bytes asks for 65536, then 34464.
  std::vector<std::byte> scratch(static_cast<std::size_t>(std::min<std::uint64_t>(n, 1 << 16)));
  std::uint64_t done = 0;
  while (done < n) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(n - done, scratch.size()));
    auto got = read(std::span(scratch).first(want));
    if (!got) return std::unexpected(got.error());
    done += *got;
    // Without this, input that ends before n bytes would keep the loop running on reads of 0.
    if (*got < want) break;
  }
  return done;
}

}  // namespace tessaline_core::audio
