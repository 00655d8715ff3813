/*
 * Maps a loosely typed kDefaultAlias to the id "default" and builds the parameters for an exact
 * id, so a typed name goes through preset_id before player_preset.
 */
#include "tessaline/presets/engine_presets.hpp"

#include "tessaline-core/selections/plain.hpp"
#include "tessaline-core/selections/selector.hpp"

namespace tessaline {

std::string preset_id(std::string_view name) {
  using tessaline_core::selections::plain;
  if (plain(name) == plain(kDefaultAlias)) return "default";
  return std::string(name);
}

std::expected<tessaline_core::params::Params, std::string> player_preset(std::string_view name) {
  auto p = tessaline_core::params::preset(name);
  if (!p || name != "default") return p;
  const auto& space = tessaline_core::selections::space();
  // Without a "Studio" choice the preset comes back unchanged.
  if (const auto* studio = space.find("Studio")) space.apply(*studio, *p);
  return p;
}

}  // namespace tessaline
