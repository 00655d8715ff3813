#include "platform/folders.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool plain_name(std::string_view name) {
  return name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

std::optional<std::filesystem::path> user_cache_folder(std::string_view subfolder) {
  if (!plain_name(subfolder)) return std::nullopt;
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

}  // namespace platform
