#pragma once
// What a key-down needs that depends on the note alone: the note's model and its voice (partials
// as phasors with their microphone weights, levelled against the level law or the body, the
// strands' interaction, noise, residual and envelope). For an announced note it is made on a
// prefetch worker, for any other in line, by the same function, so both give the same bits; the
// key-down then only places the voice and rings the strings.
//
// A `VoiceMaker` is built with its engine and never changes; the workers share it. `make`
// allocates and runs on any thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "tessaline-core/model/body_response.hpp"
#include "tessaline-core/model/model.hpp"
#include "tessaline-core/stream/synth/mic_weights.hpp"
#include "tessaline-core/stream/synth/voice.hpp"

namespace tessaline_core::stream::synth {

using LevelRow = std::array<double, 5>;  // dB at velocities 20, 45, 70, 95, 120
inline constexpr std::array<double, 5> kLawVelocities = {20, 45, 70, 95, 120};

struct NoteStart {
  model::NoteSpec spec;  // its partials ring the strings at the key-down
  Voice voice;           // complete but for the block offset it sounds from and the lift it has seen
};

struct VoiceMaker {
  std::shared_ptr<const model::Model> model;
  model::NoteOptions note_opts;
  std::uint64_t seed = 0;
  double sample_rate = 48000.0;
  StereoSettings stereo;
  bool key_phases = false;
  bool level_even = false;
  float boost = 1.1885022f;  // +1.5 dB
  double regulation = 0, rattle = 0;
  std::shared_ptr<const regulate::BodyResponse> body;
  std::optional<std::vector<LevelRow>> level_law;
  std::optional<std::array<float, 128>> velocity_gain;

  // The note-on numbered seq (its note seed) of a key of the 88, with the soft pedal as given.
  NoteStart make(std::uint8_t note, std::uint8_t velocity, bool soft, std::uint64_t seq) const;
  // The linear gain of a velocity (1 without the dynamics setting).
  double gain_of(std::uint8_t velocity) const noexcept;

 private:
  double level_correction(std::uint8_t note, std::uint8_t velocity, bool soft, std::size_t key,
                          const model::NoteSpec& spec, std::span<const Weights> weights, std::span<const float> shares,
                          std::uint64_t note_seed) const;
  void strand_interaction(Voice& v, std::size_t key, std::uint64_t note_seed, std::uint8_t velocity,
                          const model::NoteSpec& spec) const;
};

}  // namespace tessaline_core::stream::synth
