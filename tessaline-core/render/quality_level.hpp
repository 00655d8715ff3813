#pragma once
// The engine's three quality grades. The text form is part of the key under which measured
// dynamics are stored, so the names must never change.
#include <cstdint>
#include <string_view>

namespace tessaline_core::render {

enum class QualityLevel : std::uint8_t { Draft = 0, Regular = 1, Final = 2 };

constexpr std::string_view name(QualityLevel q) noexcept {
  switch (q) {
    case QualityLevel::Draft: return "Draft";
    case QualityLevel::Regular: return "Regular";
    case QualityLevel::Final: return "Final";
  }
  return "Regular";
}

}  // namespace tessaline_core::render
