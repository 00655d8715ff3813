// The companion program's channel requests: one channel for each layer in use, layers added for
// more channels and those it added before turned off again.
#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "tessaline/live/app.hpp"

namespace tessaline::live {

namespace {

// Channel 1 is the lowest bit: 1 gives 0x0001, 10 gives 0x0200 and 16 gives 0x8000. The caller has
// already refused values outside 0 to 16, which would make the shift wrong.
std::uint16_t channel_set(std::int64_t c) { return c == 0 ? kAllChannels : static_cast<std::uint16_t>(1u << (c - 1)); }

std::string channel_text(std::int64_t c) { return c == 0 ? std::string("all channels") : fmt::format("channel {}", c); }

}  // namespace

// Both refusals come before the first change, so a refused request leaves the layers as they were.
// Channels go to the used slots in slot order, then to free ones: with slots 0 and 2 in use, a
// request for 1, 2, 3 puts slot 0 on 1, slot 2 on 2 and adds slot 1 on 3.
std::string App::companion_channels(std::span<const std::int64_t> asked) {
  const std::size_t n = asked.size();
  // Below 0 is refused as above 16 is: the server passes on any integer.
  if (n == 0 || std::ranges::any_of(asked, [](std::int64_t c) { return c < 0 || c > 16; })) {
    return fmt::format(
        "Nothing changed: the channels asked for ([{}]) are not one to {} channels, each 1 to 16 (0: all).",
        fmt::join(asked, ", "), kSlotCount);
  }
  if (n > kSlotCount)
    return fmt::format("Nothing changed: Sorvane has {} slots, and {} channels were asked for.", kSlotCount, n);

  std::vector<std::size_t> used;
  for (std::size_t s = 0; s < kSlotCount; ++s) {
    if (layers_.used(s)) used.push_back(s);
  }
  // Chosen once, before any slot is added, so that each added layer copies the same sound.
  const std::size_t base = used.empty() ? layers_.current() : used.front();
  const auto name_of = [&](std::size_t s) -> const std::string& {
    return s == layers_.current() ? sound_.preset_name() : layers_.slot(s).preset_name;
  };
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint16_t set = channel_set(asked[i]);
    std::size_t s = 0;
    if (i < used.size()) {
      s = used[i];
      layers_.set_channels(s, set);
      parts.push_back(
          fmt::format("layer {} (slot {}, {}) on {}", i + 1, slot_letter(s), name_of(s), channel_text(asked[i])));
    } else {
      // A free slot is there to find: n is at most kSlotCount, and i of the slots are in use here.
      // This relies on toggle_layer below having marked the earlier additions as used.
      s = static_cast<std::size_t>(std::ranges::find(layers_.used(), false) - layers_.used().begin());
      Slot copy =
          base == layers_.current()
              ? Slot{sound_.params(), sound_.preset_params(), sound_.preset_name(), {}}
              : Slot{layers_.slot(base).params, layers_.slot(base).preset_params, layers_.slot(base).preset_name, {}};
      if (s == layers_.current()) {
        (void)sound_.swap(std::move(copy));
      } else {
        layers_.put(s, std::move(copy));
      }
      // The base's settings bring its channels along, so set_channels must come after this.
      layers_.set_settings(s, layers_.settings(base));
      toggle_layer(s);
      used.push_back(s);
      layers_.set_companion_channels(s, set);
      layers_.set_channels(s, set);
      parts.push_back(fmt::format("layer {} (slot {}, added: {}, as slot {}) on {}", i + 1, slot_letter(s), name_of(s),
                                  slot_letter(base), channel_text(asked[i])));
    }
    push_mix(s);
  }
  // Only what a request added, and nobody has set to other channels since, goes again.
  for (std::size_t k = n; k < used.size(); ++k) {
    const std::size_t s = used[k];
    const auto& added = layers_.companion_channels(s);
    if (!added || *added != layers_.settings(s).channels) continue;
    // The same call turned a free slot on above; `used` holds slots in use, so here it turns one
    // off.
    toggle_layer(s);
    layers_.set_companion_channels(s, std::nullopt);
    parts.push_back(fmt::format("slot {} (added before by Brindlewick) turned off", slot_letter(s)));
  }
  layers_.set_layered(false);
  std::string outcome = fmt::format("{}.", fmt::join(parts, "; "));
  // There is at least one part, as n is not 0, and the first begins with "layer", so this makes it
  // "Layer".
  outcome.front() = 'L';
  status_.tell("Brindlewick set the channels: " + outcome);
  status_.keep_through_builds();
  return outcome;
}

}  // namespace tessaline::live
