#pragma once
// One partial of a note, or one mode of a body: a decaying sinusoid
// amp * e^(-decay * t) * sin(2 pi freq t + phase).

namespace tessaline_core::model {

struct Partial {
  double freq = 0.0;   // Hz
  double amp = 0.0;    // start amplitude
  double decay = 0.0;  // amplitude decay rate, 1/s
  double damp = 0.0;   // further decay rate while the damper is down, 1/s
  double phase = 0.0;  // start phase, radians

  friend bool operator==(const Partial&, const Partial&) = default;
};

}  // namespace tessaline_core::model
