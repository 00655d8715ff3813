#pragma once
// UTF-8 as the command line checks it and the messages show it: overlong forms, surrogates and
// values past U+10FFFF are not UTF-8.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tessaline::text {

// Bytes of the UTF-8 sequence that starts `s`, or 0 when none does.
std::size_t utf8_length(std::string_view s);

bool valid_utf8(std::string_view s);

// Valid UTF-8 kept, every byte of an invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view s);

// Code points of UTF-8 text; an invalid byte reads as U+FFFD.
std::vector<char32_t> code_points(std::string_view text);
// One code point (at most U+10FFFF) appended as UTF-8.
void append_utf8(std::string& out, char32_t c);
// Unicode's white space (White_Space property).
bool white_space(char32_t c);

}  // namespace tessaline::text
