#pragma once
// What every measured table shares: where its text comes from (built in, or a file named in an
// environment variable), reading its JSON members into records with the reader's messages, and
// the note-name keys.
#include <array>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessaline_core::model::table_io {

using Json = nlohmann::json;
template <class T>
using Read = std::expected<T, std::string>;

// Largest override file read; a larger one is refused unread.
inline constexpr std::size_t kOverrideLimit = 16u << 20;

// Every variable that may name a table's override file. A cache of anything computed from the
// tables keys on what these give (overrides_key), so an accessor may read no other.
inline constexpr std::array<std::string_view, 14> kTableVariables = {
    "TESSALINE_VOICING",   "TESSALINE_VOICING_TOP", "TESSALINE_VOICING_TOP_B", "TESSALINE_VOICING_EVERY",
    "TESSALINE_RING",      "TESSALINE_RING_B",      "TESSALINE_RING_TONE",     "TESSALINE_TONE_MATCH",
    "TESSALINE_TONE_EVEN", "TESSALINE_TOUCH",       "TESSALINE_STRIKE",        "TESSALINE_REGULATION",
    "TESSALINE_TOP_LEVEL", "TESSALINE_PING"};

// The name of a table variable, checked against kTableVariables when the program is compiled.
class TableVariable {
 public:
  // Not explicit: an accessor passes the literal.
  consteval TableVariable(const char* name) : name_(name) {
    bool listed = false;
    for (std::string_view v : kTableVariables) listed = listed || v == std::string_view(name);
    if (!listed) throw "a table variable missing from kTableVariables";
  }
  const char* name() const noexcept { return name_; }

 private:
  const char* name_;
};

// The overrides in effect, as a cache key: for each set variable of kTableVariables its name,
// its value and a hash of the text its file gives now (or that it gives none). Empty when none
// is set. Reads every override file.
std::string overrides_key();

// The text of a table: the file named by `variable` when it is set to UTF-8 and the file reads
// as UTF-8, else `builtin`. Nothing when the file is malformed as a file (not a regular file, or
// larger than kOverrideLimit): the table is then absent, as for malformed JSON.
std::optional<std::string> table_text(const char* variable, std::string_view builtin);

// The built-in text of a table, by its file name in data/piano/ ("voicing_c5.json").
std::string_view builtin_text(std::string_view file);

// What an accessor returns for its once-built table: the table, or nullptr when it is absent.
template <class T>
const T* present(const std::optional<T>& table) {
  return table ? &*table : nullptr;
}

// A table as its accessor builds it: the text (table_text) read by `parse`, which gives the
// table or an error (std::expected) or nothing (std::optional). Absent on any failure; the
// message is dropped.
template <class T, class Parse>
std::optional<T> load(TableVariable variable, std::string_view file, Parse&& parse) {
  const auto text = table_text(variable.name(), builtin_text(file));
  if (!text) return std::nullopt;
  auto table = parse(*text);
  if (!table) return std::nullopt;
  return std::optional<T>(std::move(*table));
}

// "invalid type: string \"x\", expected f64".
std::string invalid_type(const Json& v, std::string_view expected);

Read<double> f64(const Json& v);
Read<std::optional<double>> optional_f64(const Json& v);

template <class T, class F>
Read<std::vector<T>> seq(const Json& v, F&& element) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
  std::vector<T> out;
  out.reserve(v.size());
  for (const Json& e : v) {
    auto x = element(e);
    if (!x) return std::unexpected(std::move(x.error()));
    out.push_back(std::move(*x));
  }
  return out;
}

Read<std::vector<double>> f64_seq(const Json& v);

// A fixed-length array of numbers ([low, high] pairs, four-number envelopes), or null.
Read<std::optional<std::vector<double>>> optional_f64_array(const Json& v, std::size_t length);

// The members of a record, in the order given, from an object or from an array of its members.
// Optional members may be left out (a null pointer); unknown object members are ignored.
struct Field {
  const char* name;
  bool required = true;
};
Read<std::vector<const Json*>> record(const Json& v, std::string_view name, std::span<const Field> fields);

// An object's members in name order.
Read<std::vector<std::pair<std::string, const Json*>>> members(const Json& v);

// A note name as a key: an optional "+", then decimal digits, at most 255. The error texts are
// "cannot parse integer from empty string", "invalid digit found in string" and "number too
// large to fit in target type".
Read<std::uint8_t> note_key(std::string_view name);

}  // namespace tessaline_core::model::table_io
