#pragma once
// The level by which the compare command matches the versions of a piece: the whole clip's
// power through the A-weighting curve (IEC 61672, 0 dB at 1 kHz), from one FFT of the clip's own
// length. Any thread but the sound thread: it allocates and plans an FFT.
#include <span>

#include "tessaline/clips/clip_engine.hpp"

namespace tessaline::clips {

// The clip's A-weighted level in dB. Clips longer than 2^20 frames are the power mean of their
// whole 65536-frame chunks, so no transform exceeds 2^20 points.
double a_weighted_db(const Clip& clip, double rate);

}  // namespace tessaline::clips
