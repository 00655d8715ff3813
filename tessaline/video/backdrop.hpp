#pragma once
// Which backdrop pictures a video may use, opening them upright as their camera recorded, their
// names in messages, and the box blur the painter softens them with. No state; any thread.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tessaline::video::backdrop {

enum class PathPlace : std::uint8_t { Network, Unsure, Local };

// Flip-rotate options that make a picture stand upright: 0 none, 1 turn 90°, 2 turn 180°,
// 3 turn 270° (clockwise), 8 flip across, 16 flip down, combined by OR.
using Orientation = std::uint32_t;
Orientation orientation_of_exif(std::uint16_t exif);
// The options turn the picture by a quarter: the upright picture is height x width.
constexpr bool quarter_turn(Orientation o) { return (o & 1u) != 0; }

// Local: an absolute path (up to 1000 bytes) on a file system of this computer; Network: one on a
// network file system (NFS, SMB, AFS, 9P and their kin, found with statfs); Unsure: anything else.
PathPlace local_path(const std::filesystem::path& path);

// Nothing when the picture may be used, else the message that says why not.
std::optional<std::string> allowed(const std::filesystem::path& path);

// The file name as text (invalid UTF-8 replaced), or the whole path when it has none.
std::string name_of(const std::filesystem::path& path);

std::string gone(const std::filesystem::path& path);
std::string too_large(const std::filesystem::path& path);
std::string unreadable(const std::filesystem::path& path);

// A picture opened: its file's bytes, its stored size and the turn that makes it upright.
struct Source {
  std::vector<std::uint8_t> file;
  bool png = false;
  unsigned width = 0, height = 0;
  Orientation orientation = 0;
};

std::expected<Source, std::string> open(const std::filesystem::path& path);

// One direction of box blur over RGB bytes, in place: `n` pixels a line `pixel_step` bytes apart,
// `lines` lines `line_step` bytes apart, radius r; edge pixels repeat. Allocates one line.
void blur(std::span<std::uint8_t> bytes, std::size_t n, std::size_t lines, std::size_t line_step,
          std::size_t pixel_step, std::size_t r);

}  // namespace tessaline::video::backdrop
