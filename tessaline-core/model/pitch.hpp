#pragma once
// The strings' inharmonicity along the keyboard and the stretched tuning built on it.
#include <cstddef>
#include <vector>

namespace tessaline_core::model {

// B of a key index, with the factor of the size knob (1 = the measured grand).
double inharmonicity(std::size_t key, double size);

// 88 offsets in cents from equal temperament, 0 at A4: octaves widened so that the partials
// that meet across each octave sound together.
std::vector<double> tuning_table(double size);

}  // namespace tessaline_core::model
