#include "tessaline/live/layer_cmd.hpp"

#include "tessaline-core/util/overload.hpp"

namespace tessaline::live {

void apply(tessaline_core::stream::layers::LayerMix& mix, LayerCmd& cmd) {
  std::visit(tessaline_core::util::Overload{
                 [&](Install& c) {
                   // A new engine starts at the gain its layer had: marked silent first, it starts
                   // at 0 instead of fading out over its first block.
                   if (c.silent) mix.silence(c.layer, true);
                   mix.set(c.layer, std::move(c.engine), c.settings);
                   mix.silence(c.layer, c.silent);
                 },
                 [&](MixLayer& c) { mix.mix(c.layer, c.settings); },
                 [&](MoveLayer& c) { mix.move_layer(c.from, c.to, c.settings); },
                 [&](RetireLayer& c) { mix.retire(c.layer, c.release); },
                 [&](SilenceLayer& c) { mix.silence(c.layer, c.silent); },
                 [&](ShareRooms& c) { mix.share_rooms(c.layers, c.room_layer); },
             },
             cmd);
}

}  // namespace tessaline::live
