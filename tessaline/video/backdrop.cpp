/*
 * Loads a backdrop picture's bytes together with its size and upright turn, and softens RGB pixels
 * with a box blur. open() checks the path first, then reads under a byte limit, then judges the
 * dimensions the header gives, and any failure comes back as a message for the user. The blur is
 * separate and works in one direction, so a full blur takes one call along the rows and one down
 * the columns.
 */
#include "tessaline/video/backdrop.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/file_io.hpp"
#include "tessaline/video/picture_file.hpp"

namespace tessaline::video::backdrop {
namespace {

// Both limits are needed: 20000 x 20000 passes the side test but holds 400 million pixels, four
// times the total allowed.
constexpr unsigned kMostSide = 20000;
constexpr std::uint64_t kMostPixels = 100'000'000;

}  // namespace

// Codes 5 to 8 give odd values, the bit quarter_turn() tests. Code 5 gives 11 = 8 | 2 | 1, a flip
// across and a 270° turn; code 1 and unknown codes leave the picture as stored.
Orientation orientation_of_exif(std::uint16_t exif) {
  switch (exif) {
    case 2: return 8;
    case 3: return 2;
    case 4: return 16;
    case 5: return 11;
    case 6: return 1;
    case 7: return 9;
    case 8: return 3;
    default: return 0;
  }
}

std::expected<Source, std::string> open(const std::filesystem::path& path) {
  if (auto refused = video_ask::allowed(path)) return std::unexpected(*refused);
  Source s;
  s.png = video_ask::extension_of(path) == "png";
  // The opened descriptor decides, not the check above: a FIFO or device swapped in for the
  // picture since then is refused instead of blocking the open, and a file that has grown past
  // the limit is not read beyond it.
  auto bytes = platform::read_regular(path, video_ask::kMostPictureBytes);
  if (!bytes) {
    const bool vanished = bytes.error() == platform::LimitedReadError::failed && (errno == ENOENT || errno == ENOTDIR);
    if (vanished) return std::unexpected(video_ask::gone(path));
    if (bytes.error() == platform::LimitedReadError::too_large) return std::unexpected(video_ask::too_large(path));
    return std::unexpected(video_ask::unreadable(path));
  }
  s.file.resize(bytes->size());
  std::memcpy(s.file.data(), bytes->data(), bytes->size());
  auto head = picture_file::header(s.file, s.png);
  if (!head || head->width == 0 || head->height == 0) return std::unexpected(video_ask::unreadable(path));
  if (head->width > kMostSide || head->height > kMostSide ||
      std::uint64_t{head->width} * head->height > kMostPixels)
    return std::unexpected(video_ask::too_large(path));
  // This is the stored size; after a quarter turn the upright picture has the two swapped.
  s.width = head->width;
  s.height = head->height;
  s.orientation = orientation_of_exif(head->exif_orientation);
  return s;
}

void blur(std::span<std::uint8_t> bytes, std::size_t n, std::size_t lines, std::size_t line_step,
          std::size_t pixel_step, std::size_t r) {
  if (n == 0) return;
  // The line is copied first because results overwrite `bytes` while later windows still need the
  // old values.
  std::vector<std::uint8_t> line(n * 3);
  const auto clamped = [n](std::ptrdiff_t j) {
    return static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(j, 0, static_cast<std::ptrdiff_t>(n) - 1));
  };
  const auto ir = static_cast<std::ptrdiff_t>(r);
  const std::uint32_t width = static_cast<std::uint32_t>(2 * r + 1);
  for (std::size_t i = 0; i < lines; ++i) {
    const std::size_t base = i * line_step;
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t c = 0; c < 3; ++c) line[j * 3 + c] = bytes[base + j * pixel_step + c];
    // The window slides, so the cost per pixel does not grow with r. With r = 1 and values 10, 20,
    // 30 the sums are 40, 60, 80, and adding r before dividing by 3 rounds them to 13, 20, 27.
    std::array<std::uint32_t, 3> sum{};
    for (std::ptrdiff_t k = -ir; k <= ir; ++k)
      for (std::size_t c = 0; c < 3; ++c) sum[c] += line[clamped(k) * 3 + c];
    for (std::size_t j = 0; j < n; ++j) {
      const auto sj = static_cast<std::ptrdiff_t>(j);
      for (std::size_t c = 0; c < 3; ++c) {
        bytes[base + j * pixel_step + c] = static_cast<std::uint8_t>((sum[c] + static_cast<std::uint32_t>(r)) / width);
        sum[c] += line[clamped(sj + ir + 1) * 3 + c];
        sum[c] -= line[clamped(sj - ir) * 3 + c];
      }
    }
  }
}

}  // namespace tessaline::video::backdrop
