#pragma once
// A tone seed's character as 20 strands per note placed in the unit disc: distance from the
// centre is a strand's strength, the angle its phase, and strands close together swell and beat
// together. Built once per model; afterwards read-only and shared between threads.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "tessaline-core/model/keys.hpp"

namespace tessaline_core::strands {

inline constexpr std::size_t kStrands = 20;
inline constexpr std::size_t kAnchors = 9;  // at keys 0, 12, ..., 96

struct Point {
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Group {
  double pace = 0.0;
  double detune = 0.0;
  double tilt = 0.0;
  friend bool operator==(const Group&, const Group&) = default;
};

using GroupOf = std::array<std::optional<std::size_t>, kStrands>;  // none for a loose strand
using Anchors = std::array<std::array<Point, kStrands>, kAnchors>;

// The shared arrangement one layout seed draws: groups, and each strand's wandering path.
struct Layout {
  GroupOf group_of{};
  Anchors anchors{};
  std::vector<Group> groups;  // 1 to 4

  static Layout make(std::uint64_t layout_seed, double attractor);

  friend bool operator==(const Layout&, const Layout&) = default;
};

// One linked pair of neighbouring strands of a key.
struct Link {
  std::uint64_t a = 0;  // lower strand index
  std::uint64_t b = 0;  // higher strand index
  double flow_depth = 0.0;  // share of energy that flows between them, at most 0.85
  double flow_rate = 0.0;   // Hz
  double flow_phase = 0.0;  // radians
  double pitch_depth = 0.0;  // cents
  double level_depth = 0.0;  // at most 0.5
  double wobble_rate = 0.0;  // Hz
  double wobble_phase = 0.0;  // radians
  friend bool operator==(const Link&, const Link&) = default;
};

// A strand's level envelope at a note start: 1 + amount * exp(-t / time).
struct Onset {
  double amount = 0.0;
  double time = 0.1;  // s
  friend bool operator==(const Onset&, const Onset&) = default;
};
using Onsets = std::array<Onset, kStrands>;

struct KeyMotion {
  double phase = 0.0;  // radians
  double pace = 1.0;
  friend bool operator==(const KeyMotion&, const KeyMotion&) = default;
};

class Strands {
 public:
  static Strands build(std::uint64_t layout_seed, std::uint64_t variation_seed, double variation_amount,
                       std::uint64_t seed, double spread, double key_variation, double attractor, double depth,
                       double texture);

  // Where strand `strand` of key index `key` sits, inside the unit disc; empty for a key above 87
  // or a strand above 19. Any thread, no allocation.
  std::optional<Point> point(std::size_t key, std::size_t strand) const noexcept;

  // The links between neighbouring strands of a key index (fundamental f0 Hz, u one uniform draw
  // of the note's own stream): empty with no spread or for a key above 87. Allocates the list.
  std::vector<Link> links(std::size_t key, double f0, double u) const;

  // Each strand's onset envelope for a note of key index `key` with fundamental f0 (Hz); empty
  // for a key above 87.
  std::optional<Onsets> onsets(std::size_t key, double f0) const noexcept;

  GroupOf group_of{};
  Anchors anchors{};
  std::array<std::array<Point, kStrands>, model::kKeys> key_offsets{};
  std::array<KeyMotion, model::kKeys> key_motion{};
  std::vector<Group> groups;
  std::array<std::array<double, kStrands>, model::kKeys> key_onset{};
  double spread = 0.0;         // 0 to 16; 0 for seed 0
  double key_variation = 0.0;  // 0 to 8
  std::array<double, kStrands> onset_sign{};  // above 0 flashes at the strike, below 0 blooms in
  std::array<double, kStrands> onset_time{};  // s
  double depth = 0.0;                         // 0 to 16; 0 without spread
  std::array<double, kStrands> grain{};

  friend bool operator==(const Strands&, const Strands&) = default;

 private:
  Point point_at(std::size_t key, std::size_t strand) const noexcept;
};

// The links of one sounding note and its strands' onsets, asked once per rendered segment.
// Belongs to the thread that renders the note; at() allocates nothing.
struct Interaction {
  std::vector<Link> links;
  Onsets onsets{};

  // At t s after the note started, with each strand's current energy (0 when silent): a level
  // factor and a pitch offset in cents per strand.
  void at(double t, const std::array<double, kStrands>& energy, std::array<double, kStrands>& gains,
          std::array<double, kStrands>& cents) const noexcept;
};

}  // namespace tessaline_core::strands
