/*
 * Names are taken apart into code points, filtered one at a time and put together again as UTF-8,
 * so allowed characters of any script come through unchanged. A preset's stem is filtered first,
 * trimmed next and compared with the device names last, since each step can uncover work for the
 * following one. The numbering works the other way round, reading the entries a folder already
 * has.
 */
#include "tessaline/live/file_names.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <system_error>

#include "tessaline-core/selections/plain.hpp"
#include "tessaline-core/util/number_text.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline/text/utf8_text.hpp"

namespace tessaline::live {
namespace {

// The code points of UTF-8 text; an ill-formed sequence reads as U+FFFD.
template <class F>
void each_code_point(std::string_view s, F&& f) {
  // U8_NEXT works with signed 32-bit indices, hence the casts. It moves i past what it read, so
  // the loop has no step of its own, and it gives a negative c for an ill-formed sequence.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto length = static_cast<std::int32_t>(s.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    f(static_cast<char32_t>(c < 0 ? 0xFFFD : c));
  }
}

void append(std::string& out, char32_t c) {
  std::array<std::uint8_t, U8_MAX_LENGTH> buf{};
  std::int32_t n = 0;
  U8_APPEND_UNSAFE(buf.data(), n, static_cast<UChar32>(c));  // c came from U8_NEXT: a scalar value
  out.append(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(n));
}

bool kept_in_file_name(char32_t c) {
  if (c <= 31 || (c >= 127 && c <= 159)) return false;
  return std::u32string_view(U"\\/:*?\"<>|").find(c) == std::u32string_view::npos;
}

bool white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

// The first loop takes any mix of dots and blanks off the end, so "Take 1. ." becomes "Take 1";
// leading dots stay. Text of white space alone comes out empty.
std::u32string trimmed(std::u32string s) {
  while (!s.empty() && (s.back() == U'.' || s.back() == U' ')) s.pop_back();
  std::size_t first = 0;
  while (first < s.size() && white_space(s[first])) ++first;
  std::size_t last = s.size();
  while (last > first && white_space(s[last - 1])) --last;
  return s.substr(first, last - first);
}

bool reserved_device(const std::string& stem) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(stem);
  // The root locale keeps the result independent of the system's language.
  u.toUpper(icu::Locale::getRoot());
  std::string upper;
  u.toUTF8String(upper);
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  // The size is tested before upper[3] is read, and it keeps longer names out: "com1" matches,
  // "com10" does not.
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '0' &&
         upper[3] <= '9';
}

// The file name without its last extension, as bytes; ".." has none.
std::string_view stem_bytes(std::string_view name) {
  // The last dot of ".." is at index 1, so the rule below would give it the stem ".".
  if (name == "." || name == "..") return {};
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

std::string preset_file_name(std::string_view name) {
  std::u32string kept;
  each_code_point(name, [&](char32_t c) {
    if (kept_in_file_name(c)) kept.push_back(c);
  });
  std::string stem;
  for (char32_t c : trimmed(std::move(kept))) append(stem, c);
  // Tested on the finished stem, because filtering and trimming can lay a device name bare: "con?.
  // " shrinks to "con" and is saved as "con preset".
  if (reserved_device(stem)) stem += " preset";
  return stem;
}

std::string file_word(std::string_view name) {
  std::string word;
  each_code_point(name, [&](char32_t c) {
    // Done before the test below, which would drop a blank: "My take #2" becomes "My_take_2".
    if (c == U' ') c = U'_';
    if (c == U'-' || c == U'_' || tessaline_core::selections::alphanumeric(c)) append(word, c);
  });
  return word.empty() ? "untitled" : word;
}

std::uint32_t numbered(const std::filesystem::path& folder, std::string_view prefix) {
  std::optional<std::uint32_t> largest;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  for (const std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path name = it->path().filename();
    // The stem is a view into `name`, which therefore has to be a local that outlives it.
    const std::string_view stem = stem_bytes(name.native());
    if (!text::valid_utf8(stem) || !stem.starts_with(prefix)) continue;
    const auto n = tessaline_core::util::parse_unsigned<std::uint32_t>(stem.substr(prefix.size()));
    // The extension plays no part: with the prefix "take ", "take 2.mid" and "take 9.wav" give 10.
    // An error while listing ends the loop and keeps the largest number found so far.
    if (n && (!largest || *n > *largest)) largest = n;
  }
  return largest ? tessaline_core::util::sat_add<std::uint32_t>(*largest, 1) : 1;
}

}  // namespace tessaline::live
