// Loading a layered preset into the slots, with the slots as they were kept for Undo.
#include <fmt/format.h>

#include <algorithm>

#include "tessaline/live/app.hpp"

namespace tessaline::live {

void App::load_layers(std::vector<LayerPreset> layers, std::string name) {
  if (layers.empty()) return;
  layers_.keep_layout(layers_.layout(sound_.slot()));
  std::vector<std::size_t> wanted;
  for (const LayerPreset& l : layers) wanted.push_back(std::min(l.slot, kSlotCount - 1));
  const auto is_wanted = [&](std::size_t i) { return std::ranges::find(wanted, i) != wanted.end(); };
  // What an earlier layered preset set up is cleared where this one does not use it; slots the
  // user filled keep their presets and are only turned off.
  std::vector<std::size_t> stale;
  if (layers_.layered()) {
    for (std::size_t i = 0; i < kSlotCount; ++i) {
      if (layers_.used(i) && !is_wanted(i)) stale.push_back(i);
    }
  }
  if (!is_wanted(layers_.current())) take_slot(wanted.front());
  layers_.free_all();
  layers_.unmute_all();
  const auto room = std::ranges::find_if(layers, [](const LayerPreset& l) { return l.room_layer; });
  layers_.choose_room(room == layers.end() ? wanted.front() : std::min(room->slot, kSlotCount - 1));
  for (std::size_t k = 0; k < layers.size(); ++k) {
    LayerPreset& l = layers[k];
    const std::size_t s = wanted[k];
    layers_.use(s, true);
    layers_.set_settings(s,
                         LayerSettings{.level = l.level, .delay = l.delay, .channels = l.channels, .octave = l.octave});
    if (s == layers_.current()) {
      sound_.open(std::move(l.params), name);
      sound_.clear_undo();
    } else {
      layers_.put(s, Slot{l.params, l.params, name, {}});
    }
  }
  for (std::size_t s : stale) vacate(s);
  // So that push_room keeps the room chosen here.
  layers_.mark_room_sent();
  drop_rebuild();
  build_slots();
  status_.keep_through_builds();
  std::string named;
  for (std::size_t s : wanted) named += (named.empty() ? "" : ", ") + slot_letter(s);
  status_.tell(
      fmt::format("Loaded {}: {} layers ({}). Undo brings back the slots as they were.", name, layers.size(), named));
  layers_.set_layered(true);
}

}  // namespace tessaline::live
