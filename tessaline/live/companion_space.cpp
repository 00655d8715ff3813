// The companion program's room requests, and the tick's steps that take its channel, room and
// preset requests and answer them.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "tessaline-core/selections/selector.hpp"
#include "tessaline/live/app.hpp"
#include "tessaline/osc/server.hpp"

namespace tessaline::live {

App::Answer App::companion_space(std::string_view name) {
  const tessaline_core::selections::Selector& rooms = tessaline_core::selections::space();
  const tessaline_core::selections::Choice* room = rooms.find(name);
  if (room == nullptr) {
    std::vector<std::string_view> names;
    for (const auto& c : rooms.choices) names.push_back(c.name);
    return Answer{"/tl/space_error",
                  {std::string(name),
                   fmt::format("Sorvane has no space called \"{}\"; its spaces: {}.", name, fmt::join(names, ", "))}};
  }
  // Every sound the player holds or may go back to: the current one, its preset, each slot's
  // pair, and both sides of a comparison, so that none of them brings another room back.
  const auto in_room = [&](const Params& p) { return rooms.current(p) == room; };
  bool already = sound_.everywhere(rooms, room);
  for (const Slot& s : layers_.slots()) already = already && in_room(s.params) && in_room(s.preset_params);
  if (!already) {
    sound_.apply_everywhere(rooms, *room);
    layers_.change_sounds([&](Params& p) { rooms.apply(*room, p); });
    // The builds below take any change still waiting.
    drop_rebuild();
    for (std::size_t s = 0; s < kSlotCount; ++s) {
      if (layers_.used(s)) start_build_slot(s);
    }
    if (sound_.compare()) start_build_slot(kCompareLayer);
    status_.tell(fmt::format("Brindlewick set the band's room: {}.", room->name));
    status_.keep_through_builds();
  }
  return Answer{"/tl/space_set", {std::string(room->name)}};
}

void App::serve_companion() {
  if (!osc_listener_.server()) return;
  // Every request waiting is answered now: each is answered at once, whatever it starts.
  const auto asked = [this] {
    osc::OscIn* server = osc_listener_.server();
    return server ? &server->requests() : nullptr;
  };
  for (osc::ChannelsAsk c; asked() && asked()->channels.pop(c);) {
    const osc::Arg outcome[] = {companion_channels(c.channels)};
    osc::reply(c.to, "/tl/channels_set", outcome);
  }
  for (osc::SpaceAsk s; asked() && asked()->spaces.pop(s);) {
    const Answer a = companion_space(s.room);
    osc::reply(s.to, a.address, a.args);
  }
  for (osc::PresetAsk p; asked() && asked()->presets.pop(p);) {
    const Answer a = companion_preset(p);
    osc::reply(p.to, a.address, a.args);
  }
}

}  // namespace tessaline::live
