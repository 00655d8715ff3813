// The MIDI file chooser: where it opens and what its title says.
#include <system_error>

#include <fmt/format.h>

#include "tessaline-core/util/number_text.hpp"
#include "tessaline/browse/browse.hpp"
#include "tessaline/desktop/desktop.hpp"

namespace tessaline::browse {
namespace {

// The key under which open_box stores the folder of the last chosen MIDI file and file_words finds
// it again. Another chooser using the same two numbers would share that folder.
constexpr Id kMidiChooser{.high = 0x6B1F3C2E8D4A4F6BULL, .low = 0x9E215A7C0D3B9F41ULL};

// Passing an error code makes a missing or unreadable path answer false instead of throwing.
bool is_folder(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_directory(p, ec);
}

// The starting folder: the remembered one, the archive's newest songs (two levels deep: a year,
// then a month), the open file's folder, the working folder.
std::optional<std::filesystem::path> start_folder(const std::optional<std::filesystem::path>& remembered,
                                                  const std::optional<std::filesystem::path>& current,
                                                  const std::optional<std::filesystem::path>& archive) {
  // A remembered folder that has since been removed falls through to the next choice.
  if (remembered && is_folder(*remembered)) return remembered;
  // Once there is an archive, this block returns in each case, so the open file's folder is not
  // considered. With archive/2024/11 the month folder is the answer; a year without numbered
  // folders is itself the answer.
  if (archive) {
    const auto newest = newest_songs(*archive);
    if (!newest) return archive;
    if (auto inner = newest_songs(*newest)) return inner;
    return newest;
  }
  // A bare file name has an empty parent path, which is no folder, so the working folder is tried
  // next.
  if (current && is_folder(current->parent_path())) return current->parent_path();
  std::error_code ec;
  auto here = std::filesystem::current_path(ec);
  // None is a valid result: file_words then looks up the folder stored under the chooser's id.
  if (ec) return std::nullopt;
  return here;
}

}  // namespace

std::optional<std::filesystem::path> newest_songs(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::optional<std::pair<std::uint32_t, std::filesystem::path>> best;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    // A listing that fails partway still yields the best folder found so far.
    if (ec) break;
    std::error_code kind_ec;
    if (!it->is_directory(kind_ec)) continue;
    const auto n = tessaline_core::util::parse_unsigned<std::uint32_t>(it->path().filename().native());
    if (!n) continue;
    // The comparison is by number, so 12 beats 9, which it would not as text. On equal numbers >=
    // lets the later entry replace the earlier one.
    if (!best || *n >= best->first) best = std::pair(*n, it->path());
  }
  if (!best) return std::nullopt;
  return best->second;
}

Kind midi_request(const std::optional<std::filesystem::path>& remembered,
                  const std::optional<std::filesystem::path>& current,
                  const std::optional<std::filesystem::path>& documents) {
  std::optional<std::filesystem::path> archive;
  if (documents) {
    const auto songs = *documents / "Brindlewick" / "midi_archive";
    if (is_folder(songs)) archive = songs;
  }
  Kind kind{.folder = start_folder(remembered, current, archive),
            .id = kMidiChooser,
            .filters = {{"MIDI files", "*.mid;*.midi"}, {"All files", "*.*"}},
            .title = "Open MIDI"};
  if (archive && kind.folder) {
    // Both paths are normalized first, since the comparison is purely textual. A start in
    // archive/2024/11 gives "2024/11" for the title, the archive itself gives ".", and a folder
    // elsewhere begins with ".." and keeps the plain title.
    const auto inside = kind.folder->lexically_normal().lexically_relative(archive->lexically_normal());
    if (inside == ".") {
      kind.title = "Open MIDI: Brindlewick songs";
    } else if (!inside.empty() && *inside.begin() != "..") {
      kind.title = fmt::format("Open MIDI: Brindlewick songs, {}", inside.string());
    }
  }
  return kind;
}

Chooser<std::filesystem::path> midi_file(const std::optional<std::filesystem::path>& remembered,
                                         const std::optional<std::filesystem::path>& current) {
  return open_box(midi_request(remembered, current, desktop::known_folder(true)));
}

}  // namespace tessaline::browse
