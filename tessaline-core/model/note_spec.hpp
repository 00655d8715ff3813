#pragma once
// What the piano model gives for one struck key: the note's partials and the settings of its
// strike sounds, and the quality options that bound how much of the model a note runs.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "tessaline-core/model/partial.hpp"
#include "tessaline-core/render/quality_level.hpp"

namespace tessaline_core::model {

// How much of the model a note may use.
struct NoteOptions {
  std::size_t count = 0;    // the most partials per string
  std::size_t strings = 0;  // the most strings sounding per key
  bool full = false;        // two polarisations per string partial, and the phantom partials

  static constexpr NoteOptions of(render::QualityLevel q) noexcept {
    switch (q) {
      case render::QualityLevel::Draft: return {24, 2, false};
      case render::QualityLevel::Regular: return {24, 2, true};
      case render::QualityLevel::Final: return {160, 3, true};
    }
    return {24, 2, true};
  }

  friend bool operator==(const NoteOptions&, const NoteOptions&) = default;
};

// The felt's contact noise burst at the strike.
struct ContactNoise {
  double gain = 0.0;
  double freq = 0.0;  // centre, Hz
  double time = 0.0;  // s
  friend bool operator==(const ContactNoise&, const ContactNoise&) = default;
};

inline constexpr std::uint8_t kNoStrand = 255;

struct NoteSpec {
  std::optional<ContactNoise> contact_noise;
  // String partials (per string, per partial: one or two records), then the phantom, transient
  // and ping partials.
  std::vector<Partial> partials;
  std::vector<std::uint8_t> groups;   // per partial its strand 0..19, kNoStrand for none
  std::vector<std::uint8_t> sources;  // 2s + 1, 2s + 2 for string s's two records; 0 for the extras
  std::optional<std::vector<float>> residual_main;
  std::optional<std::vector<float>> residual_second;
  double fade = 0.0;       // s, fade-in of the strike
  double rise = 0.0;       // s, onset rise time constant
  double thump_amp = 0.0;  // knock
  double thump_len = 0.0;  // s
  double impact = 0.0;     // soundboard impact send
  double attack = 0.0;     // s, hammer contact
  double attack_tau = 0.0;  // s
  double stereo_pos = 0.0;
  double damper = 0.0;

  friend bool operator==(const NoteSpec&, const NoteSpec&) = default;
};

}  // namespace tessaline_core::model
