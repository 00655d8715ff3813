// Loading a layered preset into the slots, with the slots as they were kept for Undo.
#include <fmt/format.h>

#include <algorithm>

#include "tessaline/live/app.hpp"

namespace tessaline::live {

void App::load_layers(std::vector<LayerPreset> layers, std::string name) {
  if (layers.empty()) return;
  layout_before = Layout{sound_.slot(), slots, current_slot, layer_settings,
                         room_slot, slot_used};
  std::vector<std::size_t> wanted;
  for (const LayerPreset& l : layers) wanted.push_back(std::min(l.slot, kSlotCount - 1));
  const auto is_wanted = [&](std::size_t i) { return std::ranges::find(wanted, i) != wanted.end(); };
  // What an earlier layered preset set up is cleared where this one does not use it; slots the
  // user filled keep their presets and are only turned off.
  std::vector<std::size_t> stale;
  if (layered_preset) {
    for (std::size_t i = 0; i < kSlotCount; ++i) {
      if (slot_used[i] && !is_wanted(i)) stale.push_back(i);
    }
  }
  if (!is_wanted(current_slot)) take_slot(wanted.front());
  slot_used.fill(false);
  layer_mute.fill(false);
  layer_solo.fill(false);
  const auto room = std::ranges::find_if(layers, [](const LayerPreset& l) { return l.room_layer; });
  room_slot = room == layers.end() ? wanted.front() : std::min(room->slot, kSlotCount - 1);
  for (std::size_t k = 0; k < layers.size(); ++k) {
    LayerPreset& l = layers[k];
    const std::size_t s = wanted[k];
    slot_used[s] = true;
    layer_settings[s] = LayerSettings{.level = l.level, .delay = l.delay, .channels = l.channels, .octave = l.octave};
    if (s == current_slot) {
      sound_.open(std::move(l.params), name);
      sound_.clear_undo();
    } else {
      slots[s] = Slot{l.params, l.params, name, {}};
    }
  }
  for (std::size_t s : stale) vacate(s);
  // So that push_room keeps the room chosen here.
  room_on_sent = slot_used;
  drop_rebuild();
  build_slots();
  status_.keep_through_builds();
  std::string named;
  for (std::size_t s : wanted) named += (named.empty() ? "" : ", ") + slot_letter(s);
  status_.tell(
      fmt::format("Loaded {}: {} layers ({}). Undo brings back the slots as they were.", name, layers.size(), named));
  layered_preset = true;
}

}  // namespace tessaline::live
