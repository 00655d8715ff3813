/*
 * Turns command line paths into a flat list of files, then into pieces with versions. collect()
 * checks what exists and expands folders; group() reads piece and version from each file's stem,
 * split at underscores. Stems are cut from the raw bytes of the name and converted to valid UTF-8
 * afterwards, so labels can be printed while Version::path keeps the exact path. The grouping is
 * all or nothing: one name that doesn't fit puts all the files into a single piece.
 */
#include "tessaline/text/path_text.hpp"
#include "tessaline/compare/sets.hpp"

#include <algorithm>
#include <system_error>

#include "tessaline-core/util/ascii.hpp"
#include "tessaline/text/utf8_text.hpp"

namespace tessaline::compare {
namespace {

namespace fs = std::filesystem;
using tessaline::text::path_text;

// The raw bytes of the file name and the position of its extension's dot, if it has one.
struct NameParts {
  std::string name;
  std::optional<std::size_t> dot;
};

NameParts name_parts(const fs::path& path) {
  NameParts p{path.filename().native(), std::nullopt};
  if (p.name == "." || p.name == "..") p.name.clear();
  const std::size_t dot = p.name.rfind('.');
  // The last dot counts, so "take.1.wav" has the extension "wav". A dot at position 0 does not, so
  // ".wav" has none.
  if (dot != std::string::npos && dot > 0) p.dot = dot;
  return p;
}

bool audio_extension(const fs::path& path) {
  const NameParts p = name_parts(path);
  if (!p.dot) return false;
  const std::string ext = p.name.substr(*p.dot + 1);
  if (!tessaline::text::valid_utf8(ext)) return false;
  const std::string lower = tessaline_core::util::ascii_lower(ext);
  return lower == "wav" || lower == "flac";
}

// Keeps empty parts: "a__b" gives "a", "" and "b", and an empty string gives one empty part. The
// result is therefore never empty.
std::vector<std::string> split(const std::string& s, char at) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t i = s.find(at, from);
    parts.push_back(s.substr(from, i == std::string::npos ? std::string::npos : i - from));
    if (i == std::string::npos) return parts;
    from = i + 1;
  }
}

// Joins the parts from `from` up to but not including `to`, restoring the underscores that split()
// removed.
std::string join(const std::vector<std::string>& parts, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += '_';
    out += parts[i];
  }
  return out;
}

bool all_digits(const std::string& s) {
  // An empty part is no number, so a double underscore is not taken for a version. Comparing with
  // '0' and '9' keeps the test independent of the locale.
  return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

fs::path folder_of(const fs::path& file) {
  const fs::path parent = file.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

std::string file_stem_text(const fs::path& path) {
  const NameParts p = name_parts(path);
  return tessaline::text::lossy_utf8(p.dot ? p.name.substr(0, *p.dot) : p.name);
}

std::expected<std::vector<fs::path>, std::string> collect(const std::vector<fs::path>& paths) {
  std::vector<fs::path> out;
  for (const fs::path& given : paths) {
    std::error_code ec;
    const fs::file_status st = fs::status(given, ec);
    if (!ec && fs::is_directory(st)) {
      fs::directory_iterator it(given, ec);
      if (ec) return std::unexpected(path_text(given) + ": " + ec.message());
      std::vector<fs::path> taken;
      for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        // Separate from the walk's error code: an entry that cannot be examined is skipped and the
        // walk goes on.
        std::error_code fe;
        if (fs::is_regular_file(it->path(), fe) && !fe && audio_extension(it->path())) taken.push_back(it->path());
      }
      // Sorted within each folder only; the order of the arguments themselves is kept.
      std::ranges::sort(taken);
      out.insert(out.end(), taken.begin(), taken.end());
    } else if (!ec && fs::is_regular_file(st)) {
      // A file named directly is taken whatever its extension.
      out.push_back(given);
    } else {
      return std::unexpected(path_text(given) + ": not found");
    }
  }
  // Counted over all the arguments, so one file and a folder holding another are enough. A file
  // given twice counts twice.
  if (out.size() < 2) return std::unexpected(std::string("give at least two audio files (or a folder holding them)"));
  return out;
}

std::vector<Set> group(const std::vector<fs::path>& paths) {
  std::vector<Set> sets;
  bool fits = true;
  for (const fs::path& path : paths) {
    const std::vector<std::string> parts = split(file_stem_text(path), '_');
    std::optional<std::size_t> at;
    // The bounds demand a part before the number and one after it, so neither "3_waltz" nor
    // "waltz_3" fits. The first number wins: "op_9_2_slow" is version "9 2_slow" of piece "op".
    for (std::size_t i = 1; i + 1 < parts.size(); ++i) {
      if (all_digits(parts[i])) {
        at = i;
        break;
      }
    }
    if (!at) {
      fits = false;
      break;
    }
    const std::string name = join(parts, 0, *at);
    Version v{parts[*at] + " " + join(parts, *at + 1, parts.size()), path};
    // A linear search over a vector keeps the pieces in order of first appearance.
    auto it = std::ranges::find(sets, name, &Set::name);
    if (it == sets.end()) sets.push_back(Set{name, {std::move(v)}, std::nullopt});
    else it->versions.push_back(std::move(v));
  }
  if (fits && std::ranges::none_of(sets, [](const Set& s) { return s.versions.size() < 2; })) return sets;
  if (paths.empty()) return {};
  // Whole stems serve as labels here, since no version number could be relied on.
  Set all{"files", {}, std::nullopt};
  for (const fs::path& path : paths) all.versions.push_back({file_stem_text(path), path});
  return {std::move(all)};
}

}  // namespace tessaline::compare
