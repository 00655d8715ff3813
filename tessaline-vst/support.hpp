#pragma once
// Texts across the VST3 boundary: UTF-8 into the fixed UTF-16 fields of its records and back.
#include <cstddef>
#include <string>
#include <string_view>

#include "tessaline-vst/vst3.hpp"

namespace tessaline_vst {

// `text` as UTF-16 into `out`: at most `size` - 1 code units (never half a pair), then a zero.
void copy_utf16(std::string_view text, vst::char16* out, std::size_t size);
// Bytes into an 8-bit field: at most `size` - 1 of them, then a zero.
void copy_bytes(std::string_view text, char* out, std::size_t size);
// UTF-16 up to its first zero or `most` units, invalid units replaced.
std::string from_utf16(const vst::char16* text, std::size_t most);

}  // namespace tessaline_vst
