#include "tessaline-core/selections/plain.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>

namespace tessaline_core::selections {

bool alphanumeric(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  return (U_GET_GC_MASK(cp) & (U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK)) != 0;
}

std::string plain(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t length = text.size();
  icu::UnicodeString kept;
  for (std::size_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);  // c < 0 for an ill-formed sequence, which is dropped
    if (c < 0 || !alphanumeric(static_cast<char32_t>(c))) continue;
    // Each code point on its own, so that no context rule (a word-final sigma) applies: the
    // result does not depend on which neighbours were dropped.
    icu::UnicodeString one(c);
    one.toLower(icu::Locale::getRoot());
    kept.append(one);
  }
  std::string out;
  kept.toUTF8String(out);
  return out;
}

}  // namespace tessaline_core::selections
