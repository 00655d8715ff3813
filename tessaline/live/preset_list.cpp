/*
 * Builds two views of the available presets, labelled rows with headings and a flat list to step
 * through, and finds positions in them. Both put built-ins first and saved files after, with
 * identifiers from the same two helpers, so an identifier means the same preset in either. The
 * searches touch no files: they work on the list they are given.
 */
#include "tessaline/live/preset_list.hpp"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>

#include "tessaline/live/preset_files.hpp"
#include "tessaline/text/path_text.hpp"

namespace tessaline::live {
namespace {

std::string set_id(std::size_t index) { return fmt::format("set:{}", index); }
std::string file_id(const std::filesystem::path& path) { return "file:" + text::path_text(path); }

std::string saved_label(const std::filesystem::path& path) {
  // A file that cannot be read or has no layers array still gets a row, just without the count.
  const auto layers = layers_in(path);
  const std::string about = layers ? fmt::format("Your saved preset, {} layers.", *layers) : "Your saved preset.";
  return text::file_stem_text(path) + "\t" + about;
}

// The letter as the jump compares it: ASCII letters and everything from U+00C0 up lower-cased
// (the first code point of the full mapping), the rest as it is.
char32_t letter_key(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c - U'A' + U'a';
  if (c < 0xC0) return c;
  icu::UnicodeString one(static_cast<UChar32>(c));
  one.toLower(icu::Locale::getRoot());
  // A full mapping can grow: U+0130 becomes i and a combining dot, and keeping the first lets it
  // match a typed i.
  return one.isEmpty() ? c : static_cast<char32_t>(one.char32At(0));
}

std::optional<char32_t> first_letter(std::string_view label) {
  for (const std::string_view mark : {"(•) ", "( ) "})
    while (label.starts_with(mark)) label.remove_prefix(mark.size());
  if (label.empty()) return std::nullopt;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(label.data());
  std::int32_t i = 0;
  UChar32 c;
  // U8_NEXT gives a negative value for malformed UTF-8, which then counts as U+FFFD.
  U8_NEXT(bytes, i, static_cast<std::int32_t>(label.size()), c);
  return static_cast<char32_t>(c < 0 ? 0xFFFD : c);
}

}  // namespace

std::vector<PresetRow> preset_rows(const std::filesystem::path& home, std::span<const BuiltIn> list) {
  std::vector<PresetRow> rows;
  std::string previous;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const BuiltIn& b = list[i];
    // Compares with the preceding built-in only, so a family split into two parts of the list gets
    // two headings.
    if (b.family != previous) {
      rows.emplace_back(std::string(kHeadingPrefix) + b.family, b.family);
      previous = b.family;
    }
    rows.emplace_back(set_id(i), b.name + "\t" + b.description);
  }
  const auto files = preset_files(home);
  if (files.empty()) return rows;
  rows.emplace_back(std::string(kHeadingPrefix) + "saved", "Your presets");
  for (const auto& path : files) rows.emplace_back(file_id(path), saved_label(path));
  return rows;
}

std::vector<PresetEntry> preset_entries(const std::filesystem::path& home, std::span<const BuiltIn> list) {
  std::vector<PresetEntry> order;
  for (std::size_t i = 0; i < list.size(); ++i) order.emplace_back(set_id(i), list[i].name);
  for (const auto& path : preset_files(home)) order.emplace_back(file_id(path), text::file_stem_text(path));
  return order;
}

std::optional<std::string> preset_step(std::span<const PresetEntry> order, bool forward,
                                       const std::optional<std::pair<std::string, std::string>>& last,
                                       std::string_view shown_name) {
  const auto find = [&](auto&& same) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < order.size(); ++i)
      if (same(order[i])) return i;
    return std::nullopt;
  };
  std::optional<std::size_t> here;
  // The identifier tells namesakes apart: with a built-in and a saved file both called Bells, the
  // name alone would find the built-in, which comes first.
  if (last && last->second == shown_name)
    here = find([&](const PresetEntry& e) { return e.first == last->first; });
  if (!here) here = find([&](const PresetEntry& e) { return e.second == shown_name; });
  if (!here) {
    if (order.empty()) return std::nullopt;
    return forward ? order.front().first : order.back().first;
  }
  // Of 3 entries, index 2 has no next and index 0 no previous; testing first also keeps the
  // subtraction from wrapping below zero.
  if (forward) return *here + 1 < order.size() ? std::optional(order[*here + 1].first) : std::nullopt;
  return *here > 0 ? std::optional(order[*here - 1].first) : std::nullopt;
}

std::optional<std::size_t> row_by_letter(std::span<const PresetRow> rows, std::size_t selected, char32_t letter) {
  const std::size_t n = rows.size();
  const char32_t key = letter_key(letter);
  for (std::size_t k = 1; k <= n; ++k) {
    // With 5 rows and row 2 selected this visits 3, 4, 0, 1, 2. The inner modulo brings a
    // selection past the end into range, and with no rows the loop never runs, so n is not zero
    // here.
    const std::size_t row = (selected % n + k) % n;
    if (rows[row].first.starts_with(kHeadingPrefix)) continue;
    if (const auto first = first_letter(rows[row].second); first && letter_key(*first) == key) return row;
  }
  return std::nullopt;
}

}  // namespace tessaline::live
