// The companion program's preset requests: the list of presets, and a preset chosen for the
// whole program or for the layers that listen to one channel. Presets are named by their kept
// identifiers ("set:" and a built-in's name, "file:" and a path) in both directions.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "tessaline/live/app.hpp"
#include "tessaline/live/preset_files.hpp"
#include "tessaline/live/preset_ids.hpp"
#include "tessaline/presets/builtin.hpp"

namespace tessaline::live {

namespace {

// The largest UDP payload over IPv4: a longer list would not be sent at all.
constexpr std::size_t kDatagramLimit = 65507;

struct Listed {
  std::string id;  // kept form
  std::string name;
  std::string family;
};

// An OSC string's bytes: the text, its terminating zero, padding to a multiple of four.
std::size_t padded(std::size_t text_bytes) { return (text_bytes + 4) & ~std::size_t{3}; }

std::size_t entry_bytes(const Listed& e) {
  return padded(e.id.size()) + padded(e.name.size()) + padded(e.family.size());
}

// The type tags of the list with `count` presets: ",si" and three "s" each.
std::size_t type_tag_bytes(std::size_t count) { return padded(3 + 3 * count); }

bool several_layers(const BuiltIn& b) {
  const auto layers = preset_layers(b.text, b.name, "default");
  return layers && layers->layered;
}

}  // namespace

App::Answer App::companion_preset(const osc::PresetAsk& ask) {
  const auto channel = static_cast<std::uint8_t>(std::min<unsigned>(ask.channel, 16));
  std::vector<std::size_t> targets;
  if (channel == 0) {
    targets.push_back(layers_.current());
  } else {
    for (std::size_t s = 0; s < kSlotCount; ++s) {
      if (layers_.used(s) && ((layers_.settings(s).channels >> (channel - 1)) & 1u) != 0) targets.push_back(s);
    }
  }
  const auto targets_changed = [&] {
    return std::ranges::any_of(targets, [&](std::size_t s) { return slot_changed(s); });
  };
  const auto order = preset_shown_.order(session_.home());
  const auto built = built_ins();

  if (!ask.preset) {
    std::string current;
    if (!targets.empty()) {
      const std::size_t t = targets.front();
      const std::string& name = t == layers_.current() ? sound_.preset_name() : layers_.slot(t).preset_name;
      const auto shown = t == layers_.current() ? preset_shown_.id_while_shown(name) : std::nullopt;
      if (shown) {
        current = kept_preset_id(*shown);
      } else if (const auto e = std::ranges::find(order, name, &PresetEntry::second); e != order.end()) {
        current = kept_preset_id(e->first);
      }
    }
    std::vector<Listed> list;
    list.reserve(order.size());
    std::size_t built_count = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
      const bool is_built_in = i < built.size();
      // Layered presets are for the whole program, not for one channel's layers.
      if (channel != 0 &&
          (is_built_in ? several_layers(built[i]) : layers_in(preset_path_of(order[i].first)).has_value()))
        continue;
      list.push_back({kept_preset_id(order[i].first), order[i].second, is_built_in ? built[i].family : "Your presets"});
      if (is_built_in) ++built_count;
    }
    // One datagram holds the answer: saved presets are left out from the end until it fits.
    std::size_t count = list.size();
    std::size_t bytes = padded(std::string_view("/tl/presets_list").size()) + padded(current.size()) + 4;
    for (const Listed& e : list) bytes += entry_bytes(e);
    while (count > built_count && bytes + type_tag_bytes(count) > kDatagramLimit) bytes -= entry_bytes(list[--count]);
    if (count < list.size()) {
      fmt::print(
          stderr,
          "The preset list for Brindlewick leaves out the last {} of {} saved presets: one message holds no more.\n",
          list.size() - count, list.size() - built_count);
    }
    Answer a{"/tl/presets_list",
             {std::move(current), std::int32_t{(channel == 0 ? unsaved() : targets_changed()) ? 1 : 0}}};
    a.args.reserve(2 + 3 * count);
    for (std::size_t i = 0; i < count; ++i) {
      a.args.emplace_back(std::move(list[i].id));
      a.args.emplace_back(std::move(list[i].name));
      a.args.emplace_back(std::move(list[i].family));
    }
    return a;
  }

  const std::string& id = *ask.preset;
  const auto refuse = [&](std::string reason) { return Answer{"/tl/preset_error", {id, std::move(reason)}}; };
  // Only what the list offers can be chosen: a path elsewhere is no preset of Sorvane's.
  const bool offered = std::ranges::any_of(order, [&](const PresetEntry& e) { return kept_preset_id(e.first) == id; });
  const auto listed = offered ? list_preset_id(id) : std::nullopt;
  if (!listed) return refuse(fmt::format("Sorvane has no preset {}.", preset_name_of(id)));
  auto read = preset_by_id(*listed);
  if (!read) return refuse(damaged_preset(*listed, read.error()));

  if (channel != 0) {
    if (read->layered)
      return refuse(fmt::format("{} has several layers: it is for the whole program, not one layer.", read->name));
    if (targets.empty()) return refuse(fmt::format("No layer of Sorvane listens on channel {}.", channel));
    if (!ask.force && targets_changed()) return refuse("unsaved");
    std::vector<std::string> letters;
    for (const std::size_t s : targets) {
      if (s == layers_.current()) {
        sound_.open(read->params, read->name);
        preset_shown_.opened(*listed, read->name);
      } else {
        layers_.put(s, Slot{read->params, read->params, read->name, {}});
      }
      start_build_slot(s);
      letters.push_back(slot_letter(s));
    }
    layers_.set_layered(false);
    status_.tell(
        fmt::format("Brindlewick chose {} for channel {} (slot {}).", read->name, channel, fmt::join(letters, ", ")));
    status_.keep_through_builds();
    return Answer{"/tl/preset_set", {id, read->name, std::int32_t{channel}}};
  }
  if (!ask.force && unsaved()) return refuse("unsaved");
  open_preset(*listed);
  status_.tell(fmt::format("Brindlewick chose the preset {}.", read->name));
  status_.keep_through_builds();
  return Answer{"/tl/preset_set", {id, read->name, std::int32_t{0}}};
}

}  // namespace tessaline::live
