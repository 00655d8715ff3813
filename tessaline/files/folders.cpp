/*
 * Chooses where the user's presets and recordings live, and writes files by replacing them in one
 * step. The choice falls from the documents folder to the data home to the temporary folder, and
 * is worked out afresh at every call. For writing, write_whole makes the parent folders and hands
 * over to replace_file, which takes one PartFile through creation, writing and commit and turns
 * error numbers into words.
 */
#include "tessaline/files/folders.hpp"

#include <string>
#include <system_error>
#include <vector>

#include "platform/folders.hpp"
#include "tessaline/files/part_file.hpp"

namespace tessaline {
namespace {

std::string os_message(int err) { return std::generic_category().message(err); }

// Component by component: empty names (doubled or trailing separators) and inner "." do not
// count; ".." is a name like any other, as the folders are never looked up.
std::vector<std::string> components(const std::filesystem::path& p) {
  std::vector<std::string> out;
  for (const auto& c : p) {
    const std::string name = c.string();
    // A leading "." stays, so "./a" gives {".", "a"} and differs from "a", while "/a//b/" and
    // "/a/./b" both give {"/", "a", "b"}.
    if (name.empty() || (name == "." && !out.empty())) continue;
    out.push_back(name);
  }
  return out;
}

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  return components(a) == components(b);
}

}  // namespace

std::filesystem::path user_folder() {
  if (auto docs = platform::documents_folder()) return *docs / "Sorvane";
  return fallback_folder();
}

std::filesystem::path fallback_folder() {
  if (auto data = platform::data_home()) return *data / "sorvane";
  std::error_code ec;
  std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  return tmp / "sorvane";
}

std::optional<std::string> fallback_note(const std::filesystem::path& folder) {
  if (platform::documents_folder()) return std::nullopt;
  if (!same_folder(folder, fallback_folder())) return std::nullopt;
  return "Your desktop didn't name a Documents folder, so your presets and recordings are kept in " +
         folder.string() + ".";
}

std::expected<void, std::string> replace_file(const std::filesystem::path& path,
                                              std::span<const std::byte> bytes) {
  auto file = PartFile::create_file(path);
  // Creation can also fail with PartFile's own negative codes, which the system's messages don't
  // cover; writing and commit give errno values.
  if (!file) return std::unexpected(part_error_text(file.error()));
  // Returning here destroys the uncommitted file, and with it the part file on disk.
  if (auto w = file->write(bytes); !w) return std::unexpected(os_message(w.error()));
  if (auto c = file->commit(); !c) return std::unexpected(os_message(c.error()));
  return {};
}

std::expected<void, std::string> write_whole(const std::filesystem::path& path,
                                             std::span<const std::byte> bytes) {
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(os_message(ec.value()));
  }
  return replace_file(path, bytes);
}

}  // namespace tessaline
