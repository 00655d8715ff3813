#pragma once
// The plug-in's state text: what a host keeps of the instrument in its project (the layered
// sound of the slots that are on, volume, dynamic range, touch curve, slider set), one compact
// JSON text whose layer objects are those of a layered preset file, so that preset_layers reads
// both. The App writes it (App::piano_text) and reads it back (App::load_piano_text).
#include <cstddef>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "tessaline-core/params/params.hpp"
#include "tessaline/live/layer_cmd.hpp"
#include "tessaline/presets/preset_layers.hpp"

namespace tessaline::live {

// How the state text is named in the reader's messages.
inline constexpr std::string_view kPianoLabel = "piano kept by the host";
// A host hands back at most this much; more is refused unread.
inline constexpr std::size_t kPianoTextLimit = std::size_t{16} << 20;
// The slots a state text fills; layers after the fourth are ignored.
inline constexpr std::size_t kPianoLayers = 4;

// One layer object: "base", "channels" ("all" or the channel numbers), "curves" when the
// parameters carry any, "delay", "level", "octave", "params" and "slot".
nlohmann::json layer_json(std::size_t slot, const LayerSettings& mix, const tessaline_core::params::Params& p);

// The layers of a state text, at most four, or the reader's message. A text that is no state
// (no JSON object, nothing of a state in it, a setting that should be a number and is not) is
// refused.
std::expected<PresetLayers, std::string> piano_layers(std::string_view text);

}  // namespace tessaline::live
