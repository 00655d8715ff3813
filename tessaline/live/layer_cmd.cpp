#include "tessaline/live/layer_cmd.hpp"

#include <type_traits>

namespace tessaline::live {

void apply(tessaline_core::stream::layers::LayerMix& mix, LayerCmd& cmd) {
  std::visit(
      [&](auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, Install>) {
          // A new engine starts at the gain its layer had: marked silent first, it starts at 0
          // instead of fading out over its first block.
          if (c.silent) mix.silence(c.layer, true);
          mix.set(c.layer, std::move(c.engine), c.settings);
          mix.silence(c.layer, c.silent);
        } else if constexpr (std::is_same_v<C, MixLayer>) {
          mix.mix(c.layer, c.settings);
        } else if constexpr (std::is_same_v<C, MoveLayer>) {
          mix.move_layer(c.from, c.to, c.settings);
        } else if constexpr (std::is_same_v<C, RetireLayer>) {
          mix.retire(c.layer, c.release);
        } else if constexpr (std::is_same_v<C, SilenceLayer>) {
          mix.silence(c.layer, c.silent);
        } else {
          mix.share_rooms(c.layers, c.room_layer);
        }
      },
      cmd);
}

}  // namespace tessaline::live
