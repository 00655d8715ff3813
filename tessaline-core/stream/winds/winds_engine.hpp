#pragma once
// The wind engine: 30 wind instruments played by additive synthesis of up to 32 harmonics per
// voice from measured spectra, with sections of players, slurs, drones and breath noise.
//
// Owned and driven by one thread at a time. Construction is the only place memory is taken;
// the block loop (`run`) allocates nothing while at most 96 voices sound, takes no lock, and
// never lets a non-finite value reach the output.
//
// [SECTION] index: records (Voice, NoteEntry, Onset) - engine fields - engine interface - block
// loop (winds_block_loop.cpp) - spawning (winds_spawn.cpp) - rendering (winds_render.cpp, and
// winds_render_avx2.cpp for the vector twin).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tessaline-core/stream/engine.hpp"

namespace tessaline_core::stream::winds {

struct SynthJob;
struct Inst;
// The shared steps of voice rendering (winds_render_steps.hpp).
struct BlockFactors;
struct VoiceBlock;
struct NoiseShape;
// A group of voices the vector path renders together (winds_render_avx2.cpp).
struct WideGroup;
// The shared and per-player parts of spawning a note (winds_spawn.cpp).
struct SpawnNote;
struct SpawnPlayer;

inline constexpr std::size_t kMaxVoices = 96;
inline constexpr std::size_t kChannels = 16;
inline constexpr std::uint64_t kDroneIdBase = ~std::uint64_t{0} - 64;  // 2^64 - 65 + channel

// One sounding reed of one player.
struct Voice {
  std::array<float, 32> spread_u{};
  std::array<float, 32> phase_cos{};
  std::array<float, 32> phase_sin{};
  std::array<float, 32> scatter{};
  std::array<float, 32> amp_prev{};
  std::array<float, 32> amp_now{};
  std::array<float, 32> shimmer{};

  std::uint64_t note_id = 0;
  std::size_t inst = 0;
  std::uint64_t delay = 0;
  float gain_l = 0, gain_r = 0;
  std::size_t count_prev = 0;
  std::array<float, 4> bp{};  // breath band-pass: x1, x2, y1, y2
  std::uint64_t rng = 0;

  float cents = 0, phase = 0;
  float level = 0, level_now = 0;
  float env = 0, env_coef = 0;
  float onset_cents = 0, intonation = 0;
  float glide_t = 0, glide_off = 0, glide_start = 0, glide_len = 0;
  float age = 0;
  float vib_phase = 0, vib_rate = 0, vib_delay = 0, vib_depth_var = 0;
  // Random walks: pitch wander 0.7 and 4 Hz, flutter 40 Hz, vibrato rate and depth 3 Hz,
  // tone colour 2 Hz, level 1 Hz.
  float w_wander = 0, w_wander_fast = 0, w_flutter = 0, w_vib_rate = 0, w_vib_depth = 0, w_colour = 0, w_level = 0;
  float attack_noise = 0, breath_offset = 0, velocity = 0, attack_s = 0;
  float dip_depth = 0.3f, dip_t = -1.0f;
  float key_gain_target = 1, key_gain = 1;
  float fall_t = -1.0f, fall_start = 0, fall_len = 0.11f;
  float tongue = 0, tongue_floor = 0, swell_var = 0;
  std::array<float, 4> leap{};  // level target, level followed, colour target, colour followed
  float bright_gain = 0;
  float settle = 1, transient = 1, cut_env = 1;
  float tone_prev = 0, step_prev = 0;
  float voice_gain = 0;
  std::uint32_t noise_seed = 1;
  std::uint8_t channel = 0, key = 0;
  bool scattered = false, releasing = false, quick = false;
};

// A note the engine tracks on one channel.
struct NoteEntry {
  std::uint64_t id = 0;
  std::uint64_t on_at = 0;
  std::uint64_t off_at = 0;
  std::uint8_t channel = 0, key = 0;
  bool down = false, pedalled = false, in_chord = false, quick_repeat = false;
};

struct QueuedEvent {
  std::size_t offset;
  std::uint8_t channel;
  midi::EventKind kind;
};

// How the block loop wants the next spawned voices to start.
struct Onset {
  float tongue = 1.0f;
  float tongue_level = 1.0f;
  std::array<float, 2> leap{};  // level dB, tone colour
  std::optional<std::pair<float, float>> slur_from;  // intonation, onset cents
  bool slurring = false;
};

class WindsEngine final : public Engine {
 public:
  // Events one block's queue holds (a crafted flood of thousands fits); more are refused, and
  // counted, rather than grown into on the sound thread.
  static constexpr std::size_t kEventQueue = 8192;
  // Never fails; the sound thread never builds tables afterwards.
  WindsEngine(const params::Params& params, double sample_rate, std::uint64_t seed);

  // --- Engine interface ---
  void event(std::size_t offset, const midi::EventKind& kind) override;
  void process(std::span<float> left, std::span<float> right) override;
  bool pieces() const override { return true; }
  void process_piece(std::span<float> left, std::span<float> right) override;
  bool idle() const override;
  std::size_t active_voices() const override { return voices_.size(); }
  void event_on(std::size_t offset, std::uint8_t channel, const midi::EventKind& kind) override;
  std::optional<RoomHandover> take_room() override;

  // Renders n <= 1024 samples into the first n of each output. n = 0 returns at once and keeps
  // the queued events for the next call. Sound thread, no allocation.
  void run(std::span<float> left, std::span<float> right, std::size_t n, bool piece);

  // Which instrument of the ensemble plays a key, and the key folded into its range.
  static std::vector<std::pair<std::size_t, std::uint8_t>> parts_for(std::size_t inst, std::size_t ensemble,
                                                                      std::uint8_t key);
  // The same without allocating, for the sound thread.
  static std::pair<std::size_t, std::uint8_t> part_for(std::size_t inst, std::size_t ensemble, std::uint8_t key);

  // --- Read-only views for tests and tools ---
  std::size_t refused_events() const noexcept { return refused_; }
  std::span<const Voice> voices() const noexcept { return voices_; }
  std::span<const NoteEntry> notes() const noexcept { return notes_; }
  const std::string& room_label() const noexcept { return room_label_; }
  std::size_t instrument() const noexcept { return inst_; }
  float gain() const noexcept { return gain_; }
  float bend_target(std::size_t ch) const noexcept { return bend_[ch]; }
  float expression_target(std::size_t ch) const noexcept { return expression_[ch]; }
  float vib_depth_target(std::size_t ch) const noexcept { return vib_depth_[ch]; }
  float vib_rate_factor(std::size_t ch) const noexcept { return vib_rate_[ch]; }
  std::optional<float> breath_cc(std::size_t ch) const noexcept { return breath_cc_[ch]; }
  std::optional<std::uint8_t> slur_key(std::size_t ch) const noexcept { return slur_key_[ch]; }
  std::array<float, 4> lp_coefs() const noexcept { return {lp_b0_, lp_b1_, lp_a1_, lp_a2_}; }
  bool wide() const noexcept { return wide_; }

  // Tests and benchmarks force either rendering path (the vector one only where the processor
  // has AVX2 and FMA). Returns whether the request was taken.
  bool set_wide(bool on) noexcept;
  static bool cpu_has_avx2_fma() noexcept;

 private:
  // Block loop
  void apply_event(const QueuedEvent& ev);
  void note_on(std::uint8_t c, std::uint8_t key, std::uint8_t vel);
  // The stages of a note-on (winds_block_loop.cpp), in the order note_on calls them.
  bool chord_onset(std::uint8_t c, std::uint64_t w30);
  std::array<float, 2> slur_leap(std::uint8_t c, std::uint8_t key, bool in_chord);
  void lift_same_key(std::uint8_t c, std::uint8_t key);
  bool revive_note(std::uint8_t c, std::uint8_t key);
  std::optional<std::size_t> released_target(std::uint8_t c) const;
  std::optional<std::size_t> held_target(std::uint8_t c, std::uint8_t key, std::uint64_t w30) const;
  void start_note(std::uint8_t c, std::uint8_t key, bool in_chord, const std::array<float, 2>& leap, float level,
                  float breath_offset, float velocity);
  void finish_note_on(std::uint8_t c, std::uint8_t key);
  std::uint64_t samples_since(std::uint64_t t) const noexcept { return now_ >= t ? now_ - t : 0; }
  void note_off(std::uint8_t c, std::uint8_t key);
  void release(std::size_t entry);
  bool glide(std::size_t entry, std::uint8_t c, std::uint8_t k, const std::array<float, 2>& leap, float level,
             float breath_offset, float velocity);
  void drones();
  void apply_lp16k(std::size_t side, std::size_t n);
  void apply_lp16k_avx2(std::size_t side, std::size_t n);
  void output(std::span<float> left, std::span<float> right, std::size_t n, bool piece);
  void sort_events();
  // The note ids of the sounding voices, sorted; returns how many.
  std::size_t sounding_ids(std::array<std::uint64_t, kMaxVoices>& ids) const noexcept;
  // Drops the entries that are neither down, pedalled nor sounding (keeping order); with
  // keep_revivable, not those a re-press could still continue.
  void forget_silent_notes(bool keep_revivable);
  NoteEntry* entry_by_id(std::uint64_t id) noexcept;
  bool single_line() const noexcept { return players_ == 1 && (ensemble_ == 0 || ensemble_ > 8); }

  // Spawning
  void spawn(std::uint64_t note_id, std::uint8_t channel, std::size_t inst, std::uint8_t key, float level,
             float breath_offset, float velocity, bool solo);
  void make_room_for_voice();
  void end_same_key(std::uint64_t note_id, std::size_t inst, std::uint8_t key);
  SpawnNote spawn_note(const Inst& in, std::size_t inst, std::uint8_t key, float level, float breath_offset,
                       float velocity, bool solo) const;
  SpawnPlayer spawn_player(std::size_t p, bool solo);
  void articulation_draws(Voice& v, std::uint64_t c, const SpawnNote& sn) const;
  void start_levels(Voice& v, const SpawnNote& sn) const;

  // Rendering (winds_render_steps.hpp has the steps both paths share)
  void render(std::size_t from, std::size_t to);
  void render_scalar(std::size_t from, std::size_t to);
  void render_avx2(std::size_t from, std::size_t to);
  BlockFactors control_block(std::size_t b0, std::size_t h);
  bool voice_control(Voice& v, const BlockFactors& bf, VoiceBlock& vb);
  void follow_levels(Voice& v, const BlockFactors& bf) const;
  std::pair<float, float> vibrato(Voice& v, const Inst& in, float dt) const;
  float fundamental(const Voice& v, const Inst& in, float vib_pitch, float droop) const;
  void amplitudes(Voice& v, const VoiceBlock& vb, std::array<float, 32>& lv, std::array<float, 32>& amp) const;
  void breath_noise(Voice& v, const VoiceBlock& vb, const std::array<float, 32>& amp, float* noise) const;
  void silence_voice(Voice& v, float dt);
  NoiseShape noise_shape(const Voice& v, const VoiceBlock& vb, float weighted, float total) const;
  void mix_voice(const Voice& v, const VoiceBlock& vb, std::size_t b0, const float* tone, const float* noise);
  // The vector path's member stages (winds_render_avx2.cpp), in the order render_avx2 calls them.
  std::size_t gather_group(WideGroup& g, std::size_t vi, std::size_t n_voices, const BlockFactors& bf);
  void shape_group(WideGroup& g, const BlockFactors& bf);
  void finish_group(WideGroup& g, std::size_t b0, const BlockFactors& bf);

  // Voices and notes
  std::vector<Voice> voices_;
  std::vector<NoteEntry> notes_;
  std::vector<QueuedEvent> events_;
  std::vector<QueuedEvent> sorted_;
  std::size_t refused_ = 0;
  std::array<std::optional<std::uint64_t>, kChannels> released_{};
  std::uint64_t next_id_ = 0;

  // Work buffers
  std::array<std::vector<float>, 2> mix_;
  std::array<std::vector<float>, 2> lp_in_;
  std::vector<float> voice_buf_;
  std::vector<float> noise_buf_;

  // Per instrument
  std::array<float, 30> inst_decay_{};
  std::array<float, 30> cut_gain_{};

  // Output chain
  std::string room_label_;
  std::optional<eq::Eq> eq_;
  std::optional<room::Room> room_;
  bool room_out_ = false;
  float gain_ = 0;
  float lp_b0_ = 0, lp_b1_ = 0, lp_a1_ = 0, lp_a2_ = 0;
  std::array<float, 8> lp_state_{};  // per side: x1, x2, y1, y2

  // Settings
  double sample_rate_;
  std::uint64_t rng_;
  std::size_t inst_ = 0, ensemble_ = 0, players_ = 1;
  float detune_ = 0, timing_ = 0, vibrato_ = 0, vibrato_rate_ = 0, attack_ = 0, release_ = 0, breath_ = 0,
        bright_ = 0, intonation_ = 0, swell_ = 0;
  bool legato_ = false;
  float dyn_range_ = 1;
  bool dynamics_on_ = false;
  float dynamics_db_ = 0;
  bool wide_ = false;

  // Per-channel controllers
  std::array<std::optional<float>, kChannels> breath_cc_{};
  std::array<std::uint64_t, kChannels> breath_at_{};
  std::array<float, kChannels> expression_{}, expression_now_{};
  std::array<float, kChannels> bend_{}, bend_now_{};
  std::array<float, kChannels> vib_depth_{}, vib_depth_now_{};
  std::array<float, kChannels> vib_rate_{};
  std::array<std::uint64_t, kChannels> drones_at_{};
  std::array<std::uint64_t, kChannels> last_on_{}, last_off_{};
  std::array<bool, kChannels> sustain_{};
  std::array<std::optional<std::uint8_t>, kChannels> slur_key_{};
  std::array<std::uint16_t, kChannels> slur_run_{};
  std::uint64_t clock_ = 0;
  std::uint64_t now_ = 0;
  Onset onset_;
  bool lp_used_ = false;

  // Random walks (z, g) at 0.7, 4, 40, 2, 3, 1 Hz at the control rate.
  std::array<std::pair<float, float>, 6> walk_{};
  float f_attack_noise_ = 0;  // per sample, 4 ms
  float f_5ms_ = 0, f_25ms_ = 0, f_40ms_ = 0, f_300ms_ = 0, f_30ms_ = 0, f_40ms_cut_ = 0;
};

}  // namespace tessaline_core::stream::winds
