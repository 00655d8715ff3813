// Opening presets: by identifier, the kept one at start-up, and reading one without opening it.
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "tessaline/live/app.hpp"
#include "tessaline/live/preset_files.hpp"
#include "tessaline/live/preset_ids.hpp"
#include "tessaline/live/settings.hpp"
#include "tessaline/presets/builtin.hpp"
#include "tessaline/presets/engine_presets.hpp"
#include "tessaline/presets/preset_layers.hpp"
#include "tessaline/text/path_text.hpp"

namespace tessaline::live {
namespace {

struct Loaded {
  PresetLayers layers;
  std::string name;
};

// The preset an identifier names, read by its form: an engine sound, a built-in by index, else a
// preset file (a "set:" text without a valid index included).
std::expected<Loaded, std::string> load(std::string_view id) {
  constexpr std::string_view kBuiltin = "builtin:";
  if (id.starts_with(kBuiltin)) {
    auto p = player_preset(id.substr(kBuiltin.size()));
    if (!p) return std::unexpected(p.error());
    PresetLayers single;
    single.layers.push_back(LayerPreset{.params = std::move(*p), .room_layer = true});
    return Loaded{std::move(single), preset_name_of(id)};
  }
  if (id.starts_with("set:"))
    if (const auto i = built_in_index(id.substr(4))) {
      const BuiltIn& b = built_ins()[*i];
      auto layers = preset_layers(b.text, b.name, "default");
      if (!layers) return std::unexpected(layers.error());
      return Loaded{std::move(*layers), b.name};
    }
  const std::filesystem::path path(preset_path_of(id));
  auto layers = read_preset_file(path);
  if (!layers) return std::unexpected(layers.error());
  return Loaded{std::move(*layers), text::file_stem_text(path)};
}

}  // namespace

void App::open_preset(std::string id) {
  auto loaded = load(id);
  if (!loaded) {
    report_unopened(id, loaded.error());
    return;
  }
  if (loaded->layers.layered) {
    load_layers(std::move(loaded->layers.layers), loaded->name);
  } else {
    if (layers_.layered()) {
      layers_.set_layered(false);
      for (std::size_t s = 0; s < kSlotCount; ++s) {
        if (s == layers_.current()) continue;
        if (layers_.used(s)) vacate(s);
        layers_.use(s, false);
      }
      layers_.reset_settings();
      layers_.unmute_all();
      sync_layers();
      push_mix(layers_.current());
      push_audible();
    }
    Params opened = std::move(loaded->layers.layers.front().params);
    sound_.open(std::move(opened), loaded->name);
    sound_changed(Rebuild::Now);
  }
  session_.keep("preset", kept_preset_id(id));
  preset_shown_.opened(std::move(id), std::move(loaded->name));
}

void App::report_unopened(std::string_view id, std::string_view error) { status_.tell(damaged_preset(id, error)); }

std::string App::damaged_preset(std::string_view id, std::string_view error) const {
  const std::string name = preset_name_of(id);
  fmt::print(stderr, "preset {}: {}\n", name, error);
  return fmt::format("Can't open the preset “{}”: the file is damaged or was made by another version of Sorvane.", name);
}

void App::open_kept_preset(std::string_view kept) {
  const auto listed = list_preset_id(kept);
  if (!listed) {
    if (kept != kDefaultSoundId)
      say(fmt::format("The preset “{}” isn't there any more. Sorvane starts on {}.", preset_name_of(kept),
                      sound_.preset_name()));
    return;
  }
  open_preset(*listed);
  // Construction waits for the engines, so that the window opens on the kept sound. Only the
  // tick's build steps run here: the rest of the tick waits for the window's first.
  const Instant start = services_.now();
  while (layers_.building() || rebuild_due()) {
    const Instant now = services_.now();
    if (now > start && now - start >= std::chrono::seconds(30)) break;
    tick_builds();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::expected<App::PresetRead, std::string> App::preset_by_id(std::string_view id) const {
  auto loaded = load(id);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  return PresetRead{std::move(loaded->layers.layers.front().params), std::move(loaded->name), loaded->layers.layered};
}

}  // namespace tessaline::live
