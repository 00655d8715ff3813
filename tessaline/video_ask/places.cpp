/*
 * Judges paths and words before a video is made of them, from the text of a path and file system
 * metadata alone. allowed() and midi_refused() follow one pattern: local_path() decides first,
 * then the extension, and stat() on the file comes last, so a path on a network file system is
 * refused before that stat(). Refusals come back as finished messages, in which the file is named
 * through name_of() or path_text().
 */
#include "tessaline/video_ask/places.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <array>

#include "tessaline-core/util/ascii.hpp"
#include "tessaline/text/path_text.hpp"
#include "tessaline/text/utf8_text.hpp"

namespace tessaline::video_ask {
namespace {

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

// extension_of() has already lowered the case, so "photo.JPG" passes; a name without an extension
// fails.
bool picture_extension(const std::filesystem::path& path) {
  const auto ext = extension_of(path);
  return ext && (*ext == "jpg" || *ext == "jpeg" || *ext == "png");
}

}  // namespace

std::optional<std::string> extension_of(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  // The last dot of ".." is at index 1, so without this test it would pass for a name with an
  // extension.
  if (name.empty() || name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  const std::string ext = name.substr(dot + 1);
  if (!tessaline::text::valid_utf8(ext)) return std::nullopt;
  return tessaline_core::util::ascii_lower(ext);
}

PathPlace local_path(const std::filesystem::path& path) {
  const std::string& text = path.native();
  // Relative paths are turned away here, so the climb below starts from an absolute path and must
  // end at the root.
  if (!path.is_absolute() || text.size() > 1000) return PathPlace::Unsure;
  // The nearest folder that exists tells which file system the path is on.
  std::filesystem::path at = path;
  struct statfs fs {};
  // Any statfs failure moves one folder up, so a file that doesn't exist yet is judged by the
  // folder it would lie in.
  while (::statfs(at.c_str(), &fs) != 0) {
    // The root's parent is the root itself; without this exit a failing statfs there would loop
    // for ever.
    if (at == at.root_path()) return PathPlace::Local;
    at = at.parent_path();
  }
  // Where f_type is a signed 32-bit type, a magic such as 0xFF534D42 is negative and widens with
  // its upper bits set; the mask lets it match the table again.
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
  // stat() follows links, so a link is judged by its target. A folder gets the same message as a
  // missing file, and so must be caught before the regular-file test.
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return gone(path);
  if (!S_ISREG(st.st_mode)) return unreadable(path);  // a device or a FIFO is no picture
  // A file of exactly 50,000,000 bytes still passes.
  if (static_cast<std::uintmax_t>(st.st_size) > kMostPictureBytes) return too_large(path);
  return std::nullopt;
}

std::optional<std::string> midi_refused(const std::filesystem::path& path, std::string_view program) {
  const std::string name = name_of(path);
  switch (local_path(path)) {
    case PathPlace::Network:
      return fmt::format("The MIDI file {} is on the network. Copy it to this PC first.", name);
    case PathPlace::Unsure: return fmt::format("The MIDI file {} must be named by its whole path on this PC.", name);
    case PathPlace::Local: break;
  }
  const std::string file = path.filename().string();
  const auto dot = file.rfind('.');
  const bool midi_ext = file != ".." && dot != std::string::npos && dot != 0 &&
                        (tessaline_core::util::ascii_iequals(file.substr(dot + 1), "mid") ||
                         tessaline_core::util::ascii_iequals(file.substr(dot + 1), "midi"));
  struct stat st {};
  // The order matters: st is filled by stat() and read only once that succeeded. A wrong
  // extension, a missing file and a folder share one message.
  if (!midi_ext || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return fmt::format("That isn't a MIDI file {} can open: {}.", program, tessaline::text::path_text(path));
  return std::nullopt;
}

std::optional<Rgb> hex_colour(std::string_view text) {
  // Exactly six digits follow, so v stays within 24 bits and the top byte needs no mask.
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  std::uint32_t v = 0;
  for (char c : text.substr(1)) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    // "#FF8000" gives v = 0xFF8000, which splits into 255, 128 and 0.
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  return Rgb{static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>((v >> 8) & 0xFF),
             static_cast<std::uint8_t>(v & 0xFF)};
}

}  // namespace tessaline::video_ask
