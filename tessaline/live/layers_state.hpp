#pragma once
// The four slots and their layers: each slot's stored sound, which slots are on, muted and soloed,
// their mix settings and the shared room, the slot being edited, the arrangement kept from before a
// layered preset, the engine builds under way and the channels the companion program gave. The
// current slot's entry is stale while it is current: its live state is the edited sound's. The
// window's thread.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tessaline-core/params/params.hpp"
#include "tessaline-core/stream/engine.hpp"
#include "tessaline-core/util/channel.hpp"
#include "tessaline/live/layer_cmd.hpp"
#include "tessaline/live/slots.hpp"

namespace tessaline::live {

using Params = tessaline_core::params::Params;
using Instant = std::chrono::steady_clock::time_point;
using Engine = tessaline_core::stream::Engine;

inline constexpr std::size_t kSlotCount = 4;
inline constexpr std::size_t kCompareLayer = 4;  // the other preset of a comparison

// The slots and layers as they were before a layered preset was loaded.
struct Layout {
  Slot live;
  std::array<Slot, kSlotCount> slots;
  std::size_t current_slot = 0;
  std::array<LayerSettings, kSlotCount> layer_settings{};
  std::size_t room_slot = 0;
  std::array<bool, kSlotCount> slot_used{};
};

// A built engine and the seconds its build took.
struct Built {
  std::unique_ptr<Engine> engine;
  double seconds = 0.0;
};
using BuildResult = std::expected<Built, std::string>;

// One build under way: the layer (0 to 3 a slot, 4 the comparison), its result, its start.
struct Build {
  std::size_t layer = 0;
  tessaline_core::util::Receiver<BuildResult> result;
  Instant started;
};

class Layers {
 public:
  // Slot A on and current, every layer at kDefaultLayer.
  Layers();

  // The stored sounds.
  const std::array<Slot, kSlotCount>& slots() const { return slots_; }
  const Slot& slot(std::size_t s) const { return slots_[s]; }
  // `entry` becomes slot `s`'s stored sound.
  void put(std::size_t s, Slot entry) { slots_[s] = std::move(entry); }
  // put, giving back the entry it replaces.
  Slot exchange(std::size_t s, Slot entry) { return std::exchange(slots_[s], std::move(entry)); }
  // Every slot's entry `entry` (the start sound).
  void fill(const Slot& entry) { slots_.fill(entry); }
  // Every stored sound and its preset passed to `change`.
  void change_sounds(const std::function<void(Params&)>& change);
  // Slot `s`'s stored sound becomes its preset, named `name`: it was just saved.
  void mark_saved(std::size_t s, std::string name);

  // On, muted, soloed.
  const std::array<bool, kSlotCount>& used() const { return used_; }
  bool used(std::size_t s) const { return used_[s]; }
  std::size_t used_count() const;
  void use(std::size_t s, bool on) { used_[s] = on; }
  // Every slot off.
  void free_all() { used_.fill(false); }
  const std::array<bool, kSlotCount>& muted() const { return mute_; }
  bool muted(std::size_t s) const { return mute_[s]; }
  const std::array<bool, kSlotCount>& soloed() const { return solo_; }
  bool soloed(std::size_t s) const { return solo_[s]; }
  void mute(std::size_t s, bool on) { mute_[s] = on; }
  void solo(std::size_t s, bool on) { solo_[s] = on; }
  // Slot `s`'s solo (or mute) turned over and the other of the two taken off; gives the new state.
  bool flip(std::size_t s, bool solo);
  // No slot muted or soloed.
  void unmute_all();
  // Slot `s` sounds by the arrangement: it is on, not muted, and soloed when any slot that is on
  // is. A comparison heard instead is the App's to add.
  bool sounds(std::size_t s) const;

  // The layers' mix settings.
  const std::array<LayerSettings, kSlotCount>& settings() const { return settings_; }
  const LayerSettings& settings(std::size_t s) const { return settings_[s]; }
  void set_settings(std::size_t s, const LayerSettings& settings) { settings_[s] = settings; }
  void set_channels(std::size_t s, std::uint16_t channels) { settings_[s].channels = channels; }
  // Every layer at kDefaultLayer.
  void reset_settings();

  // The slot being edited. Only its number: moving the edited sound in and out is the App's.
  std::size_t current() const { return current_; }
  void choose_current(std::size_t s) { current_ = s; }

  // The shared room: the slot whose room the layers play in while two or more are on.
  std::size_t room() const { return room_; }
  void choose_room(std::size_t s) { room_ = s; }
  // The slots that are on, as bits, when two or more are; else 0.
  std::uint8_t room_mask() const;
  // The room change for the mix. While two or more slots are on, the room chosen stays if it is on
  // and two or more were on when the room was last sent; else it becomes the current slot when
  // that is on, or the first slot on. The slots on now count as sent.
  ShareRooms share_rooms();
  // The slots on now count as sent, so that share_rooms keeps the room chosen.
  void mark_room_sent() { room_sent_ = used_; }
  // The slots that were on when the room was last sent.
  const std::array<bool, kSlotCount>& room_sent() const { return room_sent_; }

  // The slots hold a layered preset's arrangement.
  bool layered() const { return layered_; }
  void set_layered(bool layered) { layered_ = layered; }

  // The arrangement kept from before a layered preset, for Undo.
  const std::optional<Layout>& layout_before() const { return layout_before_; }
  // The arrangement now, with `live` as the current slot's sound.
  Layout layout(Slot live) const;
  void keep_layout(Layout layout) { layout_before_ = std::move(layout); }
  // The kept arrangement, no longer kept.
  std::optional<Layout> take_layout() { return std::exchange(layout_before_, std::nullopt); }
  void forget_layout() { layout_before_.reset(); }
  // `layout`'s arrangement back, its room kept, no slot muted or soloed, no layered preset; gives
  // its live sound, which is the App's to take in.
  Slot restore(Layout layout);

  // The engine builds under way, and the layers to be built once more when theirs lands.
  const std::vector<Build>& builds() const { return builds_; }
  bool building() const { return !builds_.empty(); }
  bool building(std::size_t layer) const;
  void add_build(Build build) { builds_.push_back(std::move(build)); }
  // The builds whose result came, taken out in their order: each layer with its result. A build
  // whose thread ended without one is dropped.
  std::vector<std::pair<std::size_t, BuildResult>> take_landed();
  // Layer `layer` (0 to 4) is built again when its build under way lands.
  void build_again(std::size_t layer) { again_[layer] = true; }
  bool builds_again(std::size_t layer) const { return again_[layer]; }
  // Whether layer `layer` was to be built again; it no longer is.
  bool take_build_again(std::size_t layer) { return std::exchange(again_[layer], false); }
  // No build under way is waited for any more, and none is asked again.
  void drop_builds();

  // The channel set a companion's request gave slot `s` when it added the slot; none when it did
  // not.
  const std::optional<std::uint16_t>& companion_channels(std::size_t s) const { return companion_[s]; }
  void set_companion_channels(std::size_t s, std::optional<std::uint16_t> channels) { companion_[s] = channels; }

 private:
  std::array<Slot, kSlotCount> slots_;
  std::array<bool, kSlotCount> used_{true, false, false, false};
  std::array<bool, kSlotCount> mute_{};
  std::array<bool, kSlotCount> solo_{};
  std::array<bool, kSlotCount> room_sent_{};
  std::array<LayerSettings, kSlotCount> settings_{};
  std::size_t current_ = 0;
  std::size_t room_ = 0;
  bool layered_ = false;
  std::optional<Layout> layout_before_;
  std::vector<Build> builds_;
  std::array<bool, kSlotCount + 1> again_{};
  std::array<std::optional<std::uint16_t>, kSlotCount> companion_{};
};

}  // namespace tessaline::live
