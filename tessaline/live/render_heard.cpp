// What the file render and the part render share: the memory they may take and the sound heard
// now played into a layer mix of their own.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <variant>

#include "tessaline-core/stream/layers/layer_mix.hpp"
#include "tessaline-core/stream/offline.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline/live/app.hpp"
#include "tessaline/live/renders.hpp"
#include "tessaline/player/file_events.hpp"

namespace tessaline::live {

namespace midi = tessaline_core::midi;
namespace stream = tessaline_core::stream;

namespace {

constexpr double kBytesPerFrame = 8.0;  // two 32-bit channels
constexpr double kGigabyte = 1e9;
constexpr float kSilentLevel = -1000.0f;  // dB: a gain of 0

void apply_touch(const touch::Touch& touch, std::vector<midi::Event>& events) {
  if (!touch.all_notes) return;
  for (midi::Event& e : events) {
    if (auto* on = std::get_if<midi::NoteOn>(&e.kind); on && on->velocity > 0) on->velocity = touch.velocity(on->velocity);
  }
}

}  // namespace

RenderSound sound_heard(const App& app, double rate) {
  const auto& memory = app.services().physical_memory;
  // Rendered as the render command renders: no notes are announced ahead of time offline.
  EngineSpec spec = app.sound().engine_options();
  spec.use = EngineUse::Offline;
  return RenderSound{app.heard_layers(), app.sound().touch(), spec, app.services().build, rate,
                     memory ? memory() : std::nullopt};
}

std::expected<void, std::string> check_render_memory(double seconds, double rate,
                                                     std::optional<std::uint64_t> memory) {
  if (!memory) return {};
  const double need = std::ceil(seconds * rate) * kBytesPerFrame;
  const double half = static_cast<double>(*memory) / 2.0;
  // A length that is no number is the offline render's to refuse.
  if (!(need > half)) return {};
  return std::unexpected(fmt::format(
      "this render would need about {:.1f} GB of memory, more than half of this machine's {:.1f} GB: shorten the "
      "MIDI file or lower the sample rate",
      need / kGigabyte, static_cast<double>(*memory) / kGigabyte));
}

std::expected<std::unique_ptr<tessaline_core::stream::layers::LayerMix>, std::string> heard_mix(const RenderSound& sound) {
  auto mix = std::make_unique<stream::layers::LayerMix>(sound.rate);
  for (const HeardLayers::Entry& layer : sound.heard.layers) {
    auto engine = sound.build(sound.spec, layer.params, sound.rate);
    if (!engine) return std::unexpected(engine.error());
    const bool room_only = sound.heard.room_only && layer.slot == sound.heard.room_slot;
    // Only its room is wanted: the layer is not heard, from its first sample on (a layer new to
    // an empty slot would otherwise fade from its level over the first block).
    LayerSettings settings = layer.settings;
    if (room_only) settings.level = kSilentLevel;
    mix->set(layer.slot, std::move(*engine), settings);
    if (room_only) {
      mix->silence(layer.slot, true);
      mix->mix(layer.slot, layer.settings);
    }
  }
  mix->share_rooms(sound.heard.room_mask, sound.heard.room_slot);
  return mix;
}

std::expected<tessaline_core::render::Rendered, std::string> render_heard(const RenderSound& sound,
                                                                          std::vector<midi::Event> events, double tail,
                                                                          const std::function<bool(double)>& watcher) {
  const double last = events.empty() ? 0.0 : events.back().time;
  // Both before any engine is built: one short file can ask for two hours.
  if (auto ok = stream::check_offline_length(last, tail); !ok) return std::unexpected(ok.error());
  if (auto ok = check_render_memory(last + tail, sound.rate, sound.memory); !ok) return std::unexpected(ok.error());
  apply_touch(sound.touch, events);

  auto mix = heard_mix(sound);
  if (!mix) return std::unexpected(mix.error());
  player::route_file_events(events, **mix);

  auto out = stream::render_offline_watched_f32(**mix, events, sound.rate, tail, watcher);
  if (!out) return std::unexpected(out.error());
  const auto notes = static_cast<std::size_t>(
      std::ranges::count_if(events, [](const midi::Event& e) { return std::holds_alternative<midi::NoteOn>(e.kind); }));
  return stream::package_f32(std::move(out->left), std::move(out->right), last, notes,
                             tessaline_core::util::sat_cast<std::uint32_t>(sound.rate));
}

}  // namespace tessaline::live
