/*
 * Sets up the wind engine and connects it to its host. The constructor turns the resolved
 * parameters into the settings, filter coefficients and smoothing factors that spawning and
 * rendering later read, and reserves the voice, note and event storage. Afterwards events are
 * queued with a sample offset, and both process calls go through run, which renders a full block
 * or a shorter piece. The room can be moved out to the caller, after which idleness depends on the
 * voices alone.
 */
#include "tessaline-core/stream/winds/winds_engine.hpp"

#include <algorithm>
#include <cmath>

#include "tessaline-core/stream/winds/control_rate.hpp"
#include "tessaline-core/stream/winds/fast_table.hpp"
#include "tessaline-core/stream/winds/instrument_table.hpp"
#include "tessaline-core/util/number_text.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline-core/util/pi.hpp"

namespace tessaline_core::stream::winds {

using util::round_cast;

namespace {
}

// The probe runs once, on the first call; later calls return the stored answer.
bool WindsEngine::cpu_has_avx2_fma() noexcept {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  }();
  return has;
}

// A refused request leaves the current path as it was. Turning the vector path off is accepted on
// any processor.
bool WindsEngine::set_wide(bool on) noexcept {
  if (on && !cpu_has_avx2_fma()) return false;
  wide_ = on;
  return true;
}

WindsEngine::WindsEngine(const params::Params& params, double sample_rate, std::uint64_t seed)
    : sample_rate_(sample_rate), rng_(seed ^ 0x9e3779b97feb330bULL) {
  // Settings from the resolved record.
  const params::Params p = params.resolved();
  const double dynamics = p.get("dynamics");
  // An index past the table falls back to the last instrument, so the per-instrument arrays are
  // not read out of range.
  inst_ = std::min(round_cast<std::size_t>(p.get("wind_inst")), kInstCount - 1);
  ensemble_ = round_cast<std::size_t>(p.get("wind_ensemble"));
  players_ = std::max(round_cast<std::size_t>(p.get("wind_players")), std::size_t{1});
  detune_ = static_cast<float>(p.get("wind_detune"));
  timing_ = static_cast<float>(p.get("wind_timing") * 0.001);
  vibrato_ = static_cast<float>(p.get("wind_vibrato"));
  vibrato_rate_ = static_cast<float>(p.get("wind_vibrato_rate"));
  attack_ = static_cast<float>(p.get("wind_attack"));
  release_ = static_cast<float>(p.get("wind_release"));
  breath_ = static_cast<float>(p.get("wind_breath"));
  bright_ = static_cast<float>(p.get("wind_bright"));
  legato_ = p.get("wind_legato") >= 0.5;
  intonation_ = static_cast<float>(p.get("wind_intonation"));
  swell_ = static_cast<float>(p.get("wind_swell"));
  // A setting of 25 gives factor 1, the instrument's own range; 100 would give 4 and is held at 3.
  dyn_range_ = static_cast<float>(util::clamp(p.get("dynamic_range") / 25.0, 0.2, 3.0));
  // When on, dynamics_db_ replaces the scaled instrument range in voice_control, except for the
  // bagpipe family.
  dynamics_on_ = static_cast<float>(dynamics) > 0.0f;
  dynamics_db_ = static_cast<float>(dynamics);

  // Per-instrument factors.
  const float sr = static_cast<float>(sample_rate);
  for (std::size_t i = 0; i < kInstCount; ++i) {
    const Inst& in = inst(i);
    inst_decay_[i] = per_block_factor(in.smooth_s, sr);
    // Stored as an offset from 1: an attack of -6 dB gives about -0.5, so noise_shape starts near
    // half level and returns to full as cut_env decays to 0.
    cut_gain_[i] = in.attack_db < 0.0f ? std::pow(10.0f, in.attack_db / 20.0f) - 1.0f : 0.0f;
  }

  // The shared tables, so that the sound thread never builds them.
  for (std::size_t i = 0; i < kInstCount; ++i) (void)fast_table_for(i);
  (void)sine_lut();

  // Voices and work buffers.
  voices_.reserve(kMaxVoices);
  // Per channel at most one held entry per key, plus the released ones still sounding.
  notes_.reserve(kChannels * 128 + kMaxVoices + 16);
  events_.reserve(kEventQueue);
  sorted_.reserve(kEventQueue);
  for (auto& b : mix_) b.assign(kBlock, 0.0f);
  for (auto& b : lp_in_) b.assign(kBlock, 0.0f);
  voice_buf_.assign(kControlBlock, 0.0f);
  noise_buf_.assign(kControlBlock, 0.0f);

  // Output chain.
  eq_ = eq::Eq::create(p, sample_rate);
  room_ = room::Room::create(p, sample_rate, seed);
  if (auto spec = dsp::ReverbSpec::from_params(p)) {
    room_label_ = spec->debug() + " at " + util::num_text(sample_rate) + " seed " + std::to_string(seed);
  } else {
    room_label_ = "off";
  }

  // Gain.
  gain_ = static_cast<float>(std::pow(10.0, p.output_gain_db() / 20.0) * 0.08);

  // Random walks and smoothing factors at the control rate.
  const double block_rate = sample_rate / static_cast<double>(kControlBlock);
  // step_walks and amplitudes pick these by index, so the order must stay.
  const double rates[6] = {0.7, 4.0, 40.0, 2.0, 3.0, 1.0};
  for (std::size_t i = 0; i < 6; ++i) {
    const double z = std::exp(-util::kTwoPi * rates[i] / block_rate);
    // The second factor keeps each walk at unit variance. At 48000 Hz with 64-sample blocks, 4 Hz
    // gives z of about 0.967 and a noise factor of about 0.255.
    walk_[i] = {static_cast<float>(z), static_cast<float>(std::sqrt(1.0 - z * z))};
  }
  f_attack_noise_ = std::exp(-1.0f / (0.004f * sr));
  f_5ms_ = per_block_factor(0.005f, sr);
  f_25ms_ = per_block_factor(0.025f, sr);
  f_40ms_ = per_block_factor(0.04f, sr);
  f_300ms_ = per_block_factor(0.3f, sr);
  f_30ms_ = per_block_factor(0.03f, sr);
  f_40ms_cut_ = per_block_factor(0.04f, sr);

  // Output low-pass.
  const float fc = std::min(0.35f * sr, 16000.0f);
  const float w = util::kTwoPiF * fc / sr;
  const float alpha = std::sin(w) / std::sqrt(2.0f);
  const float a0 = 1.0f + alpha;
  // The b2 coefficient equals b0 in this low-pass, so it has no field of its own.
  lp_b0_ = (1.0f - std::cos(w)) / 2.0f / a0;
  lp_b1_ = (1.0f - std::cos(w)) / a0;
  lp_a1_ = -2.0f * std::cos(w) / a0;
  lp_a2_ = (1.0f - alpha) / a0;

  // Vector path.
  wide_ = cpu_has_avx2_fma();

  // Controllers at rest.
  expression_.fill(1.0f);
  // Followed values start on their targets; from 0, expression would fade in the first notes.
  expression_now_.fill(1.0f);
  vib_depth_.fill(1.0f);
  vib_depth_now_.fill(1.0f);
  vib_rate_.fill(1.0f);
}

void WindsEngine::event(std::size_t offset, const midi::EventKind& kind) { event_on(offset, 0, kind); }

void WindsEngine::event_on(std::size_t offset, std::uint8_t channel, const midi::EventKind& kind) {
  // The queue's storage is taken at construction: a flood beyond it is refused, not grown.
  if (events_.size() == kEventQueue) {
    ++refused_;
    return;
  }
  // A late offset is pulled back to the block's last sample rather than dropped.
  events_.push_back({std::min<std::size_t>(offset, kBlock - 1), channel, kind});
}

void WindsEngine::process(std::span<float> left, std::span<float> right) { run(left, right, kBlock, false); }

void WindsEngine::process_piece(std::span<float> left, std::span<float> right) {
  const std::size_t n = std::min({left.size(), right.size(), kBlock});
  if (n == 0) return;
  run(left, right, n, true);
}

// A missing room counts as quiet; a present one keeps the engine busy while its tail sounds.
bool WindsEngine::idle() const { return voices_.empty() && (!room_ || !room_->busy()); }

std::optional<RoomHandover> WindsEngine::take_room() {
  room_out_ = true;
  RoomHandover h{room_label_, std::move(room_), gain_};
  // Moving from an optional leaves it engaged, so it must be cleared here or idle would still
  // query the moved-from room.
  room_.reset();
  return h;
}

}  // namespace tessaline_core::stream::winds
