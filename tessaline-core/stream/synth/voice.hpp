#pragma once
// The records of a sounding piano note: the voice, its strike noise and its partial oscillators.
// Made with the note (`VoiceMaker::make`: on a prefetch worker, or in line at the key-down;
// allocates there), then only advanced in place on the engine's thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "tessaline-core/model/strands.hpp"
#include "tessaline-core/stream/synth/osc_kernels.hpp"

namespace tessaline_core::stream::synth {

inline constexpr std::size_t kGroups = strands::kStrands;  // 20
inline constexpr std::uint8_t kNoGroup = 255;

// The band-passed noise burst of a strike.
struct Noise {
  double b0 = 0, b2 = 0;
  double a1 = 0, a2 = 0;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  std::uint64_t rng = 0;
  double gain = 0;
  double tau = 0;   // s
  double rise = 0;  // samples
  std::uint64_t len = 0;

  // Adds min(n, len - age) samples of the burst to buffer[0..). Sound thread, no allocation.
  void add(std::span<float> buffer, std::uint64_t age, double sample_rate) noexcept;
};

// One partial: a decaying complex phasor with its output weights and power cache.
struct Osc {
  static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

  Complex z;
  Complex step_free;
  Complex step_damped;
  double damp_exp = 0;
  float weight_right = 0, weight_quad = 0;
  Complex pow_base{kNaN, kNaN};
  Complex step8;
  Complex step_n;
  std::uint64_t pow_n = ~std::uint64_t{0};
  double damp_key = kNaN;
  Complex step_damp;
  float weight_left = 0;
  float trim_gain = 0;
  std::uint8_t group = kNoGroup;

  // The powers of step s over n samples, from the cache when s (bit for bit) and n are unchanged.
  Powers powers(Complex s, std::uint64_t n) noexcept;
  // The base step at damper engagement d.
  Complex base_step(double d) noexcept;
};

// Which buffers an oscillator of a stereo voice goes to.
enum class OutClass : std::uint8_t { Left, Right, Both };
OutClass out_class(const Osc& o) noexcept;

// Renders one oscillator over the lengths of the buffers with step s: a mono voice into a;
// a stereo one into c (left only), d (right only) or a and b. Updates o.z. No allocation.
void run_osc(Osc& o, Complex s, bool stereo, std::span<float> a, std::span<float> b, std::span<float> c,
             std::span<float> d) noexcept;
// The oscillator's trim copy (its share that does not feed the body) as a mono oscillator from
// its current state with step s over n samples, for add_osc or add_osc_two. No allocation.
PairMember trim_copy(Osc& o, Complex s, bool stereo, std::size_t n) noexcept;

struct GroupState {
  double slow_gain = 0, slow_cents = 0, fast_gain = 0, fast_cents = 0, raw_gain = 0, raw_cents = 0;
};

// One struck note.
struct Voice {
  std::optional<Noise> noise;
  std::uint64_t wobble = 2;  // 0 interaction only, 1 with random motion, 2 no group modulation
  std::array<GroupState, kGroups> group_state{};
  std::array<std::array<double, 2>, kGroups> group_depth{};
  std::array<double, 2> rattle{};
  std::array<double, 2> motion_keep{};
  std::array<double, 2> motion_norm{};
  std::uint64_t motion_rng = 0;
  double energy_ref = 0;
  std::uint64_t targets_ready = 0;
  std::array<double, kGroups> group_target{};
  std::array<Complex, kGroups> group_step{};
  std::optional<strands::Interaction> interaction;
  std::array<double, kGroups> group_gain{};
  std::array<double, kGroups> group_freq{};
  std::vector<Osc> oscs;
  std::vector<float> residual;
  std::vector<float> residual_right;
  std::size_t key = 0;
  std::uint64_t age = 0;
  std::uint64_t offset = 0;
  std::uint64_t fade_in_len = 0;
  std::uint64_t rise_len = 0;
  double rise_tau = 0;
  double thump_amp = 0;
  std::uint64_t thump_len = 0;
  std::uint64_t knock_window = 0;
  double knock_tau = 0;
  std::uint64_t max_age = 0;
  float lift_seen = 0;
  float damp_seen = 0;
  float damper = 0;
  float knock_send = 0;
  std::array<float, 2> pan{};
  float gain_target = 1, gain = 1, fade_target = 1, fade = 1;
  float peak = 0;
  bool stereo = false;
  bool trim = false;
  bool broken = false;  // a state went non-finite: the voice is dropped at the segment's end
};

// Recomputes a voice's group multipliers at the start of a piece `span` samples (1..512) short
// of its next multiple of 512, t_end seconds into the note there. No allocation.
void group_targets(Voice& v, std::uint64_t span, double t_end, double sample_rate) noexcept;

}  // namespace tessaline_core::stream::synth
