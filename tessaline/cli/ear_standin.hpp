#pragma once
// FIXME: stand-in until the band loudness model lands; then use its bands, loudness_exact and
// gain_to_match_exact. Until then a "frame" run is the samples themselves, and loudness is the
// gated integrated loudness in LUFS (-inf when there is none), so the gain that matches two runs
// is the difference of their loudness.
#include <cmath>
#include <span>
#include <vector>

#include "tessaline-core/loudness/measures.hpp"

namespace tessaline::cli::ear_standin {

struct Frames {
  std::vector<float> left;
  std::vector<float> right;
};

inline void append_bands(Frames& to, std::span<const float> left, std::span<const float> right) {
  to.left.insert(to.left.end(), left.begin(), left.end());
  to.right.insert(to.right.end(), right.begin(), right.end());
}

inline double loudness_exact(const Frames& f, double gain_db) {
  return tessaline_core::loudness::integrated(f.left, f.right, 48000.0) + gain_db;
}

// Whether a loudness figure counts as something to match (the band model's "above 0").
inline bool has_loudness(double l) { return std::isfinite(l); }

inline double gain_to_match_exact(const Frames& a, const Frames& b) {
  return loudness_exact(b, 0.0) - loudness_exact(a, 0.0);
}

}  // namespace tessaline::cli::ear_standin
