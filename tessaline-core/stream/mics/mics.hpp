#pragma once
// The microphone mix: up to four modelled microphones (inside, player, side, ambient) that each
// weight the engine's signals, colour them with two filter sections, set their own width and (the
// ambient one) add early reflections; summed by level, then an overall width and a presence
// filter. Built with the engine (allocates); process runs on the engine's thread and allocates
// nothing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tessaline-core/params/params.hpp"
#include "tessaline-core/stream/mics/biquad_half.hpp"
#include "tessaline-core/stream/mics/mic_levels.hpp"

namespace tessaline_core::stream::mics {

struct Tap {
  std::uint64_t delay = 0;  // samples
  float left = 0.0f;
  float right = 0.0f;
};

// Early reflections of the ambient microphone, fed by its mid signal.
struct Reflections {
  std::array<Tap, 14> taps{};
  std::vector<float> ring;      // power-of-two length, longer than the longest delay
  std::uint64_t ring_at = 0;    // grows without bound, masked by ring length - 1
  std::uint64_t quiet_run = 0;  // consecutive zero mid samples; from the ring length up the ring is all zeros
};

struct Section {
  BiquadHalf left;
  BiquadHalf right;
};

struct Mic {
  std::vector<Section> sections;  // 0 or 2, run in order
  std::optional<Reflections> reflections;
  float gain = 1.0f;
  float body_weight = 1.0f;
  float mono_weight = 1.0f;
  float pair_weight = 1.0f;
  float width = 1.0f;
  std::vector<float> left;  // block-length working buffers
  std::vector<float> right;
};

class Mics {
 public:
  // Nothing for the reference settings (only the side microphone, width 1, presence 0): the
  // engine then mixes main + body + mono + second straight to the output, which is what such a
  // mix would give.
  static std::optional<Mics> create(const MicLevels& levels, double sample_rate, std::size_t block,
                                    std::uint64_t seed);
  static std::optional<Mics> create(const params::Params& params, double sample_rate, std::size_t block,
                                    std::uint64_t seed) {
    return create(MicLevels::from_params(params), sample_rate, block, seed);
  }

  // Inputs in this order: main left, main right, body left, body right, mono (already scaled by
  // 0.15), second left, second right. Writes n = left.size() samples of both outputs (at most the
  // block length, and no more than every input and the right output hold). Sound thread, no
  // allocation.
  void process(const std::array<std::span<const float>, 7>& in, std::span<float> left, std::span<float> right);

  // Whether any filter state or reflection ring still holds a sample above 1e-9 in magnitude: the
  // engine is idle only when none does.
  bool holds_sound() const;

  // Tests: false runs the filter lanes one after another even where AVX2 is there.
  void use_vector_lanes(bool on) { vector_lanes_ = on && avx2_available(); }

  std::span<const Mic> mics() const { return mics_; }
  float norm() const { return norm_; }

 private:
  Mics() = default;

  std::vector<Mic> mics_;
  std::vector<float> mid_;
  bool presence_on_ = false;
  BiquadHalf presence_left_;
  BiquadHalf presence_right_;
  float norm_ = 0.0f;
  float width_ = 1.0f;
  std::size_t block_ = 0;
  bool vector_lanes_ = avx2_available();
};

}  // namespace tessaline_core::stream::mics
