/*
 * Finds the layers a sound starts from and applies the user's options to a record. chosen() only
 * looks at the preset and the preset file; adjust() handles the rest and works on any record, so
 * it can be run once for each layer.
 */
#include "tessaline/sound/sound_options.hpp"

#include <array>
#include <utility>

#include "tessaline-core/selections/plain.hpp"
#include "tessaline-core/selections/selector.hpp"
#include "tessaline/presets/builtin.hpp"
#include "tessaline/vary/vary.hpp"

namespace tessaline {

std::expected<std::optional<PresetLayers>, std::string> chosen(const SoundArgs& args) {
  const BuiltIn* b = built_in_named(args.preset);
  // The file is tested first, so it wins over a built-in preset; the name then matters only as the
  // file's base.
  if (args.preset_file) {
    auto layers = load_preset_layers(*args.preset_file, b ? std::string_view("default") : std::string_view(args.preset));
    if (!layers) return std::unexpected(layers.error());
    return std::optional<PresetLayers>(std::move(*layers));
  }
  if (b) {
    auto layers = preset_layers(b->text, b->name, "default");
    if (!layers) return std::unexpected(layers.error());
    return std::optional<PresetLayers>(std::move(*layers));
  }
  // No layers is a valid answer, not an error: an unknown name comes to light only when the caller
  // looks it up as an engine preset.
  return std::optional<PresetLayers>();
}

std::expected<void, std::string> adjust(const SoundArgs& args, tessaline_core::params::Params& params) {
  namespace sel = tessaline_core::selections;
  // The order of the rows is the order of application, so where two lists set the same parameter
  // the lower row prevails.
  const std::array<std::pair<const std::optional<std::string>*, const sel::Selector*>, 3> lists = {{
      {&args.piano, &sel::piano()},
      {&args.style, &sel::style()},
      {&args.space, &sel::space()},
  }};
  for (const auto& [name, list] : lists) {
    // The first star reaches the optional, the second its text.
    if (!*name) continue;
    const sel::Choice* choice = list->find(**name);
    if (!choice) {
      return std::unexpected("no " + sel::plain(list->name) + " called '" + **name + "' (see `sorvane-cli selections`)");
    }
    list->apply(*choice, params);
  }
  // Varied before the overrides, so that a value given with --set is not shifted by the variation.
  if (args.variation) vary::vary_by(params, args.variation->seed, args.variation->amount);
  for (const std::string& set : args.sets) {
    if (auto done = params.apply_override(set); !done) return done;
  }
  for (const std::string& curve : args.curves) {
    if (auto done = params.apply_curve(curve); !done) return done;
  }
  return {};
}

}  // namespace tessaline
