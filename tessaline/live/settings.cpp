#include "tessaline/live/settings.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <expected>
#include <mutex>
#include <nlohmann/json.hpp>
#include <span>
#include <vector>

#include "platform/file_io.hpp"
#include "platform/folders.hpp"
#include "tessaline/files/folders.hpp"
#include "tessaline/text/json_text.hpp"
#include "tessaline/text/path_text.hpp"
#include "tessaline/text/utf8_text.hpp"

namespace tessaline::live {
namespace {

namespace fs = std::filesystem;

// What a write starts from.
struct Kept {
  nlohmann::json doc = nlohmann::json::object();
  // The bytes of a file that read but held no settings object: copied aside before the file is
  // replaced, so that a file damaged by hand or by another program can still be mended.
  std::optional<std::vector<std::byte>> damaged;
};

// A missing file starts empty; one that exists but cannot be read gives the reason, as writing
// over it would lose what it holds.
std::expected<Kept, std::string> read_kept(const fs::path& path) {
  auto bytes = platform::read_regular(path, kSettingsLimit);
  if (!bytes) {
    const int error = errno;
    if (bytes.error() == platform::LimitedReadError::failed && (error == ENOENT || error == ENOTDIR)) return Kept{};
    return std::unexpected(platform::regular_read_text(bytes.error(), error, kSettingsLimit));
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  // The reader stops at a NUL byte: what follows one would be lost unseen.
  if (text::valid_utf8(text) && text.find('\0') == std::string_view::npos) {
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_object()) return Kept{std::move(doc), std::nullopt};
  }
  return Kept{nlohmann::json::object(), std::move(*bytes)};
}

bool positive_whole(const nlohmann::json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() > 0;
  if (v.is_number_integer()) return v.get<std::int64_t>() > 0;
  if (v.is_number_float()) {
    const double d = v.get<double>();
    return std::isfinite(d) && d > 0 && std::floor(d) == d;
  }
  return false;
}

// Each write reads the whole file and renames its part file (created exclusively) into place:
// two of this process at once would lose one.
std::mutex& write_lock() {
  static std::mutex lock;
  return lock;
}

// The failure printed, and the status line's sentence for it.
KeptNote report(const fs::path& path, std::string_view why) {
  fmt::print(stderr, "settings {}: {}\n", text::path_text(path), why);
  return KeptNote{KeptNote::Kind::not_kept,
                  fmt::format("Your choices are not being kept ({}: {}).", text::path_text(path), why)};
}

// Holds an exclusive lock on the folder of the settings file while it lives, so that a write in
// another process (a second window) waits for this one's read, change and rename.
// The folder is locked rather than a file beside the settings, so that nothing is left there; a
// folder that cannot be opened leaves only this process's own ordering.
class FolderLock {
 public:
  explicit FolderLock(const fs::path& file) {
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::error_code ec;
    fs::create_directories(folder, ec);
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);  // the lock goes with the descriptor
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace

std::optional<fs::path> settings_path(const std::optional<fs::path>& given) {
  if (given) return given;
  if (auto config = platform::config_folder()) return *config / "sorvane" / "settings.json";
  return std::nullopt;
}

std::optional<std::string> setting(const fs::path& path, std::string_view key) {
  auto kept = read_kept(path);
  if (!kept) return std::nullopt;
  const auto it = kept->doc.find(key);
  if (it == kept->doc.end() || !it->is_string()) return std::nullopt;
  auto value = it->get<std::string>();
  if (value.empty()) return std::nullopt;
  return value;
}

std::optional<KeptNote> keep_setting(const fs::path& path, std::string_view key, std::string_view value) {
  std::lock_guard g(write_lock());
  const FolderLock across(path);
  auto kept = read_kept(path);
  if (!kept) return report(path, kept.error());
  std::optional<KeptNote> note;
  if (kept->damaged) {
    fs::path backup = path;
    backup += ".bak";
    // Only a plain file is replaced by the copy: a FIFO there would be written into, and block.
    std::error_code ec;
    if (const auto st = fs::status(backup, ec); fs::exists(st) && !fs::is_regular_file(st))
      return report(backup, "not a regular file");
    if (auto saved = write_whole(backup, *kept->damaged); !saved) return report(backup, saved.error());
    note = KeptNote{KeptNote::Kind::reset,
                    fmt::format("The settings file could not be read, so your choices start again from the "
                                "defaults; the old file is kept as {}.",
                                text::path_text(backup))};
  }
  nlohmann::json& doc = kept->doc;
  doc[std::string(key)] = std::string(value);
  if (const auto v = doc.find("version"); v == doc.end() || !positive_whole(*v)) doc["version"] = 1;
  const std::string out = text::json_dump(doc, 2);
  if (auto written = write_whole(path, std::as_bytes(std::span(out.data(), out.size()))); !written)
    return report(path, written.error());
  return note;
}

}  // namespace tessaline::live
