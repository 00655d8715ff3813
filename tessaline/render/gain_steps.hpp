#pragma once
// The gain steps a render takes after the engine: peaks, plain scaling and a band's part
// through the live limiter. The rendering thread; they change the audio in place.
#include <cstddef>

#include "tessaline-core/render/rendered.hpp"

namespace tessaline::render {

// As the application's renders end a file that still sounds when its tail runs out.
inline constexpr double kEndingFadeSeconds = 4.0;

// Largest magnitude over both channels; NaN samples are passed over.
float peak_of(const tessaline_core::render::Rendered& r);

// dBFS of a peak; minus infinity for 0.
double peak_db(float peak);

void scale(tessaline_core::render::Rendered& r, double gain);

// The part through the live limiter at its level in the band, brought back down by the limiter's
// own +6 dB. Returns the most gain reduction the limiter made, dB.
double band_level(tessaline_core::render::Rendered& r, float db);

}  // namespace tessaline::render
