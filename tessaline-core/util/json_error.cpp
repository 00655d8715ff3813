/*
 * Parses JSON and turns the library's exceptions into messages for users. parse_json chooses by
 * exception type: a syntax error brings its own byte position, while other errors bring none, so
 * json_overflow_text looks for the quoted number in the input and hands the place it finds to
 * json_error_text. When no such place is found, the message goes out without line and column.
 */
#include "tessaline-core/util/json_error.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tessaline_core::util {
namespace {

bool number_byte(char c) {
  return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
}

}  // namespace

std::string json_error_text(std::string_view text, std::size_t byte, std::string_view what) {
  // The library's text opens with its own id and a position we do not use.
  if (const auto at = what.find("column "); at != std::string_view::npos) {
    if (const auto colon = what.find(": ", at); colon != std::string_view::npos)
      what.remove_prefix(colon + 2);
  }
  const std::size_t index = std::min(byte == 0 ? 0 : byte - 1, text.size());
  const auto before = text.substr(0, index);
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const auto nl = before.rfind('\n');
  const std::size_t column = nl == std::string_view::npos ? index + 1 : index - nl;
  return fmt::format("{} at line {} column {}", what, line, column);
}

std::string json_overflow_text(std::string_view text, std::string_view what) {
  if (const auto close = what.find("] "); close != std::string_view::npos) what.remove_prefix(close + 2);
  const auto open = what.find('\'');
  const auto close = what.rfind('\'');
  if (open == std::string_view::npos || close <= open + 1) return std::string(what);
  const auto token = what.substr(open + 1, close - open - 1);
  // The number must stand alone: "1e999" inside "11e999" is passed over, because the byte before
  // it belongs to a longer number.
  for (auto at = text.find(token); at != std::string_view::npos; at = text.find(token, at + 1)) {
    const bool starts = at == 0 || !number_byte(text[at - 1]);
    const bool ends = at + token.size() == text.size() || !number_byte(text[at + token.size()]);
    if (starts && ends) return json_error_text(text, at + 1, what);
  }
  return std::string(what);
}

std::expected<nlohmann::json, std::string> parse_json(std::string_view text) {
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    // parse_error derives from nlohmann::json::exception, so its handler has to stay first or the
    // byte position would be lost.
    return std::unexpected(json_error_text(text, e.byte, e.what()));
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(json_overflow_text(text, e.what()));
  }
}

}  // namespace tessaline_core::util
