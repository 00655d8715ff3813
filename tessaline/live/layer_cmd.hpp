#pragma once
// The changes the application sends the layer mix, as plain records: each carries complete
// values, so that a lost one is mended by the next, and tests can read what was sent. The sound
// thread applies them between blocks.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <variant>

#include "tessaline-core/stream/engine.hpp"
#include "tessaline-core/stream/layers/layer_mix.hpp"

namespace tessaline::live {

using LayerSettings = tessaline_core::stream::layers::LayerSettings;

// A built engine into a layer, heard or not. Prepared on the sending side, so that entering the
// mix allocates nothing on the sound thread.
struct Install {
  std::size_t layer = 0;
  tessaline_core::stream::layers::LayerMix::Prepared engine;
  LayerSettings settings;
  bool silent = false;
};
struct MixLayer {
  std::size_t layer = 0;
  LayerSettings settings;
};
struct MoveLayer {
  std::size_t from = 0;
  std::size_t to = 0;
  LayerSettings settings;
};
struct RetireLayer {
  std::size_t layer = 0;
  bool release = true;
};
struct SilenceLayer {
  std::size_t layer = 0;
  bool silent = false;
};
struct ShareRooms {
  std::uint8_t layers = 0;  // bit i: layer i
  std::size_t room_layer = 0;
};

using LayerCmd = std::variant<Install, MixLayer, MoveLayer, RetireLayer, SilenceLayer, ShareRooms>;

// The sound thread (or a render's own thread for a mix it owns), between blocks.
void apply(tessaline_core::stream::layers::LayerMix& mix, LayerCmd& cmd);

}  // namespace tessaline::live
