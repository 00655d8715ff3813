#pragma once
// The JSON reader's messages as users see them, with the line and column where reading stopped.
#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tessaline_core::util {

// The parser's message for a text that is not JSON, with the line and column (from 1, counted
// in bytes) where it stopped.
std::string json_error_text(std::string_view text, std::size_t byte, std::string_view what);

// The reader refuses a number too large for a double ("1e999") without a position: the first
// place where that number stands is named instead.
std::string json_overflow_text(std::string_view text, std::string_view what);

// The whole text parsed, or one of the two messages above.
std::expected<nlohmann::json, std::string> parse_json(std::string_view text);

}  // namespace tessaline_core::util
