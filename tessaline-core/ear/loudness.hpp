#pragma once
// The ear model's loudness of a list of band frames, and the gain that matches one list to
// another. A power law per band, frames summarised by the mean of those louder than a quarter of
// the loudest. This is the model's own measure, not BS.1770 loudness (see loudness::integrated).
// Pure functions: any thread, several at once; they allocate nothing but the frame loudnesses.
#include <span>

#include "tessaline-core/ear/bands.hpp"

namespace tessaline_core::ear {

// By the power law alone, after multiplying every band by 10^(gain_db / 10). An empty list gives 0.
double loudness(std::span<const BandFrame> frames, double gain_db);

// As `loudness`, after spreading every band over its neighbours with the slopes of the ear's
// masking (steeper upwards for quiet bands, 27 dB per Bark downwards).
double loudness_exact(std::span<const BandFrame> frames, double gain_db);

// The gain in dB, within (-40, +40), that makes `adjust` as loud as `reference` by
// `loudness_exact`: a bisection of 19 probes over -40...0 or 0...+40. A match that would need more
// comes out at nearly the end of the range.
double gain_to_match_exact(std::span<const BandFrame> adjust, std::span<const BandFrame> reference);

}  // namespace tessaline_core::ear
