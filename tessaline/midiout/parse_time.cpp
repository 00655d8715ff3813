/*
 * Turns typed text into seconds by splitting it at the last colon, trimming white space from each
 * part and handing the rest to the number parser. The trimming works on whole UTF-8 code points,
 * so `decode` and `white` let it strip wide spaces as well as ASCII ones.
 */
#include "tessaline/midiout/parse_time.hpp"

#include <array>

#include "tessaline-core/util/number_text.hpp"
#include "tessaline/text/utf8_text.hpp"

namespace tessaline::midiout {

namespace {

bool white(char32_t c) {
  constexpr std::array<char32_t, 8> others = {0x85, 0xA0, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20 || (c >= 0x2000 && c <= 0x200A)) return true;
  for (char32_t o : others) {
    if (c == o) return true;
  }
  return false;
}

// The code point that ends `s` (its byte length in n), or 0.
char32_t decode(std::string_view s, std::size_t& n) {
  n = tessaline::text::utf8_length(s);
  if (n == 0) return 0;
  const auto c = static_cast<unsigned char>(s[0]);
  // The lead byte keeps only its payload bits, and each following byte adds six. C2 A0 gives (0x02
  // << 6) | 0x20 = 0xA0, the no-break space.
  char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[k]) & 0x3F);
  return cp;
}

std::string_view trim(std::string_view s) {
  for (std::size_t n = 0; !s.empty() && white(decode(s, n)) && n > 0;) s.remove_prefix(n);
  // From the end: step back over continuation bytes to the start of the last code point.
  while (!s.empty()) {
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t n = 0;
    const char32_t c = decode(s.substr(start), n);
    // The code point found must reach exactly to the end of `s`; otherwise stray continuation
    // bytes follow it and trimming stops there.
    if (n == 0 || start + n != s.size() || !white(c)) break;
    s.remove_suffix(n);
  }
  return s;
}

std::optional<double> number(std::string_view s) {
  auto v = tessaline_core::util::parse_number(trim(s));
  if (!v) return std::nullopt;
  return *v;
}

}  // namespace

std::optional<double> parse_time(std::string_view text) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return number(text);
  // "2:05" splits into 2 and 5 and gives 2 * 60 + 5 = 125 seconds.
  const auto minutes = number(text.substr(0, colon));
  const auto seconds = number(text.substr(colon + 1));
  if (!minutes || !seconds) return std::nullopt;
  return *minutes * 60.0 + *seconds;
}

}  // namespace tessaline::midiout
