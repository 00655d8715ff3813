#include "tessaline/video/backdrop.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/file_io.hpp"
#include "tessaline-core/util/ascii.hpp"
#include "tessaline/text/utf8_text.hpp"
#include "tessaline/video/picture_file.hpp"

namespace tessaline::video::backdrop {
namespace {

constexpr std::uintmax_t kMostBytes = 50'000'000;
constexpr unsigned kMostSide = 20000;
constexpr std::uint64_t kMostPixels = 100'000'000;

// statfs magic numbers of network file systems. FUSE is left out: local disks (ntfs-3g) use it too.
constexpr std::array<unsigned long, 8> kNetworkFs = {
    0x6969,      // NFS
    0x517B,      // SMB
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x73757245,  // CODA
    0x5346414F,  // AFS
    0x564C,      // NCP
    0x01021997,  // 9P
};

// The extension of the file name in ASCII lower case, or nothing.
std::optional<std::string> extension(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name.empty() || name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  const std::string ext = name.substr(dot + 1);
  if (!tessaline::text::valid_utf8(ext)) return std::nullopt;
  return tessaline_core::util::ascii_lower(ext);
}

bool picture_extension(const std::filesystem::path& path) {
  const auto ext = extension(path);
  return ext && (*ext == "jpg" || *ext == "jpeg" || *ext == "png");
}

}  // namespace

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

PathPlace local_path(const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (!path.is_absolute() || text.size() > 1000) return PathPlace::Unsure;
  // The nearest folder that exists tells which file system the path is on.
  std::filesystem::path at = path;
  struct statfs fs {};
  while (::statfs(at.c_str(), &fs) != 0) {
    if (at == at.root_path()) return PathPlace::Local;
    at = at.parent_path();
  }
  const auto type = static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFul;
  return std::ranges::find(kNetworkFs, type) != kNetworkFs.end() ? PathPlace::Network : PathPlace::Local;
}

std::string name_of(const std::filesystem::path& path) {
  const auto name = path.filename();
  return tessaline::text::lossy_utf8(name.empty() ? path.string() : name.string());
}

std::string gone(const std::filesystem::path& path) {
  return fmt::format("The background picture {} isn't there any more.", name_of(path));
}
std::string too_large(const std::filesystem::path& path) {
  return fmt::format("The background picture {} is too large. Choose one under 100 megapixels and 50 MB.",
                     name_of(path));
}
std::string unreadable(const std::filesystem::path& path) {
  return fmt::format("The background picture {} couldn't be read. Choose a JPEG or PNG photo.", name_of(path));
}

std::optional<std::string> allowed(const std::filesystem::path& path) {
  switch (local_path(path)) {
    case PathPlace::Network:
      return fmt::format("The background picture {} is on the network. Copy it to this PC first.", name_of(path));
    case PathPlace::Unsure: return unreadable(path);
    case PathPlace::Local: break;
  }
  if (!picture_extension(path)) return unreadable(path);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return gone(path);
  if (!S_ISREG(st.st_mode)) return unreadable(path);  // a device or a FIFO is no picture
  if (static_cast<std::uintmax_t>(st.st_size) > kMostBytes) return too_large(path);
  return std::nullopt;
}

std::expected<Source, std::string> open(const std::filesystem::path& path) {
  if (auto refused = allowed(path)) return std::unexpected(*refused);
  Source s;
  s.png = extension(path) == "png";
  // The opened descriptor decides, not the check above: a FIFO or device swapped in for the
  // picture since then is refused instead of blocking the open, and a file that has grown past
  // the limit is not read beyond it.
  auto bytes = platform::read_regular(path, kMostBytes);
  if (!bytes) {
    const bool vanished = bytes.error() == platform::LimitedReadError::failed && (errno == ENOENT || errno == ENOTDIR);
    if (vanished) return std::unexpected(gone(path));
    if (bytes.error() == platform::LimitedReadError::too_large) return std::unexpected(too_large(path));
    return std::unexpected(unreadable(path));
  }
  s.file.resize(bytes->size());
  std::memcpy(s.file.data(), bytes->data(), bytes->size());
  auto head = picture_file::header(s.file, s.png);
  if (!head || head->width == 0 || head->height == 0) return std::unexpected(unreadable(path));
  if (head->width > kMostSide || head->height > kMostSide ||
      std::uint64_t{head->width} * head->height > kMostPixels)
    return std::unexpected(too_large(path));
  s.width = head->width;
  s.height = head->height;
  s.orientation = orientation_of_exif(head->exif_orientation);
  return s;
}

void blur(std::span<std::uint8_t> bytes, std::size_t n, std::size_t lines, std::size_t line_step,
          std::size_t pixel_step, std::size_t r) {
  if (n == 0) return;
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
