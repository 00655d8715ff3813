#pragma once
// FIXME: stand-in until the built-in presets land on main; then use tessaline::player_preset.
// An engine preset as the player uses it: "default" (exactly) gets the Space choice "Studio".
#include <expected>
#include <string>
#include <string_view>

#include "tessaline-core/params/params.hpp"
#include "tessaline-core/selections/selector.hpp"

namespace tessaline::cli::standin {

inline std::expected<tessaline_core::params::Params, std::string> player_preset(std::string_view name) {
  auto p = tessaline_core::params::preset(name);
  if (!p || name != "default") return p;
  const auto& space = tessaline_core::selections::space();
  if (const auto* studio = space.find("Studio")) space.apply(*studio, *p);
  return p;
}

}  // namespace tessaline::cli::standin
