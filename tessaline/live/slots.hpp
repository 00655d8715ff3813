#pragma once
// The four slots' plain pieces: a stored slot's sound, their letters, the channel list shown for a channel set, whether
// a slot's sound differs from its preset, and what the offline renders hear of the slots. Any
// thread; the texts allocate.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tessaline-core/params/params.hpp"
#include "tessaline/live/layer_cmd.hpp"

namespace tessaline::live {

// One stored slot. The current slot's entry is stale while it is current: its live state is the
// edited sound's params, preset_params, preset_name and undo.
struct Slot {
  tessaline_core::params::Params params;
  tessaline_core::params::Params preset_params;
  std::string preset_name;
  std::vector<tessaline_core::params::Params> undo;
};

// A layer's channel set of every MIDI channel.
inline constexpr std::uint16_t kAllChannels = 0xFFFF;

// A slot's layer settings at start and after a layered arrangement is taken down: 0 dB, no
// delay, every MIDI channel, at pitch.
inline constexpr LayerSettings kDefaultLayer{.level = 0.0f, .delay = 0.0f, .channels = kAllChannels, .octave = 0};

// "A" to "D" for slots 0 to 3.
std::string slot_letter(std::size_t slot);

// The channel numbers (bit k is channel k + 1) ascending, runs of three or more as "first-last",
// joined by ",": 0x001D gives "1,3-5"; an empty set gives "".
std::string channels_label(std::uint16_t channels);

// `now` differs from `preset`: a value by more than 1e-9 (a NaN on either side counts), or any
// curve at all.
bool params_changed(const tessaline_core::params::Params& now, const tessaline_core::params::Params& preset);

// What the offline renders play of the slots.
struct HeardLayers {
  struct Entry {
    tessaline_core::params::Params params;
    std::size_t slot = 0;
    LayerSettings settings;
  };
  std::vector<Entry> layers;  // the heard slots in slot order
  std::size_t room_slot = 0;
  std::uint8_t room_mask = 0;  // the slots that are on, when two or more are
  bool room_only = false;      // the room slot was added last only for its room: build it silent
};

}  // namespace tessaline::live
