/*
 * Builds the list of built-ins once from the embedded texts and looks names up in it. Each text
 * goes through built_in_from, which scans its first lines for three members and falls back to a
 * JSON parse when the scan misses one. The entries keep views of the embedded texts, not copies,
 * and built_in_named returns pointers into the same static list, which does not change once built.
 */
#include "tessaline/presets/builtin.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <nlohmann/json.hpp>
#include <vector>

#include "tessaline/presets/builtin_texts.hpp"

namespace tessaline {
namespace {

// Code point at the start of `s` and its length in bytes; invalid UTF-8 reads as one byte
// that is no white space.
std::pair<UChar32, int> first_code_point(std::string_view s) {
  // The macro reads a byte before any length check, so `s` must not be empty; both trims test that
  // first.
  int32_t i = 0;
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, static_cast<int32_t>(s.size()), c);
  return {c, i};
}

std::pair<UChar32, int> last_code_point(std::string_view s) {
  int32_t i = static_cast<int32_t>(s.size());
  UChar32 c;
  U8_PREV(reinterpret_cast<const uint8_t*>(s.data()), 0, i, c);
  return {c, static_cast<int>(s.size()) - i};
}

// The ICU macros give a negative value for ill-formed UTF-8, which ends a trim.
bool white(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

std::string_view trim_start(std::string_view s) {
  while (!s.empty()) {
    const auto [c, n] = first_code_point(s);
    if (!white(c)) break;
    s.remove_prefix(static_cast<std::size_t>(n));
  }
  return s;
}

std::string_view trim(std::string_view s) {
  s = trim_start(s);
  while (!s.empty()) {
    const auto [c, n] = last_code_point(s);
    if (!white(c)) break;
    s.remove_suffix(static_cast<std::size_t>(n));
  }
  return s;
}

std::string member_text(const nlohmann::json& object, const char* key) {
  // A failed parse also ends here: with exceptions off it yields a discarded value, which is no
  // object.
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

BuiltIn built_in_from(std::string_view text) {
  auto name = fast_json_str(text, "name");
  auto description = fast_json_str(text, "description");
  auto family = fast_json_str(text, "family");
  if (name && description && family)
    return {std::move(*name), std::move(*description), std::move(*family), text};
  // Only a text laid out otherwise gets the full parse.
  const auto value = nlohmann::json::parse(text, nullptr, false);
  return {member_text(value, "name"), member_text(value, "description"), member_text(value, "family"), text};
}

std::optional<std::string> fast_json_str(std::string_view text, std::string_view key) {
  std::string prefix;
  prefix.reserve(key.size() + 3);
  // The colon belongs to the prefix, so a line such as "name" : "x" is not matched and is left to
  // the full parse.
  prefix.append("\"").append(key).append("\":");
  for (int line_no = 0; line_no < 12 && !text.empty(); ++line_no) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    line = trim(line);
    if (!line.starts_with(prefix)) continue;
    line = trim_start(line.substr(prefix.size()));
    if (!line.starts_with('"')) return std::nullopt;
    const auto close = line.find('"', 1);
    if (close == std::string_view::npos) return std::nullopt;
    const auto value = line.substr(1, close - 1);
    if (value.find('\\') != std::string_view::npos) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

std::span<const BuiltIn> built_ins() {
  static const std::vector<BuiltIn> list = [] {
    std::vector<BuiltIn> out;
    for (const auto& embedded : detail::builtin_texts()) out.push_back(built_in_from(embedded.text));
    return out;
  }();
  return list;
}

const BuiltIn* built_in_named(std::string_view name) {
  const std::string wanted = plain(name);
  for (const auto& b : built_ins()) {
    if (plain(b.name) == wanted) return &b;
  }
  return nullptr;
}

}  // namespace tessaline
