#pragma once
// Cutting 48 kHz stereo into band frames: 4096-sample Hann frames every 2048 samples, each the
// power in the 96 quarter-Bark bands after the ear's weighting, both channels added. Any thread
// but the sound thread (allocates); several threads may run it at once.
#include <array>
#include <span>
#include <vector>

#include "tessaline-core/ear/tables.hpp"

namespace tessaline_core::ear {

// Power per band in the model's intensity units: 10 * log10 of a value is its level in dB.
using BandFrame = std::array<double, kBands>;

// As many frames as the shorter channel allows; none when either has fewer than 4096 samples.
std::vector<BandFrame> bands(std::span<const float> left, std::span<const float> right);

}  // namespace tessaline_core::ear
