/*
 * Converts option words to numbers and wraps the same conversions as Reader checks for the parser.
 * A Reader only accepts or refuses a word, so code that needs the number calls the matching read
 * function on the stored text.
 */
#include "tessaline/args/readers.hpp"

#include <fmt/format.h>

#include <charconv>

#include "tessaline-core/util/number_text.hpp"

namespace tessaline::args {

std::expected<std::uint64_t, std::string> read_whole(std::string_view word, std::uint64_t lo, std::uint64_t hi) {
  std::string_view digits = word;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  // A bare sign has no digits left and is refused as an invalid digit, apart from the empty word.
  if (word.empty()) return std::unexpected("cannot parse integer from empty string");
  if (digits.empty()) return std::unexpected("invalid digit found in string");
  std::uint64_t v = 0;
  bool huge = false;  // beyond 64 bits: outside every range
  for (char c : digits) {
    if (c < '0' || c > '9') return std::unexpected("invalid digit found in string");
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests whether v * 10 + d would pass 64 bits without computing it. At v = 1844674407370955161
    // a 5 still fits, giving UINT64_MAX, and a 6 does not. The loop goes on after that, so a later
    // non-digit is still reported as such.
    if (v > (UINT64_MAX - d) / 10) huge = true;
    if (!huge) v = v * 10 + d;
  }
  // "-0" counts as zero and passes when lo is 0. Any other negative gets the range message, with
  // the word as typed.
  const bool zero = !huge && v == 0;
  if (huge || (negative && !zero) || v < lo || v > hi)
    return std::unexpected(fmt::format("{} is not in {}..={}", word, lo, hi));
  return static_cast<std::uint64_t>(v);
}

std::expected<std::int64_t, std::string> read_signed(std::string_view word) {
  std::string_view w = word;
  // from_chars accepts a leading "-" but not "+", so the plus is removed here. The test below then
  // refuses "+-5", which would otherwise read as -5.
  if (!w.empty() && w.front() == '+') w.remove_prefix(1);
  if (word.empty()) return std::unexpected("cannot parse integer from empty string");
  if (w.empty() || (word.front() == '+' && w.front() == '-')) return std::unexpected("invalid digit found in string");
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
  if (ec == std::errc::result_out_of_range)
    return std::unexpected(w.starts_with('-') ? "number too small to fit in target type"
                                              : "number too large to fit in target type");
  // from_chars stops at the first character it cannot use: "12x" gives 12 without an error, and
  // only the end position shows the leftover.
  if (ec != std::errc{} || end != w.data() + w.size())
    return std::unexpected("invalid digit found in string");
  return v;
}

std::expected<double, std::string> read_real(std::string_view word) {
  return tessaline_core::util::parse_number(word);
}

// The bounds are captured by value, so the Reader can outlive this call.
Reader whole_reader(std::uint64_t lo, std::uint64_t hi) {
  return [lo, hi](std::string_view w) -> std::expected<void, std::string> {
    if (auto r = read_whole(w, lo, hi); !r) return std::unexpected(r.error());
    return {};
  };
}

Reader signed_reader() {
  return [](std::string_view w) -> std::expected<void, std::string> {
    if (auto r = read_signed(w); !r) return std::unexpected(r.error());
    return {};
  };
}

Reader real_reader() {
  return [](std::string_view w) -> std::expected<void, std::string> {
    if (auto r = read_real(w); !r) return std::unexpected(r.error());
    return {};
  };
}

}  // namespace tessaline::args
