#pragma once
// The loose form in which names typed by users are compared with built-in names.
#include <string>
#include <string_view>

namespace tessaline_core::selections {

// Keeps the code points that are alphabetic (the Unicode Alphabetic property) or numeric
// (general category Nd, Nl or No), drops every other one, then lower-cases each kept code point
// by its full Unicode mapping (root locale, no context; one code point may become several).
// Bytes that are not valid UTF-8 count as not alphanumeric and are dropped. The result is UTF-8.
std::string plain(std::string_view text);

// The kept code points of `plain`: the Unicode Alphabetic property, or general category Nd, Nl
// or No.
bool alphanumeric(char32_t c);

}  // namespace tessaline_core::selections
