/*
 * Loads table text, from a file named by an environment variable or from the built-in text, and
 * turns parsed JSON into typed values. The readers return either a value or an error message, and
 * the composite ones pass an element's error up unchanged. overrides_key sums up the overrides in
 * force as one string. record and members hand out pointers into the JSON they are given, so that
 * document must outlive their results and stay unmodified.
 */
#include "tessaline-core/model/table_io.hpp"

#include <fmt/format.h>
#include <unicode/utf8.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "platform/file_io.hpp"
#include "tessaline-core/util/fnv1a.hpp"
#include "tessaline-core/util/number_text.hpp"

namespace tessaline_core::model::table_io {
namespace {

bool valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto n = static_cast<std::int32_t>(s.size());
  // ICU indexes with a signed 32-bit integer, so longer text is refused before the loop can use
  // the narrowed length.
  if (s.size() > static_cast<std::size_t>(INT32_MAX)) return false;
  for (std::int32_t i = 0; i < n;) {
    UChar32 c = 0;
    U8_NEXT(p, i, n, c);
    if (c < 0) return false;
  }
  return true;
}

std::string type_text(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    // Kept apart from the signed case so that values above the int64 range print correctly.
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", util::num_text(v.get<double>()));
    case Json::value_t::string: return fmt::format("string {}", util::debug_text(v.get_ref<const std::string&>()));
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace

// Gives the built-in text when the variable is unset, its value or the file's content is not
// UTF-8, or the read ends in `failed`. Other read errors give an empty optional, so callers must
// tell "no table" from "built-in table".
std::optional<std::string> table_text(const char* variable, std::string_view builtin) {
  const char* value = std::getenv(variable);
  // The null test must come first: valid_utf8 takes a string_view, which cannot be built from a
  // null pointer.
  if (value == nullptr || !valid_utf8(value)) return std::string(builtin);
  auto bytes = platform::read_regular(std::filesystem::path(value), kOverrideLimit);
  if (!bytes) {
    if (bytes.error() == platform::LimitedReadError::failed) return std::string(builtin);
    return std::nullopt;
  }
  std::string text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (!valid_utf8(text)) return std::string(builtin);
  return text;
}

std::string overrides_key() {
  std::string key;
  for (std::string_view variable : kTableVariables) {
    // getenv needs a terminated string, which a string_view does not promise.
    const std::string name(variable);
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) continue;
    const auto text = table_text(name.c_str(), "");
    util::Fnv1a64 h;
    if (text) h.add(*text);
    // Size and content hash are included so that editing a file under the same path changes the
    // key. Unset variables add nothing, so the key is empty when none is set.
    key += text ? fmt::format("{}={}:{}:{:016x};", name, util::debug_text(value), text->size(), h.value())
                : fmt::format("{}={}:none;", name, util::debug_text(value));
  }
  return key;
}

std::string invalid_type(const Json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", type_text(v), expected);
}

Read<double> f64(const Json& v) {
  // Integers pass as well and are converted, rounding beyond 2^53; booleans and numeric strings
  // are refused.
  if (!v.is_number()) return std::unexpected(invalid_type(v, "f64"));
  const double x = v.get<double>();
  // The reader refuses overflowing numbers already; an infinity must never reach a table.
  if (!std::isfinite(x)) return std::unexpected(invalid_type(v, "a finite f64"));
  return x;
}

Read<std::optional<double>> optional_f64(const Json& v) {
  // Null is a successful read of "no value", distinct from the error a wrong type gives.
  if (v.is_null()) return std::optional<double>();
  auto x = f64(v);
  if (!x) return std::unexpected(std::move(x.error()));
  return std::optional<double>(*x);
}

Read<std::vector<double>> f64_seq(const Json& v) { return seq<double>(v, f64); }

Read<std::optional<std::vector<double>>> optional_f64_array(const Json& v, std::size_t length) {
  if (v.is_null()) return std::optional<std::vector<double>>();
  const std::string expected = fmt::format("an array of length {}", length);
  if (!v.is_array()) return std::unexpected(invalid_type(v, expected));
  // The length is checked before the elements, so a wrong-sized array reports its size even if it
  // also holds bad values.
  if (v.size() != length) return std::unexpected(fmt::format("invalid length {}, expected {}", v.size(), expected));
  auto xs = f64_seq(v);
  if (!xs) return std::unexpected(std::move(xs.error()));
  return std::optional<std::vector<double>>(std::move(*xs));
}

// Accepts an object by field name or an array by position. The result runs parallel to `fields`,
// with nullptr for an optional field that is absent; a field present as JSON null gets a real
// pointer. Unknown object members are ignored.
Read<std::vector<const Json*>> record(const Json& v, std::string_view name, std::span<const Field> fields) {
  const std::string shape = fmt::format("struct {} with {} element{}", name, fields.size(), fields.size() == 1 ? "" : "s");
  std::vector<const Json*> out(fields.size(), nullptr);
  if (v.is_object()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const auto it = v.find(fields[i].name);
      if (it != v.end()) out[i] = &*it;
      else if (fields[i].required) return std::unexpected(fmt::format("missing field `{}`", fields[i].name));
    }
    return out;
  }
  if (v.is_array()) {
    // One past the last required field: with required, optional, required, optional this is 3, so
    // arrays of 3 or 4 elements pass and the optional second place must still be filled.
    std::size_t required = 0;
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].required) required = i + 1;
    if (v.size() < required || v.size() > fields.size())
      return std::unexpected(fmt::format("invalid length {}, expected {}", v.size(), shape));
    for (std::size_t i = 0; i < v.size(); ++i) out[i] = &v[i];
    return out;
  }
  return std::unexpected(invalid_type(v, shape));
}

Read<std::vector<std::pair<std::string, const Json*>>> members(const Json& v) {
  if (!v.is_object()) return std::unexpected(invalid_type(v, "a map"));
  std::vector<std::pair<std::string, const Json*>> out;
  out.reserve(v.size());
  for (auto it = v.begin(); it != v.end(); ++it) out.emplace_back(it.key(), &it.value());
  return out;
}

// Parses a decimal from 0 to 255 with an optional leading plus: "+7" gives 7, while "+" and "-1"
// are invalid digits. It does not check that the number is a piano key.
Read<std::uint8_t> note_key(std::string_view name) {
  std::string_view digits = name;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (name.empty()) return std::unexpected(std::string("cannot parse integer from empty string"));
  if (digits.empty()) return std::unexpected(std::string("invalid digit found in string"));
  unsigned value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::unexpected(std::string("invalid digit found in string"));
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checked after each digit, so value never exceeds 2559 and cannot wrap, however long the
    // text.
    if (value > 255) return std::unexpected(std::string("number too large to fit in target type"));
  }
  return static_cast<std::uint8_t>(value);
}

}  // namespace tessaline_core::model::table_io
