// Spawning: one voice per player and reed, with each player's tuning, delay, seat, level and
// harmonic scatter drawn from counter-based streams in a fixed order.
#include <algorithm>
#include <cmath>

#include "tessaline-core/stream/winds/control_rate.hpp"
#include "tessaline-core/stream/winds/fast_table.hpp"
#include "tessaline-core/stream/winds/instrument_ids.hpp"
#include "tessaline-core/stream/winds/instrument_table.hpp"
#include "tessaline-core/stream/winds/winds_engine.hpp"
#include "tessaline-core/stream/winds/winds_random.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline-core/util/pi.hpp"

namespace tessaline_core::stream::winds {

// What every voice of one spawned note shares.
struct SpawnNote {
  const Inst* in = nullptr;
  // A view that owns nothing: it points into the instrument's own list or at a static array, so
  // both have to outlive the note's spawning.
  std::span<const float> reeds;  // cents; one reed at 0 for most instruments
  float level = 0, breath_offset = 0, velocity = 0;
  float attack_s = 0, env_coef = 0, key_gain = 1, bright_gain = 0;
  bool family = false, quick = true, solo = false;
};

// One player's draws: its stream after them, tuning, start delay, seat and level.
struct SpawnPlayer {
  // Counter of the last draw taken; later draws add multiples of kG to it, so moving it shifts
  // what every reed of the player gets.
  std::uint64_t t = 0;
  float detune = 0.0f;
  std::uint64_t delay = 0;
  float seat_u = 0.5f;
  float level = 1.0f;
};

// A fixed unevenness per key: the hash depends on key and instrument alone, so a key repeats its
// gain. The top 24 bits give u in [0, 1), which maps to -2 to +2 dB; u = 0.75 gives +1 dB, a
// factor of about 1.122.
float key_gain_for(std::uint8_t key, std::size_t instrument) noexcept {
  const std::uint32_t h = ((std::uint32_t{key} * 0x9e37u) ^ (static_cast<std::uint32_t>(instrument) * 0x9e3779b1u)) *
                          0x85ebca77u;
  const float u = static_cast<float>(h >> 8) * 0x1p-24f;
  return std::pow(10.0f, (2.0f * u - 1.0f) * 2.0f / 20.0f);
}

// Called before each push so that the pool stays within kMaxVoices. The releasing voice with the
// greatest age goes, the later one on a tie; if none is releasing, the first voice in the list
// goes.
void WindsEngine::make_room_for_voice() {
  if (voices_.size() < kMaxVoices) return;
  std::size_t victim = 0;
  bool found = false;
  float oldest = 0.0f;
  for (std::size_t i = 0; i < voices_.size(); ++i) {
    const Voice& v = voices_[i];
    if (!v.releasing) continue;
    if (!found || v.age >= oldest) {
      victim = i;
      oldest = v.age;
      found = true;
    }
  }
  // The last voice fills the gap, which avoids shifting the rest but changes their order, so
  // indices into the list don't survive this call.
  voices_[victim] = voices_.back();
  voices_.pop_back();
}

// The same instrument and key on another note goes within 15 ms.
void WindsEngine::end_same_key(std::uint64_t note_id, std::size_t instrument, std::uint8_t key) {
  const float cap15 = per_block_factor(0.015f, static_cast<float>(sample_rate_));
  for (Voice& v : voices_) {
    if (v.inst == instrument && v.key == key && !v.releasing && v.note_id != note_id) {
      v.releasing = true;
      // The smaller factor decays faster, so the cap can shorten a voice's fade but not lengthen
      // it.
      v.env_coef = std::min(v.env_coef, cap15);
    }
  }
}

// The pressure, reeds and attack that every voice of the note shares.
SpawnNote WindsEngine::spawn_note(const Inst& in, std::size_t instrument, std::uint8_t key, float level,
                                  float breath_offset, float velocity, bool solo) const {
  SpawnNote sn;
  sn.in = &in;
  sn.solo = solo;

  // The bagpipe family blows at a fixed pressure.
  sn.family = bagpipe_family(instrument);
  bool drones_sounding = false;
  if (sn.family) {
    level = in.drone_level;
    velocity = 0.5f;
    breath_offset = 0.0f;
    if (instrument == kBagpipes) {
      // Drones already being released don't count. With one still sounding, the new note takes the
      // quick attack below, as a slurred note does.
      drones_sounding = std::any_of(voices_.begin(), voices_.end(),
                                    [](const Voice& v) { return v.note_id >= kDroneIdBase && !v.releasing; });
    }
  }
  sn.level = level;
  sn.velocity = velocity;
  sn.breath_offset = breath_offset;

  // Reeds.
  static constexpr float kOneReed[1] = {0.0f};
  // The array is static because the span is returned inside the note and read after this function
  // ends.
  sn.reeds = in.reeds.empty() ? std::span<const float>(kOneReed) : in.reeds;

  // Attack.
  sn.attack_s = 0.02f;
  sn.quick = true;
  if (!onset_.slurring && !drones_sounding) {
    const float t = util::clamp(velocity, 0.0f, 1.0f);
    // Velocity slides the time between the soft and loud values; at the family's fixed 0.5 it
    // lands halfway, and tonguing doesn't scale it.
    sn.attack_s = attack_ * (in.attack_soft_s + (in.attack_loud_s - in.attack_soft_s) * t) *
                  (sn.family ? 1.0f : onset_.tongue_level);
    sn.quick = false;
  }
  sn.env_coef = attack_coef(sn.attack_s, static_cast<float>(sample_rate_));
  sn.key_gain = key_gain_for(key, instrument);
  // Stored as the gain above 1, so 0 means no brightening. At velocity 0.63 the factor is 0.9: an
  // attack_db of 6 gives 5.4 dB, or about 0.86. The floor at 0 keeps soft notes from turning the
  // boost into a cut.
  sn.bright_gain =
      in.attack_db >= 0.0f
          ? std::pow(10.0f, in.attack_db * std::max(in.attack_vel * (velocity - 0.63f) + 0.9f, 0.0f) / 20.0f) - 1.0f
          : 0.0f;
  return sn;
}

// Step a: player p's draws, in their fixed order from the engine's stream.
SpawnPlayer WindsEngine::spawn_player(std::size_t p, bool solo) {
  const std::size_t players = players_;
  // The engine's stream moves one step per player, however many draws follow, since those run on
  // the player's own stream s.
  rng_ += kG;
  const std::uint64_t s = mix64(rng_) ^ kG;
  SpawnPlayer sp;
  sp.t = s;
  if (players > 1) {
    sp.detune = static_cast<float>(normal(s)) * detune_;
    sp.t = s + 4 * kG;
  }
  // The first player draws no delay and starts at once. For the others, timing_ is the longest
  // delay in seconds: at 48000 Hz, a draw of 0.5 and timing_ 0.02 give 480 samples.
  if (p > 0) {
    sp.t += kG;
    sp.delay = util::sat_cast<std::uint64_t>(sample_rate_ * unit(sp.t) * static_cast<double>(timing_));
  }
  if (!solo) {
    sp.t += kG;
    sp.seat_u = static_cast<float>(unit(sp.t));
  }
  if (p > 0 && !solo) {
    sp.t += kG;
    // Between 3 and 6 dB below the first player; a draw of 0.5 gives -4.5 dB, about 0.6.
    sp.level = std::pow(10.0f, -(3.0f + 3.0f * static_cast<float>(unit(sp.t))) / 20.0f);
  }
  return sp;
}

namespace {

// Step e: player p's seat as a pan angle (0 left, pi/2 right); a section spreads around the
// instrument's seat, alternating sides.
float seat_angle(float seat, std::size_t players, std::size_t p, std::uint64_t note_id, std::size_t instrument,
                 float seat_u) noexcept {
  float x;
  if (players == 1) {
    x = seat + (2.0f * seat_u - 1.0f) * 0.12f;
  } else {
    const std::size_t half = players / 2;
    float o;
    if (players % 2 == 1) {
      const float side = (p % 2 == 1) ? -1.0f : 1.0f;
      // With five players, the offsets for p = 0 to 4 are 0, -0.08, 0.08, -0.16 and 0.16.
      o = p == 0 ? 0.0f : static_cast<float>((p + 1) / 2) / static_cast<float>(half) * 0.16f * side;
    } else {
      // The parity of note and instrument mirrors an even section, so its lopsided first pair
      // doesn't lean the same way on every note.
      const float sigma = ((note_id ^ instrument) & 1) ? -1.0f : 1.0f;
      if (p == 0) {
        o = 0.05f * sigma;
      } else if (p == 1) {
        o = -0.14f * sigma;
      } else {
        // Integer division pairs the players: of six, p = 2 and 3 sit at 0.06 either side, p = 4
        // and 5 at 0.12.
        o = static_cast<float>(p / 2) / static_cast<float>(half) * 0.18f * (p % 2 == 0 ? sigma : -sigma);
      }
    }
    x = seat + o + (2.0f * seat_u - 1.0f) * 0.08f;
  }
  // Clamping comes first, so the angle stays in the quarter circle where both cosine and sine are
  // non-negative; x = 0 gives pi/4, the centre.
  return (util::clamp(x, -1.0f, 1.0f) + 1.0f) * util::kPiF / 4.0f;
}

// The reed's starting phase, harmonic scatter (the section's players after the first) and
// spread phases, from its stream b; gives the stream's position after them.
std::uint64_t harmonic_draws(Voice& v, std::uint64_t b, bool solo, std::size_t p, std::size_t r) noexcept {
  std::uint64_t c;
  // A solo's first reed starts at phase 0 and uses up no draw, so its stream stays at b.
  if (solo && r == 0) {
    v.phase = 0.0f;
    c = b;
  } else {
    v.phase = static_cast<float>(unit(b + kG));
    c = b + kG;
  }
  if (!solo && p > 0) {
    for (std::size_t h = 1; h <= 32; ++h) {
      // Each harmonic is lowered by 0 to 6 dB, so its factor lies between about 0.5 and 1. The
      // draws start at b + 2 * kG because the phase took b + kG.
      v.scatter[h - 1] = std::pow(10.0f, -6.0f * static_cast<float>(unit(b + (h + 1) * kG)) / 20.0f);
    }
    c = b + 33 * kG;
  } else {
    v.scatter.fill(1.0f);
  }
  for (std::size_t h = 1; h <= 32; ++h) {
    // Drawn even for voices that aren't scattered: spread_u is kept for rendering, and the
    // stream's length stays the same.
    const float u = static_cast<float>(unit(c + h * kG));
    v.spread_u[h - 1] = u;
    if (v.scattered && h >= 2) {
      v.phase_cos[h - 1] = std::cos(2.0f * util::kPiF * u);
      v.phase_sin[h - 1] = std::sin(2.0f * util::kPiF * u);
    } else {
      v.phase_cos[h - 1] = 1.0f;
      v.phase_sin[h - 1] = 0.0f;
    }
  }
  // This position lies before the 32 spread draws; articulation_draws steps over them itself by
  // adding 32 * kG.
  return c;
}

}  // namespace

// The reed's onset pitch, intonation, vibrato and swell, from its stream at c, and the seeds of
// its random walks and noise.
void WindsEngine::articulation_draws(Voice& v, std::uint64_t c, const SpawnNote& sn) const {
  const Inst& in = *sn.in;
  std::uint64_t e;
  float onset_normal = 0.0f;
  // A quick start has no onset draw, so its later draws begin four steps earlier.
  if (!sn.quick) {
    onset_normal = static_cast<float>(normal(c + 32 * kG));
    e = c + 36 * kG;
  } else {
    e = c + 32 * kG;
  }
  const float intonation_normal = static_cast<float>(normal(e));
  const float vib_phase_u = static_cast<float>(unit(e + 5 * kG));
  const float vib_rate_normal = static_cast<float>(normal(e + 5 * kG));
  const float vib_delay_u = static_cast<float>(unit(e + 10 * kG));
  // Depth and swell come from one salted hash apart from the main counter, so they take no steps
  // of it.
  const std::uint64_t w = mix64(((e + 10 * kG) ^ kMixSalt) + kG);
  const float depth_u = static_cast<float>(static_cast<double>(w >> 11) * 0x1p-53);
  const float swell_u = static_cast<float>(static_cast<double>((w * kG) >> 11) * 0x1p-53);
  v.rng = e + 11 * kG;
  // The low bit keeps the seed from being zero, a state that xorshift can't leave.
  v.noise_seed = static_cast<std::uint32_t>(mix64(e + 11 * kG)) | 1u;

  // A slur carries on with the intonation of the note it came from, so the pitch centre doesn't
  // jump.
  v.intonation = onset_.slur_from ? onset_.slur_from->first : intonation_normal * intonation_ * 4.0f;
  if (sn.quick) {
    v.onset_cents = 0.0f;
  } else if (onset_.slur_from) {
    v.onset_cents = onset_.slur_from->second;
  } else {
    // Limiting the draw to 2.5 either way keeps a rare outlier from starting the note far off
    // pitch.
    v.onset_cents = -(in.onset_mean + in.onset_spread * util::clamp(onset_normal, -2.5f, 2.5f));
  }
  v.vib_phase = vib_phase_u;
  v.vib_rate = vibrato_rate_ * (in.vib_hz / 4.9f) * (1.0f + 0.04f * vib_rate_normal);
  v.vib_delay = in.vib_delay_s + 0.15f * vib_delay_u;
  // Ranges from 0.6 to 1.4, and the swell below from 0.85 to 1.15, both centred on 1.
  v.vib_depth_var = 0.6f + 0.8f * depth_u;
  v.swell_var = 0.85f + 0.3f * swell_u;
}

// The level, envelope and onset of a new voice.
void WindsEngine::start_levels(Voice& v, const SpawnNote& sn) const {
  const float n_reeds = static_cast<float>(sn.reeds.size());
  v.level = sn.level;
  v.level_now = sn.level;
  v.env = 0.0f;
  v.env_coef = sn.env_coef;
  v.attack_noise = 0.5f + 0.7f * sn.velocity;
  v.breath_offset = sn.breath_offset;
  v.velocity = sn.velocity;
  v.attack_s = sn.attack_s;
  v.key_gain_target = sn.key_gain;
  // Starts equal to its target, so a new voice has no key gain to glide through.
  v.key_gain = sn.key_gain;
  v.tongue = onset_.tongue;
  // The chiff scales with this floor, so even the lightest tonguing keeps a quarter of it.
  v.tongue_floor = std::max(onset_.tongue, 0.25f);
  if (!sn.family) v.leap = {onset_.leap[0], onset_.leap[0], onset_.leap[1], onset_.leap[1]};
  v.bright_gain = sn.bright_gain;
  v.voice_gain = (sn.solo ? 1.0f : 0.35f) / std::sqrt(n_reeds);
}

void WindsEngine::spawn(std::uint64_t note_id, std::uint8_t channel, std::size_t instrument, std::uint8_t key,
                        float level, float breath_offset, float velocity, bool solo) {
  const Inst& in = inst(instrument);
  // Leaves before older voices are ended or random numbers drawn, so an instrument without a table
  // changes nothing.
  if (fast_table_for(instrument).empty()) return;
  end_same_key(note_id, instrument, key);
  // Runs after end_same_key, so a drone just ended there no longer counts as sounding.
  const SpawnNote sn = spawn_note(in, instrument, key, level, breath_offset, velocity, solo);
  const std::size_t n_reeds = sn.reeds.size();

  const std::size_t players = players_;
  for (std::size_t p = 0; p < players; ++p) {
    const SpawnPlayer sp = spawn_player(p, solo);
    const float theta = solo ? util::kPiF / 4.0f : seat_angle(in.seat, players, p, note_id, instrument, sp.seat_u);
    // The square root keeps a section's summed power from growing with its size: four players with
    // one reed each get a factor of 0.5.
    const float g = sp.level / std::sqrt(static_cast<float>(players * n_reeds));

    // One voice per reed, each from its own stream.
    const std::uint64_t salt = mix64((sp.t ^ kMixSalt) + kG) ^ kG;
    for (std::size_t r = 0; r < n_reeds; ++r) {
      make_room_for_voice();
      // The first reed carries on the player's stream; the others mix their index with the salt,
      // so reeds don't repeat each other's draws.
      const std::uint64_t b = r == 0 ? sp.t : (static_cast<std::uint64_t>(r) * kG) ^ salt;
      Voice v;
      v.note_id = note_id;
      v.inst = instrument;
      v.channel = channel;
      v.key = key;
      v.quick = sn.quick;
      // Must be set before harmonic_draws, which reads it to choose between random and zero
      // phases.
      v.scattered = !solo || n_reeds > 1;
      v.delay = sp.delay;
      v.gain_l = std::cos(theta) * g;
      v.gain_r = std::sin(theta) * g;
      const std::uint64_t c = harmonic_draws(v, b, solo, p, r);
      articulation_draws(v, c, sn);
      // All reeds of a player share one detune, which keeps the intervals between them intact.
      v.cents = sn.reeds[r] + sp.detune;
      start_levels(v, sn);
      voices_.push_back(v);
    }
  }
}

}  // namespace tessaline_core::stream::winds
