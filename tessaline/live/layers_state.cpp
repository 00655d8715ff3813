/*
 * Keeps the slots' state in arrays indexed by slot number and touches neither the mix nor the
 * edited sound: callers get back records and values to act on. The slots that are on decide what
 * sounds and which room is shared. share_rooms compares them with those last sent, so it belongs
 * after a change of slots, not before.
 */
#include "tessaline/live/layers_state.hpp"

#include <algorithm>

#include "tessaline/live/slots.hpp"

namespace tessaline::live {

namespace util = tessaline_core::util;

Layers::Layers() { settings_.fill(kDefaultLayer); }

void Layers::change_sounds(const std::function<void(Params&)>& change) {
  for (Slot& s : slots_) {
    change(s.params);
    change(s.preset_params);
  }
}

void Layers::mark_saved(std::size_t s, std::string name) {
  slots_[s].preset_params = slots_[s].params;
  slots_[s].preset_name = std::move(name);
}

std::size_t Layers::used_count() const { return static_cast<std::size_t>(std::ranges::count(used_, true)); }

bool Layers::flip(std::size_t s, bool solo) {
  bool& flag = solo ? solo_[s] : mute_[s];
  flag = !flag;
  (solo ? mute_[s] : solo_[s]) = false;
  return flag;
}

void Layers::unmute_all() {
  mute_.fill(false);
  solo_.fill(false);
}

bool Layers::sounds(std::size_t s) const {
  // The range check comes first, so the comparison's layer 4 gives false without reading past the
  // arrays.
  if (s >= kSlotCount || !used_[s] || mute_[s]) return false;
  bool any_solo = false;
  // A solo left on a slot that is off doesn't silence the others.
  for (std::size_t i = 0; i < kSlotCount; ++i) any_solo = any_solo || (used_[i] && solo_[i]);
  return !any_solo || solo_[s];
}

void Layers::reset_settings() { settings_.fill(kDefaultLayer); }

std::uint8_t Layers::room_mask() const {
  std::uint8_t mask = 0;
  if (used_count() < 2) return mask;
  for (std::size_t i = 0; i < kSlotCount; ++i) {
    // Slots 0 and 2 on give 1 | 4 = 5.
    if (used_[i]) mask = static_cast<std::uint8_t>(mask | (1u << i));
  }
  return mask;
}

ShareRooms Layers::share_rooms() {
  if (used_count() >= 2) {
    // Going from one slot on to two counts one sent, so the room is chosen afresh.
    const bool kept = std::ranges::count(room_sent_, true) >= 2 && room_ < kSlotCount && used_[room_];
    if (!kept) {
      // With two or more on, the search can't come up empty.
      room_ = used_[current_] ? current_ : static_cast<std::size_t>(std::ranges::find(used_, true) - used_.begin());
    }
  }
  room_sent_ = used_;
  return ShareRooms{room_mask(), room_};
}

Layout Layers::layout(Slot live) const { return Layout{std::move(live), slots_, current_, settings_, room_, used_}; }

Slot Layers::restore(Layout layout) {
  layered_ = false;
  current_ = layout.current_slot;
  slots_ = std::move(layout.slots);
  settings_ = layout.layer_settings;
  room_ = layout.room_slot;
  used_ = layout.slot_used;
  // Without this, the next share_rooms could replace the restored room.
  room_sent_ = used_;
  unmute_all();
  return std::move(layout.live);
}

bool Layers::building(std::size_t layer) const {
  return std::ranges::any_of(builds_, [&](const Build& b) { return b.layer == layer; });
}

std::vector<std::pair<std::size_t, BuildResult>> Layers::take_landed() {
  std::vector<std::pair<std::size_t, BuildResult>> landed;
  std::vector<Build> waiting;
  for (Build& b : builds_) {
    auto got = b.result.try_recv();
    if (std::holds_alternative<util::ChannelEmpty>(got)) {
      waiting.push_back(std::move(b));
    } else if (auto* r = std::get_if<BuildResult>(&got)) {
      // A closed channel matches neither branch, so its build leaves the list.
      landed.emplace_back(b.layer, std::move(*r));
    }
  }
  builds_ = std::move(waiting);
  return landed;
}

void Layers::drop_builds() {
  builds_.clear();
  again_.fill(false);
}

}  // namespace tessaline::live
