#include "platform/folders.hpp"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_io.hpp"

namespace platform {
namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  std::filesystem::path p(v);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

// mkdir -p with mode 0700 for every folder it makes; folders that exist are left as they are.
bool make_folders(const std::filesystem::path& path) {
  std::filesystem::path at;
  for (const auto& part : path) {
    at /= part;
    if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Opened without following a link in the last step, then judged by what was opened, so a link
// swapped in between the test and the use cannot pass.
bool private_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
  if (ok && (st.st_mode & 077) != 0) ok = ::fchmod(fd, 0700) == 0;
  ::close(fd);
  return ok;
}

// Same folder, ignoring trailing and doubled separators.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  return a.lexically_normal() / "" == b.lexically_normal() / "";
}

// The value of KEY="…" in user-dirs.dirs syntax: shell-style double quotes, only $HOME expanded.
std::optional<std::filesystem::path> entry_value(std::string_view line, const std::filesystem::path& home) {
  const std::size_t open = line.find('"');
  const std::size_t close = line.rfind('"');
  if (open == std::string_view::npos || close <= open) return std::nullopt;
  std::string value;
  for (std::size_t i = open + 1; i < close; ++i) {
    if (line[i] == '\\' && i + 1 < close) ++i;
    value += line[i];
  }
  constexpr std::string_view kHome = "$HOME";
  if (value.starts_with(kHome) && (value.size() == kHome.size() || value[kHome.size()] == '/')) {
    return home / std::filesystem::path(value.substr(kHome.size())).relative_path();
  }
  std::filesystem::path p(value);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

}  // namespace

std::optional<std::filesystem::path> user_cache_folder(std::string_view subfolder) {
  if (!subfolder.empty() && !plain_name(subfolder)) return std::nullopt;
  std::optional<std::filesystem::path> base = absolute_env("XDG_CACHE_HOME");
  if (!base) {
    auto home = absolute_env("HOME");
    if (!home) return std::nullopt;
    base = *home / ".cache";
  }
  std::filesystem::path folder = *base / "sorvane";
  if (!make_folders(folder) || !private_folder(folder)) return std::nullopt;
  if (subfolder.empty()) return folder;
  folder /= subfolder;
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  if (!private_folder(folder)) return std::nullopt;
  return folder;
}

std::optional<std::filesystem::path> documents_folder() {
  const auto home = absolute_env("HOME");
  if (!home) return std::nullopt;
  std::ifstream in(*config_folder() / "user-dirs.dirs");  // HOME is set, so there is one
  std::optional<std::filesystem::path> found;
  for (std::string line; std::getline(in, line);) {
    std::string_view l(line);
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    if (l.starts_with("XDG_DOCUMENTS_DIR=")) found = entry_value(l, *home);  // the last one counts
  }
  if (!found || same_folder(*found, *home)) return std::nullopt;
  return found;
}

std::optional<std::filesystem::path> data_home() {
  if (auto d = absolute_env("XDG_DATA_HOME")) return d;
  if (auto h = absolute_env("HOME")) return *h / ".local" / "share";
  return std::nullopt;
}

std::optional<std::filesystem::path> config_folder() {
  if (auto c = absolute_env("XDG_CONFIG_HOME")) return c;
  if (auto h = absolute_env("HOME")) return *h / ".config";
  return std::nullopt;
}

}  // namespace platform
