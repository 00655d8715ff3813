// The four slots: switching, copying, turning on and off, solo and mute, the layer settings, the
// shared room, and every such change handed to the layer mix.
#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "tessaline/live/app.hpp"
#include "tessaline/presets/builtin.hpp"

namespace tessaline::live {

namespace {

constexpr const char* kDefaultSound = "Horn Section";

// The letters of the slots that pass `pick`, in slot order, joined by `glue`.
template <class Pick>
std::string letters(Pick pick, std::string_view glue) {
  std::string out;
  for (std::size_t i = 0; i < kSlotCount; ++i) {
    if (!pick(i)) continue;
    if (!out.empty()) out += glue;
    out += slot_letter(i);
  }
  return out;
}

}  // namespace

// The target's entry keeps a copy of the outgoing slot, never read while it is current.
void App::take_slot(std::size_t target) {
  Slot out = sound_.swap(layers_.slot(target));
  layers_.put(target, out);
  layers_.put(layers_.current(), std::move(out));
  // Chosen last, as the line above still needs the old current slot to know where the outgoing
  // sound goes.
  layers_.choose_current(target);
}

std::string slot_letter(std::size_t slot) { return std::string(1, static_cast<char>('A' + std::min<std::size_t>(slot, 25))); }

// Channels are counted from 1 and runs of three or more are joined: bits 0, 1, 2 and 4 give
// "1-3,5", while bits 0 and 1 alone give "1,2". An empty mask gives an empty text.
std::string channels_label(std::uint16_t channels) {
  std::string out;
  // The bound on k ends the search for a run's end at channel 16, where end + 1 is 16.
  const auto on = [&](int k) { return k < 16 && ((channels >> k) & 1); };
  for (int c = 0; c < 16; ++c) {
    if (!on(c)) continue;
    int end = c;
    while (on(end + 1)) ++end;
    if (!out.empty()) out += ',';
    if (end - c >= 2) {
      out += fmt::format("{}-{}", c + 1, end + 1);
      // The loop's own increment then steps past the run.
      c = end;
    } else {
      out += std::to_string(c + 1);
    }
  }
  return out;
}

bool params_changed(const tessaline_core::params::Params& now, const tessaline_core::params::Params& preset) {
  for (const auto& spec : tessaline_core::params::catalogue()) {
    // Written as a negated "within tolerance" so that a NaN difference, which fails every
    // comparison, counts as a change.
    if (!(std::abs(now.get(spec.name) - preset.get(spec.name)) <= 1e-9)) return true;
  }
  return now.curves != preset.curves;
}

// True only when the one sounding slot changed over to the target. False covers a refused target
// and also a switch that changed just which slot is edited.
bool App::switch_slot(std::size_t target) {
  if (target >= kSlotCount || target == layers_.current()) return false;
  const std::size_t old = layers_.current();
  // Taken before take_slot, which changes the current slot, and before the use flags are altered
  // below.
  const bool single = layers_.used_count() == 1 && layers_.used(old);
  const LayerSettings old_settings = layers_.settings(old);
  take_slot(target);
  // After take_slot the old slot's entry holds the outgoing sound, so this compares the new sound
  // with the one just left.
  const bool same_sound = sound_.params() == layers_.slot(old).params;
  drop_rebuild();
  // Unless the old slot was the only one on, the set of sounding slots stays as it is and only the
  // editing moves.
  if (!single) {
    status_.tell(layers_.used(target)
                     ? fmt::format("Editing slot {}.", slot_letter(target))
                     : fmt::format("Editing slot {}. It is off: On in its box turns it on.", slot_letter(target)));
    return false;
  }
  layers_.use(old, false);
  layers_.use(target, true);
  const bool building_old = layers_.building(old);
  // The engine is moved only if nothing is being built for the old slot and both sound and
  // settings match; any one difference means a build for the target.
  if (building_old || !same_sound || !(layers_.settings(target) == old_settings)) {
    start_build_slot(target);
  } else {
    // The same sound and settings: the running engine moves over without a rebuild.
    send_layers(MoveLayer{old, target, layers_.settings(target)});
  }
  push_audible();
  status_.tell(fmt::format("Slot {}{}.", slot_letter(target), heard(target) ? "" : " (muted)"));
  return true;
}

void App::copy_to_slot(std::size_t target) {
  if (target >= kSlotCount || target == layers_.current()) return;
  layers_.set_layered(false);
  // Copied from sound_, since the current slot's entry in layers_ may be out of date while it is
  // edited. The target keeps its own layer settings.
  layers_.put(target, Slot{sound_.params(), sound_.preset_params(), sound_.preset_name(), {}});
  if (layers_.used(target)) start_build_slot(target);
  status_.tell(fmt::format("Slot {} copied to {}.", slot_letter(layers_.current()), slot_letter(target)));
}

void App::toggle_layer(std::size_t slot) {
  if (slot >= kSlotCount) return;
  layers_.set_layered(false);
  const auto on = [&](std::size_t i) { return layers_.used(i); };
  if (!layers_.used(slot)) {
    layers_.use(slot, true);
    start_build_slot(slot);
    push_audible();
    // The current slot's name comes from sound_ for the same reason: its entry in layers_ is not
    // kept up while it is edited.
    const std::string& name = slot == layers_.current() ? sound_.preset_name() : layers_.slot(slot).preset_name;
    status_.tell(fmt::format("Slot {} is on ({}). Sounding now: {}.", slot_letter(slot), name, letters(on, " + ")));
    status_.keep_through_builds();
    return;
  }
  // Keeps at least one slot on, which the search for the remaining slot further down relies on.
  if (layers_.used_count() == 1) {
    status_.tell(
        fmt::format("Slot {} is the only one sounding, so it stays on. Turn another on first.", slot_letter(slot)));
    return;
  }
  layers_.use(slot, false);
  sync_layers();
  push_audible();
  status_.tell(fmt::format("Slot {} is off.", slot_letter(slot)));
  if (layers_.used_count() != 1) return;
  // Exactly one slot is on here, so the search finds it and the index is in range.
  const auto other = static_cast<std::size_t>(std::ranges::find(layers_.used(), true) - layers_.used().begin());
  if (other == layers_.current()) return;
  // The one that sounds is edited now; it already plays, so nothing is built or moved.
  take_slot(other);
  drop_rebuild();
  status_.tell(
      fmt::format("Slot {} is off. Editing slot {}, the one that sounds.", slot_letter(slot), slot_letter(other)));
}

void App::solo_or_mute(std::size_t slot, bool solo) {
  if (slot >= kSlotCount) return;
  const bool flag = layers_.flip(slot, solo);
  // All layers are sent again, not just this one, because a solo on one slot can change whether
  // the others are heard.
  push_audible();
  const char* what = solo ? (flag ? "is solo" : "is no longer solo") : (flag ? "is muted" : "is no longer muted");
  std::string heard_now = letters([&](std::size_t i) { return heard(i); }, " + ");
  if (heard_now.empty()) heard_now = "nothing";
  status_.tell(fmt::format("Slot {} {}{}. Heard now: {}.", slot_letter(slot), what,
                           layers_.used(slot) ? "" : " (it is off)", heard_now));
}

namespace {

// The new settings of one Layer box row, with the status that tells them.
std::string edited(LayerSettings& l, std::size_t s, std::uint8_t kind, int amount) {
  const std::string letter = slot_letter(s);
  switch (kind) {
    case 1:
      // One unit is 1 dB, and the level stops at the ends of the range: 12 dB plus 1 stays 12.
      l.level = std::clamp(l.level + static_cast<float>(amount), -40.0f, 12.0f);
      return fmt::format("Slot {} is at {:+.0f} dB in the mix.", letter, l.level);
    case 2: {
      // The sum is made and clamped as an int before it is narrowed, so it cannot overflow the
      // int8_t.
      l.octave = static_cast<std::int8_t>(std::clamp(l.octave + amount, -3, 3));
      if (l.octave == 0) return fmt::format("Slot {} plays at pitch.", letter);
      const int n = std::abs(static_cast<int>(l.octave));
      return fmt::format("Slot {} plays {} octave{} {}.", letter, n, n == 1 ? "" : "s", l.octave > 0 ? "up" : "down");
    }
    case 3:
      // One unit is 5 ms: 240 ms with an amount of 3 comes to 255 and is held at 250. The lower
      // clamp gives exactly 0, so the plain comparison below is enough.
      l.delay = std::clamp(l.delay + 5.0f * static_cast<float>(amount), 0.0f, 250.0f);
      if (l.delay == 0.0f) return fmt::format("Slot {} plays without delay.", letter);
      return fmt::format("Slot {} plays everything {:.0f} ms later.", letter, l.delay);
    case 4:
      l.channels = kAllChannels;
      break;
    default: {
      // The low four bits of amount pick the channel, from 0 to 15, which keeps the shift within
      // the 16-bit mask for negative amounts too.
      const auto bit = static_cast<std::uint16_t>(1u << (static_cast<unsigned>(amount) & 15u));
      // From all channels, the first pick narrows to that channel alone, and picking the only one
      // left returns to all; otherwise the channel is flipped. So picks 2, 4, 2, 4 from all give
      // "3", "3,5", "5" and all again, and a mask that is not empty never becomes empty.
      if (l.channels == kAllChannels) {
        l.channels = bit;
      } else if (l.channels == bit) {
        l.channels = kAllChannels;
      } else {
        l.channels ^= bit;
      }
      break;
    }
  }
  if (l.channels == kAllChannels) return fmt::format("Slot {} listens to all channels.", letter);
  const bool one = std::has_single_bit(l.channels);
  return fmt::format("Slot {} listens to channel{} {}.", letter, one ? "" : "s", channels_label(l.channels));
}

}  // namespace

void App::layer_edit(std::uint8_t kind, std::int8_t amount) {
  const auto* box = view_.box_as<LayerBox>();
  if (box == nullptr || box->slot >= kSlotCount || kind > 6) return;
  // Copied out of the box, so that nothing below reads the box again once an action may have
  // changed the view.
  const std::size_t s = box->slot;
  if (kind == 0) {
    toggle_layer(s);
    return;
  }
  if (kind == 6) {
    view_.close();
    return;
  }
  LayerSettings l = layers_.settings(s);
  status_.tell(edited(l, s, kind, amount));
  // Stored before push_mix, which reads the settings back from layers_; edited only changed the
  // local copy.
  layers_.set_settings(s, l);
  layers_.set_layered(false);
  push_mix(s);
}

void App::use_room(std::size_t slot) {
  if (slot >= kSlotCount) return;
  if (!layers_.used(slot) || layers_.used_count() < 2) {
    status_.tell(fmt::format("Slot {}'s room is used once it is on with another slot.", slot_letter(slot)));
    return;
  }
  layers_.choose_room(slot);
  push_room();
  status_.tell(fmt::format("The layers play in slot {}'s room.", slot_letter(slot)));
}

// Puts the first layer of the default preset into the slot's stored entry. If the preset is
// missing, does not parse or has no layers, the slot keeps what it had. Nothing is sent to the mix
// and sound_ is not touched.
void App::vacate(std::size_t slot) {
  if (slot >= kSlotCount) return;
  const BuiltIn* built_in = built_in_named(kDefaultSound);
  if (built_in == nullptr) return;
  auto layers = preset_layers(built_in->text, built_in->name, "default");
  if (!layers || layers->layers.empty()) return;
  const Params& p = layers->layers.front().params;
  // The same parameters serve as sound and as preset, so params_changed finds no difference in the
  // new entry.
  layers_.put(slot, Slot{p, p, kDefaultSound, {}});
}

bool App::slot_changed(std::size_t slot) const {
  if (slot >= kSlotCount) return false;
  // Curves count too: a curve drawn on a slot that is not the current one is a change as well.
  if (slot == layers_.current()) return params_changed(sound_.params(), sound_.preset_params());
  return params_changed(layers_.slot(slot).params, layers_.slot(slot).preset_params);
}

// Collects the heard slots in slot order, with the current one's parameters taken from sound_ so
// that edits in progress are included.
HeardLayers App::heard_layers() const {
  HeardLayers h;
  const auto entry = [&](std::size_t i) {
    return HeardLayers::Entry{i == layers_.current() ? sound_.params() : layers_.slot(i).params, i, layers_.settings(i)};
  };
  for (std::size_t i = 0; i < kSlotCount; ++i) {
    if (heard(i)) h.layers.push_back(entry(i));
  }
  h.room_slot = layers_.room();
  h.room_mask = layers_.room_mask();
  const bool has_room_slot = std::ranges::any_of(h.layers, [&](const auto& e) { return e.slot == layers_.room(); });
  // The room's slot is added even when it is not heard, as the others play in its room. With A and
  // C heard, B's room chosen and a mask that is not zero, the list is A, C, B and room_only is
  // set; the extra entry is then the last one. With nothing heard, none is added.
  if (h.room_mask != 0 && !h.layers.empty() && !has_room_slot && layers_.room() < kSlotCount) {
    h.layers.push_back(entry(layers_.room()));
    h.room_only = true;
  }
  return h;
}

void App::push_audible() {
  // The bound is inclusive so that the compare layer gets its silence flag as well.
  for (std::size_t i = 0; i <= kCompareLayer; ++i) send_layers(SilenceLayer{i, !heard(i)});
  push_room();
}

void App::push_mix(std::size_t slot) {
  if (slot < kSlotCount) send_layers(MixLayer{slot, layers_.settings(slot)});
}

void App::push_room() { send_layers(layers_.share_rooms()); }

// Starts a build for each slot that is on, and for the compare layer while comparing; sync_layers
// then retires the rest.
void App::build_slots() {
  for (std::size_t i = 0; i < kSlotCount; ++i) {
    if (layers_.used(i)) start_build_slot(i);
  }
  if (sound_.compare()) start_build_slot(kCompareLayer);
  sync_layers();
}

// Only retires layers and sends the room again; a slot that has just been turned on needs its own
// start_build_slot.
void App::sync_layers() {
  for (std::size_t i = 0; i < kSlotCount; ++i) {
    if (!layers_.used(i)) send_layers(RetireLayer{i, true});
  }
  if (!sound_.compare()) send_layers(RetireLayer{kCompareLayer, true});
  push_room();
}

}  // namespace tessaline::live
