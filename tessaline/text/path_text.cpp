/*
 * Turns paths into text for messages. The stem is cut from the file name, and all results pass
 * through lossy_utf8, so they are for showing: a name with replaced bytes no longer opens its
 * file.
 */
#include "tessaline/text/path_text.hpp"

#include "tessaline/text/utf8_text.hpp"

namespace tessaline::text {

std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

std::string file_name_text(const std::filesystem::path& path) {
  // The last named component: trailing separators and "." components do not count, ".." has none.
  std::string last;
  for (const auto& part : path) {
    const std::string& p = part.native();
    // "a/b/" iterates as "a", "b" and an empty part, so "b" stays the last name.
    if (p.empty() || p == "." || p == "/") continue;
    last = p;
  }
  if (last == "..") return {};
  return lossy_utf8(last);
}

std::string file_stem_text(const std::filesystem::path& path) {
  std::string name = file_name_text(path);
  const std::size_t dot = name.rfind('.');
  // Only the last extension goes: "a.tar.gz" becomes "a.tar".
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

}  // namespace tessaline::text
