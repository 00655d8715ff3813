#pragma once
// JSON as the listings and reports write it: object keys in ascending byte order, two blanks of
// indent per level, non-finite numbers as null, one newline at the end.
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

namespace tessaline::cli {

inline std::string json_text(const nlohmann::json& doc) { return doc.dump(2) + "\n"; }

// A number, or null when it is not finite (written explicitly rather than left to the library).
inline nlohmann::json json_number(double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr); }

}  // namespace tessaline::cli
