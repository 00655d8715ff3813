#pragma once
// What a video may be made of, judged without opening a picture or the song: where a path lies,
// which backdrop pictures and MIDI files are taken, their names in messages, and "#RRGGBB"
// colours. No state; any thread.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tessaline/video_ask/look.hpp"

namespace tessaline::video_ask {

enum class PathPlace : std::uint8_t { Network, Unsure, Local };

// The largest backdrop picture file read.
inline constexpr std::size_t kMostPictureBytes = 50'000'000;

// Local: an absolute path (up to 1000 bytes) on a file system of this computer; Network: one on a
// network file system (NFS, SMB, AFS, 9P and their kin, found with statfs); Unsure: anything else.
PathPlace local_path(const std::filesystem::path& path);

// Nothing when the picture may be used, else the message that says why not.
std::optional<std::string> allowed(const std::filesystem::path& path);

// The file name as text (invalid UTF-8 replaced), or the whole path when it has none.
std::string name_of(const std::filesystem::path& path);

// The extension of the file name in ASCII lower case, or nothing (no dot, only a leading one).
std::optional<std::string> extension_of(const std::filesystem::path& path);

std::string gone(const std::filesystem::path& path);
std::string too_large(const std::filesystem::path& path);
std::string unreadable(const std::filesystem::path& path);

// Nothing when `path` may be made into a video, else the message that refuses it.
std::optional<std::string> midi_refused(const std::filesystem::path& path, std::string_view program);

// The colour that `text` writes as exactly "#RRGGBB" (hexadecimal digits in either case).
std::optional<Rgb> hex_colour(std::string_view text);

}  // namespace tessaline::video_ask
