#pragma once
// The level by which the compare command matches the versions of a piece: the whole clip's
// power through the A-weighting curve (IEC 61672, 0 dB at 1 kHz), from one FFT of the clip's own
// length. Any thread but the sound thread: it allocates and plans an FFT.
#include <cstddef>
#include <span>
#include <vector>

#include "tessaline/clips/clip_engine.hpp"

namespace tessaline::clips {

// The clip's A-weighted level in dB. Clips longer than 2^20 frames are the power mean of their
// whole 65536-frame chunks, so no transform exceeds 2^20 points.
double a_weighted_db(const Clip& clip, double rate);

// a_weighted_db of a clip that comes in pieces (a file as it is decoded), bit for bit, holding at
// most 2^20 frames: a longer clip's whole chunks are measured as they fill.
class AWeightedMeter {
 public:
  explicit AWeightedMeter(double rate) : rate_(rate) {}
  // The next frames of both channels, of one length.
  void add(std::span<const float> left, std::span<const float> right);
  double db() const;

 private:
  double rate_;
  std::vector<float> left_, right_;  // every frame while there are at most 2^20, then the open chunk
  std::size_t frames_ = 0;
  double sum_ = 0.0;  // the chunks' powers
  std::size_t chunks_ = 0;
};

}  // namespace tessaline::clips
