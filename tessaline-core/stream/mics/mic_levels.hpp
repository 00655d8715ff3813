#pragma once
// The six microphone settings of a preset, as the microphone mix reads them.
#include "tessaline-core/params/params.hpp"

namespace tessaline_core::stream::mics {

struct MicLevels {
  double inside = 0.0;    // "mic_inside"
  double player = 0.0;    // "mic_player"
  double side = 1.0;      // "mic_side"
  double ambient = 0.0;   // "mic_ambient"
  double width = 1.0;     // "mic_width": 0 mono, 1 as picked up, 2 extra wide
  double presence = 0.0;  // "presence", dB around 2.5 kHz

  // By exact catalogue name, without the aliases; a missing name stops the program with
  // "unknown param " and the name.
  static MicLevels from_params(const params::Params& params);

  // Only the side microphone, no width or presence change: the engine's direct mix sounds the
  // same, so no microphone mix is made.
  bool reference() const {
    return side > 0.0 && inside == 0.0 && player == 0.0 && ambient == 0.0 && width == 1.0 && presence == 0.0;
  }
};

}  // namespace tessaline_core::stream::mics
