/*
 * Turns floats into text and text into floats. On the way out, non-finite values and zeros are
 * settled first, so shortest_digits meets only finite, non-zero ones; its digits and exponent then
 * go to layout_plain or, for very large or small magnitudes in the debug form, are written with an
 * exponent. On the way in, parse_impl handles the sign and the named values itself and lets
 * from_chars see only what decimal_grammar has accepted. The templates keep float apart from
 * double, so a float gets its own shortest digits.
 */
#include "tessaline-core/util/number_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

#include "tessaline-core/util/ascii.hpp"

namespace tessaline_core::util {
namespace {

// Shortest round-trip digits and the decimal exponent of the first digit:
// value = 0.d1d2d3... x 10^(exp10 + 1), i.e. d1 stands at 10^exp10.
struct Digits {
  bool negative = false;
  std::string digits;  // no leading zeros; "0" for zero
  // 1234.5 is digits "12345" with exp10 3; 0.06 is "6" with exp10 -2.
  int exp10 = 0;
};

// Splits the scientific form, such as "-1.2345e+03", at its 'e'. v must be finite, since "inf" and
// "nan" have no exponent to split off.
template <typename F>
Digits shortest_digits(F v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
  Digits d;
  if (!s.empty() && s.front() == '-') {
    d.negative = true;
    s.remove_prefix(1);
  }
  auto e = s.find('e');
  std::string_view mant = s.substr(0, e);
  std::string_view ex = s.substr(e + 1);
  for (char c : mant)
    if (c != '.') d.digits.push_back(c);
  int exponent = 0;
  // from_chars takes a leading '-' but not a '+', so the plus is stepped over.
  std::from_chars(ex.data() + (ex.front() == '+' ? 1 : 0), ex.data() + ex.size(), exponent);
  d.exp10 = exponent;
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

std::string layout_plain(const Digits& d) {
  std::string out = d.negative ? "-" : "";
  const int n = static_cast<int>(d.digits.size());
  // Three cases by where the point falls. 0.06 ("6", exp10 -2) gets "0." and one zero before its
  // digit; 1500 ("15", exp10 3) gets two zeros after its digits; 12.5 ("125", exp10 1) is split
  // after two digits.
  if (d.exp10 < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.exp10 - 1), '0');
    out += d.digits;
  } else if (d.exp10 + 1 >= n) {
    out += d.digits;
    out.append(static_cast<std::size_t>(d.exp10 + 1 - n), '0');
  } else {
    out += d.digits.substr(0, static_cast<std::size_t>(d.exp10 + 1));
    out += '.';
    out += d.digits.substr(static_cast<std::size_t>(d.exp10 + 1));
  }
  return out;
}

template <typename F>
std::string special(F v) {
  // NaN goes first: it compares false with 0 and would otherwise come out as "inf".
  if (std::isnan(v)) return "NaN";
  return v < 0 ? "-inf" : "inf";
}

template <typename F>
std::string plain_impl(F v) {
  if (!std::isfinite(v)) return special(v);
  if (v == 0) return std::signbit(v) ? "-0" : "0";
  return layout_plain(shortest_digits(v));
}

template <typename F>
std::string debug_impl(F v) {
  if (!std::isfinite(v)) return special(v);
  // -0.0 == 0 holds, so only the sign bit tells the two zeros apart.
  if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
  const F a = std::fabs(v);
  // The bounds are rounded to F, so the float nearest to 1e-4 equals its bound and stays plain.
  // 2.5e-5 falls below it and becomes "2.5e-5".
  if (a < F(1e-4) || a >= F(1e16)) {
    Digits d = shortest_digits(v);
    std::string out = d.negative ? "-" : "";
    out += d.digits.substr(0, 1);
    if (d.digits.size() > 1) {
      out += '.';
      out += d.digits.substr(1);
    }
    out += 'e';
    out += std::to_string(d.exp10);
    return out;
  }
  std::string out = layout_plain(shortest_digits(v));
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

constexpr const char* kEmpty = "cannot parse float from empty string";
constexpr const char* kInvalid = "invalid float literal";

// Checks the decimal grammar [digits][.digits][(e|E)[sign]digits] with at least one digit in the
// mantissa; from_chars accepts a few forms (hex, "nan(...)") that users' numbers never take.
bool decimal_grammar(std::string_view s) {
  std::size_t i = 0, mant_digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++mant_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++mant_digits;
  }
  // "5." and ".5" pass; a lone "." does not.
  if (mant_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

// For a grammatical literal that from_chars finds out of range: does it overflow (true) or
// underflow (false)? Decided by the power of ten of its first non-zero digit.
bool overflows(std::string_view s) {
  const std::size_t e = std::min(s.find_first_of("eE"), s.size());
  const std::string_view mant = s.substr(0, e);
  const std::size_t point = std::min(mant.find('.'), mant.size());
  long long power = 0;
  bool found = false;
  for (std::size_t i = 0; i < mant.size() && !found; ++i) {
    if (i == point || mant[i] == '0') continue;
    found = true;
    // The power of ten of the digit: in "123" the 1 stands at 2, in "0.001" the 1 stands at -3.
    power = i < point ? static_cast<long long>(point - i - 1) : -static_cast<long long>(i - point);
  }
  if (!found) return false;
  long long ex = 0;
  bool neg = false;
  // Without an exponent e is s.size(), so i starts past the end and ex stays 0.
  std::size_t i = e + 1;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  // ex stops growing once it reaches a thousand million, so a very long exponent cannot overflow
  // it.
  for (; i < s.size(); ++i)
    if (ex < 1'000'000'000LL) ex = ex * 10 + (s[i] - '0');
  // The sign is enough, because out-of-range values lie far from 1: "123e400" gives 402 and
  // overflows, "0.001e-400" gives -403 and underflows.
  return power + (neg ? -ex : ex) >= 0;
}

template <typename F>
std::expected<F, std::string> parse_impl(std::string_view text) {
  if (text.empty()) return std::unexpected(kEmpty);
  bool negative = false;
  std::string_view s = text;
  // Only one sign is removed here; in "+-5" the second one fails the grammar.
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::unexpected(kInvalid);
  const F sign = negative ? F(-1) : F(1);
  if (ascii_iequals(s, "inf") || ascii_iequals(s, "infinity")) return sign * std::numeric_limits<F>::infinity();
  // The sign is dropped for NaN: "-nan" and "nan" give the same value.
  if (ascii_iequals(s, "nan")) return std::numeric_limits<F>::quiet_NaN();
  if (!decimal_grammar(s)) return std::unexpected(kInvalid);
  F value{};
  auto res = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  // from_chars leaves value untouched when out of range, so the result is chosen here: "1e400"
  // reads as infinity and "-1e-400" as -0.
  if (res.ec == std::errc::result_out_of_range)
    return overflows(s) ? sign * std::numeric_limits<F>::infinity() : sign * F(0);
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::unexpected(kInvalid);
  return negative ? -value : value;
}

}  // namespace

std::string num_text(double v) { return plain_impl(v); }
std::string num_text(float v) { return plain_impl(v); }
std::string debug_num(double v) { return debug_impl(v); }
std::string debug_num(float v) { return debug_impl(v); }

std::expected<double, std::string> parse_number(std::string_view text) { return parse_impl<double>(text); }
std::expected<float, std::string> parse_number_f32(std::string_view text) { return parse_impl<float>(text); }

std::string debug_text(std::string_view text) {
  std::string out = "\"";
  // Unsigned, so that bytes from 0x80 up do not turn negative and pass for control characters;
  // UTF-8 text goes through unchanged.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace tessaline_core::util
