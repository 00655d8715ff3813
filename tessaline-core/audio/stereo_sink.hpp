#pragma once
// Where a reader that decodes as it goes delivers its audio: interleaved stereo at full scale 1.0,
// piece by piece, so that a measurement need not hold the whole file.
#include <cstdint>
#include <span>

#include "tessaline-core/audio/interleaved.hpp"

namespace tessaline_core::audio {

class StereoSink {
 public:
  virtual ~StereoSink() = default;
  // Once, with the file's sample rate, before the first samples (also when there are none).
  virtual void start(std::uint32_t rate) = 0;
  // Whole stereo frames (left, right, left, ...), in file order.
  virtual void take(std::span<const float> frames) = 0;
};

// Keeps everything it is given: the whole file in memory.
class CollectingSink final : public StereoSink {
 public:
  void start(std::uint32_t rate) override { audio_.rate = rate; }
  void take(std::span<const float> frames) override { audio_.samples.insert(audio_.samples.end(), frames.begin(), frames.end()); }
  Interleaved take_audio() { return std::move(audio_); }

 private:
  Interleaved audio_;
};

}  // namespace tessaline_core::audio
