/*
 * Settles which folder the presets are looked for in. home() gathers what the process can tell
 * into a HomePlaces, and find_home decides from that record, touching the disk only to test for
 * folders and, as a last resort, to create one. An empty result stands for a working folder that
 * already serves as well as for a search that failed, so a caller cannot tell the two apart.
 */
#include "tessaline/standalone/home.hpp"

#include <cstdlib>
#include <system_error>

#include "tessaline/files/folders.hpp"

namespace tessaline {
namespace {

bool is_folder(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_directory(p, ec);
}

}  // namespace

bool is_home(const std::filesystem::path& folder) {
  return is_folder(folder / "presets") || is_folder(folder / "tests" / "listen");
}

std::optional<std::filesystem::path> find_home(const HomePlaces& places) {
  if (!places.working || !places.program) return std::nullopt;
  if (is_home(*places.working)) return std::nullopt;
  std::filesystem::path folder = places.program->parent_path();
  // At most five folders are tested. For /opt/a/bin/prog they are /opt/a/bin, /opt/a, /opt and /,
  // where the root check ends the walk, as the root is its own parent.
  for (int tried = 0; tried < 5 && !folder.empty(); ++tried) {
    if (is_home(folder)) return folder;
    if (folder == folder.root_path()) break;
    folder = folder.parent_path();
  }
  // An empty TESSALINE_HOME names no folder: "presets" would be made wherever the program was
  // started from.
  std::filesystem::path base;
  if (places.tessaline_home) {
    base = *places.tessaline_home;
  } else if (places.user_folder) {
    base = places.user_folder();
  }
  if (base.empty()) return std::nullopt;
  std::error_code ec;
  std::filesystem::create_directories(base / "presets", ec);
  if (ec || !is_folder(base / "presets")) return std::nullopt;
  return base;
}

std::optional<std::filesystem::path> home() {
  HomePlaces places;
  std::error_code ec;
  if (auto here = std::filesystem::current_path(ec); !ec) places.working = here;
  if (auto self = std::filesystem::read_symlink("/proc/self/exe", ec); !ec) places.program = self;
  if (const char* v = std::getenv("TESSALINE_HOME")) places.tessaline_home = v;
  places.user_folder = user_folder;
  return find_home(places);
}

}  // namespace tessaline
