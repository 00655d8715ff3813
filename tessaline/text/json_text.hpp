#pragma once
// JSON as the listings and reports write it: two blanks of indent per level (or none at all),
// non-finite numbers as null, reals in their shortest form that reads back ("0.1", "2.0",
// "0.00001", "1e-7", "1.5e16": the exponent neither padded nor signed when positive).
// The listings hold their objects with keys in ascending byte order, the reports in the order
// they were put in. Text that is not valid UTF-8 is written with U+FFFD in place of the bad bytes.
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>

namespace tessaline::text {

// A finite real in its shortest round-trip digits: plain from 1e-5 up to below 1e16 (a whole
// value keeps ".0"), with an exponent outside that.
inline std::string json_real(double v) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  if (ec != std::errc{}) return "null";
  const std::string sci(buf, end);  // "-d.ddde-xx"
  const bool negative = sci.front() == '-';
  const std::size_t e_at = sci.find('e');
  std::string digits;
  for (std::size_t i = negative ? 1 : 0; i < e_at; ++i)
    if (sci[i] != '.') digits += sci[i];
  const int exponent = std::stoi(sci.substr(e_at + 1));
  const int n = static_cast<int>(digits.size());
  const int point = exponent + 1;  // digits before the decimal point
  std::string out = negative ? "-" : "";
  if (point >= n && point <= 16) {
    out += digits + std::string(static_cast<std::size_t>(point - n), '0') + ".0";
  } else if (point > 0 && point <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else {
    out += digits.substr(0, 1);
    if (n > 1) out += "." + digits.substr(1);
    out += "e" + std::to_string(exponent);
  }
  return out;
}

namespace json_detail {

template <class Json>
void write(std::string& out, const Json& v, int indent, int depth) {
  const auto newline = [&](int level) {
    if (indent < 0) return;
    out += '\n';
    out.append(static_cast<std::size_t>(indent * level), ' ');
  };
  switch (v.type()) {
    case nlohmann::json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        out += Json(it.key()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        out += indent < 0 ? ":" : ": ";
        write(out, it.value(), indent, depth + 1);
      }
      newline(depth);
      out += '}';
      return;
    }
    case nlohmann::json::value_t::array: {
      if (v.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        write(out, e, indent, depth + 1);
      }
      newline(depth);
      out += ']';
      return;
    }
    case nlohmann::json::value_t::number_float: {
      const double d = v.template get<double>();
      out += std::isfinite(d) ? json_real(d) : "null";
      return;
    }
    default:
      out += v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      return;
  }
}

}  // namespace json_detail

// The document's text; `indent` blanks per level, or -1 for no white space at all.
template <class Json>
std::string json_dump(const Json& doc, int indent) {
  std::string out;
  json_detail::write(out, doc, indent, 0);
  return out;
}

// A listing's document with its final newline.
inline std::string json_text(const nlohmann::json& doc) { return json_dump(doc, 2) + "\n"; }

// A number, or null when it is not finite (written explicitly rather than left to the library).
inline nlohmann::json json_number(double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr); }

}  // namespace tessaline::text
