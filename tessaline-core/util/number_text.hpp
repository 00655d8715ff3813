#pragma once
// Number text shared by every message, label and report.
//
// `num_text` gives the shortest digits that read back to the same value, laid out without an
// exponent: 13, 0.06, 1000000000000, 0.0000001, NaN, inf, -inf, -0.
// `debug_num` is the record-debug form: whole values carry ".0" ("2.0"), and magnitudes below
// 1e-4 or from 1e16 up use an exponent ("1e-7", "1.5e16").
// `parse_number` reads a decimal number as users type it: an optional sign (one "+" allowed),
// digits with an optional fraction and exponent, or "inf", "infinity", "nan" in any case. No
// surrounding blanks, no locale. Its error texts are the ones callers pass on to users.
#include <charconv>
#include <concepts>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace tessaline_core::util {

std::string num_text(double v);
std::string num_text(float v);
std::string debug_num(double v);
std::string debug_num(float v);

// Error texts: "cannot parse float from empty string" or "invalid float literal".
std::expected<double, std::string> parse_number(std::string_view text);
std::expected<float, std::string> parse_number_f32(std::string_view text);

// An unsigned whole number as identifiers and file names carry it: one optional "+", then
// decimal digits to the end, within T's range. Anything else (empty, a lone sign, "-", blanks,
// too large) is none.
template <std::unsigned_integral T>
std::optional<T> parse_unsigned(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  // from_chars alone would stop early at a non-digit; only digits to the end count.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  T n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// Text quoted with the escapes of the debug form: "a\"b", "\n", "\u{1}".
std::string debug_text(std::string_view text);

}  // namespace tessaline_core::util
