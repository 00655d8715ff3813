#pragma once
// The engine presets as the player and the preset lists use them.
#include <expected>
#include <string>
#include <string_view>

#include "tessaline-core/params/params.hpp"

namespace tessaline {

// The display name under which the engine preset "default" is listed; typed loosely, it names it.
inline constexpr std::string_view kDefaultAlias = "Concert Grand";

// "default" when plain(name) equals plain(kDefaultAlias), else `name` unchanged.
std::string preset_id(std::string_view name);

// The engine preset by exact name; for exactly "default" with the Space choice "Studio" applied,
// which is where the player starts. Fails with the engine preset's message.
std::expected<tessaline_core::params::Params, std::string> player_preset(std::string_view name);

}  // namespace tessaline
