#pragma once
// The piano engine: one preset of the modelled piano at one sample rate and quality. A key-down
// starts a voice of phasors made from the model's partials of the note; the block loop renders
// the voices between the events, sends the strings through the stereo body response, and runs
// the microphones (or the direct mix), the equaliser, the room and the output gain.
//
// Owned and driven by one thread at a time. Construction is heavy (body responses, FFT plans,
// at final quality the level law on four threads, or its copy kept from an earlier run) and is
// the only place buffers are made.
// A key-down of a live engine finds its note made ahead by the prefetch workers when it was
// announced (the note's model and its whole voice, `VoiceMaker`; under the soft pedal the same
// note without it for the level law too): the key-downs of a block wait at most 1.5 ms together
// for theirs; a note whose record has not come by then (or that was never announced, or not as
// played) is asked of the workers and starts at the first block its record is there in, rather
// than being made on the sound thread. Other engines make every key-down in line (allocating).
// Placing a voice, ringing the strings and every pedal change allocate and free nothing: the
// spent record and the storage of a retired voice go back to the workers to be freed. 1,024 voices are reserved; beyond that a key-down retires the oldest fading voice, else
// the oldest voice. Starting a note costs far more than rendering a block, so the blocks admit
// note-ons at a bounded pace (kStartsPerBlock a block, and up to the reserved voices' worth at
// once) and the queue holds a bounded number of them: a flood's surplus is dropped and counted
// (`refused`), never worked off after the flood. A voice whose state becomes non-finite is
// dropped and non-finite samples never reach the body convolvers or the room. At final quality
// the resonance bank rings the strings that sound along (its storage, and the lists its strings
// are chosen in, are taken at construction). With the dynamics setting, construction measures
// (or finds cached) the preset's own velocity range and stretches it.
//
// [SECTION] index: engine record and interface (synth_engine.cpp) - level law (level_law.cpp) -
// what a key-down makes of a note (note_start.cpp) - events (synth_apply.cpp) - block loop
// (synth_block_loop.cpp) - segments (synth_segment.cpp).
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tessaline-core/eq/eq.hpp"
#include "tessaline-core/model/body_response.hpp"
#include "tessaline-core/model/model.hpp"
#include "tessaline-core/render/quality_level.hpp"
#include "tessaline-core/stream/conv/convolver.hpp"
#include "tessaline-core/stream/dampers.hpp"
#include "tessaline-core/stream/engine.hpp"
#include "tessaline-core/stream/start_pace.hpp"
#include "tessaline-core/stream/mics/mics.hpp"
#include "tessaline-core/stream/room/room.hpp"
#include "tessaline-core/stream/synth/ahead.hpp"
#include "tessaline-core/stream/synth/bank.hpp"
#include "tessaline-core/stream/synth/mic_weights.hpp"
#include "tessaline-core/stream/synth/voice.hpp"

namespace tessaline_core::stream::synth {

inline constexpr std::size_t kReservedVoices = 1024;
// The blocks start note-ons at the shared pace; a burst may start the reserved voices' worth and a
// block's share more at once.
using stream::kStartsPerBlock;
inline constexpr std::size_t kStartBurst = kReservedVoices + kStartsPerBlock;
// Events queued for one block without allocating; note-ons take at most three quarters of them,
// so that key-ups and pedals, which are never dropped, always find room.
inline constexpr std::size_t kQueuedEvents = 2048;
inline constexpr std::size_t kQueuedNoteOns = kQueuedEvents / 4 * 3;

// The most partials a note's strings offer the bank at a strike or a pedal lift, the lists they
// are chosen in reserved for them; a note's further partials ring no strings (a final-quality
// note of the built-in presets has at most about 650).
inline constexpr std::size_t kStrikePartials = 4096;

// TESSALINE_APART read once (1 when unset or not a number).
double apart_factor();
// 0 without the movement model; else apart_factor().
double apart_of(std::span<const double> values);

// What the level-law threads read of an engine under construction.
struct LawView {
  const model::Model& model;
  model::NoteOptions note_opts;
  std::uint64_t seed;
  bool key_phases;
  StereoSettings stereo;
  const regulate::BodyResponse& body;
  bool level_even;
  float boost;
};
// The rows a thread t (0..3) measures: key indices t, t+4, ... up to 87, in order. Allocates.
std::vector<std::pair<std::size_t, LevelRow>> level_law_rows(const LawView& view, std::size_t t);
// All 88 rows on four threads, smoothed across 13 keys. Construction only.
std::vector<LevelRow> level_law(const LawView& view);
// Each column the mean of 13 rows around the key, the edge rows repeated beyond the ends.
std::vector<LevelRow> smooth_law(const std::vector<LevelRow>& raw);

class SynthEngine final : public Engine {
 public:
  // Never fails. Heavy: not on the sound thread. `Prefetch::On` (the live player's engines)
  // starts the note prefetcher's workers here; without it notes are computed at their key-down
  // and `prefetch` does nothing.
  SynthEngine(const params::Params& params, double sample_rate, render::QualityLevel quality, std::uint64_t seed,
              Prefetch prefetch = Prefetch::Off);

  // --- Engine interface (sound thread calls of a live engine allocate nothing; of others, a
  // key-down allocates) ---
  void event(std::size_t offset, const midi::EventKind& kind) override;
  void process(std::span<float> left, std::span<float> right) override;
  bool pieces() const override { return true; }
  void process_piece(std::span<float> left, std::span<float> right) override;
  bool idle() const override;
  std::size_t active_voices() const override { return voices_.size(); }
  // Announces a coming note-on to the prefetcher, if the engine has one. Notes outside the 88
  // keys are ignored. Never waits, allocates or locks.
  void prefetch(std::uint8_t key, std::uint8_t velocity) override;
  void forget_announced() override;
  void make_late_notes_at_once(bool on) override { late_at_once_ = on; }
  std::size_t notes_ahead() const override { return ahead_ ? ahead_->hits() : 0; }
  Parts take_parts() override;
  Parts last_piece() const override { return last_parts_; }
  void event_on(std::size_t offset, std::uint8_t channel, const midi::EventKind& kind) override;
  std::optional<RoomHandover> take_room() override;

  // Renders n <= 1024 samples into the first n of each output; n = 0 renders nothing and keeps
  // the queued events. Sound thread; allocates only for key-downs of an engine without workers.
  void run(std::span<float> left, std::span<float> right, std::size_t n, bool piece);

  // --- Read-only views for tests, tools and benchmarks ---
  std::span<const Voice> voices() const noexcept { return voices_; }
  const Dampers& dampers() const noexcept { return dampers_; }
  const model::Model& model() const noexcept { return *model_; }
  const regulate::BodyResponse* body() const noexcept { return body_.get(); }
  const std::optional<std::vector<LevelRow>>& law() const noexcept { return level_law_; }
  const std::string& room_label() const noexcept { return room_label_; }
  bool level_even() const noexcept { return level_even_; }
  float out_gain() const noexcept { return out_gain_; }
  float release_floor() const noexcept { return release_floor_; }
  double apart() const noexcept { return apart_; }
  std::uint64_t note_count() const noexcept { return note_count_; }
  // Note-ons dropped since construction: beyond the queue's share or the blocks' starting pace.
  std::uint64_t refused() const noexcept { return refused_; }
  // Oscillators of the sounding voices.
  std::size_t oscillators() const noexcept;
  const Bank* bank() const noexcept { return bank_ ? &*bank_ : nullptr; }
  const Ahead* ahead() const noexcept { return ahead_.get(); }
  const std::optional<std::array<float, 128>>& velocity_gain() const noexcept { return velocity_gain_; }
  // Tests and benchmarks: to collect what the workers finished (engine thread).
  Ahead* ahead() noexcept { return ahead_.get(); }
  // Leaves out the output gain (the dynamics measurement wants the raw level).
  void set_raw_out(bool on) noexcept { raw_out_ = on; }

 private:
  struct Pending {
    std::size_t offset;
    midi::EventKind kind;
  };

  // Construction steps
  std::vector<float> body_ir_of(std::size_t side, std::size_t modes) const;
  StereoSettings stereo() const noexcept;

  // Events
  void apply(std::uint64_t at, const midi::EventKind& kind);
  void admit_starts() noexcept;
  void refuse() noexcept;
  void note_on(std::uint64_t at, std::uint8_t note, std::uint8_t velocity);
  void start_owed_notes();
  void place(std::uint64_t at, std::uint8_t note, std::uint8_t velocity, std::uint64_t seq, NoteStart& start);
  Voice& fresh_voice();

  // Block loop
  void body_path(std::size_t n, bool piece);
  void output_mix(std::span<float> left, std::span<float> right, std::size_t n);
  void guard_buffers(std::size_t n) noexcept;

  // Segments
  void render_segment(std::size_t from, std::size_t to);
  void land_gains_of_segment(std::size_t from, std::size_t to);
  std::size_t fill_landings(std::size_t j);
  void render_voice(Voice& v, std::size_t s0, std::size_t n, const float* ramp, float g0);
  void render_partials(Voice& v, std::size_t n, double d);
  enum class Which : std::uint8_t { All, Grouped, Loose };
  void render_oscs(Voice& v, std::size_t at, std::size_t m, double d, Which which);
  void drop_quiet(Voice& v) noexcept;
  void level_and_fade(Voice& v, std::size_t n, const float* ramp) noexcept;
  void onset(Voice& v, std::size_t s0, std::size_t n) noexcept;
  void strike_sounds(Voice& v, std::size_t s0, std::size_t n) noexcept;
  void mix_voice(const Voice& v, std::size_t s0, std::size_t n) noexcept;
  void retire_voices() noexcept;
  void ring_on_strike(std::size_t key, std::span<const model::Partial> partials, double v, std::uint64_t note_seed);
  void ring_on_lift(const Voice& v, float lift, float g0);
  sympathetic::WeightRule weight_rule(double top, double low_free, double low_held) const noexcept;
  RingPlacement placement() const noexcept { return {stereo(), sample_rate_}; }
  void render_bank(std::size_t from, std::size_t to) noexcept;

  // Engine state
  std::vector<Voice> voices_;
  std::vector<Voice> spare_;  // retired voices whose storage the next key-downs reuse
  std::vector<Pending> pending_;
  std::vector<Pending> taken_;
  Dampers dampers_;
  std::uint64_t note_count_ = 0;
  StartPace start_pace_{kStartBurst};
  std::size_t queued_ons_ = 0;  // note-ons in `pending_`
  std::uint64_t refused_ = 0;
  Parts parts_, last_parts_;
  bool raw_out_ = false;

  // Shared model and settings
  std::shared_ptr<const model::Model> model_;
  double sample_rate_;
  std::uint64_t seed_;
  model::NoteOptions note_opts_;
  double resonance_ = 0, string_ring_ = 0, resonance_wash_ = 0, stereo_low_ = 0, regulation_ = 0, rattle_ = 0,
         stereo_spread_ = 0;
  float tone_match_ = 0, restrike_ = 0;
  bool resonance_model_ = false, key_phases_ = false, even_keys_ = false, level_even_ = false;
  double ring_cutoff_hz_ = 0;
  float damper_drop_gain_ = 1, release_floor_ = 0, slew_70ms_ = 0, slew_8ms_ = 0, out_gain_ = 0;
  float boost_1_5db_ = 1.1885022f;
  float low_keep_ = 0;
  std::array<float, 5> low_split_{};
  std::array<float, 2> low_split_state_{}, trim_split_state_{};
  double apart_ = 0;
  std::pair<std::uint64_t, double> character_{};

  // Body, room and output chain
  std::vector<conv::Convolver> body_conv_;
  std::shared_ptr<const regulate::BodyResponse> body_;
  std::optional<std::vector<LevelRow>> level_law_;
  std::optional<room::Room> room_;
  std::string room_label_;
  std::optional<eq::Eq> eq_;
  std::optional<mics::Mics> mics_;
  std::optional<std::array<float, 128>> velocity_gain_;  // with the dynamics setting
  std::optional<Bank> bank_;
  std::shared_ptr<const VoiceMaker> maker_;
  std::unique_ptr<Ahead> ahead_;
  bool late_at_once_ = false;
  sympathetic::RingScratch ring_scratch_;
  sympathetic::ExciteScratch excite_scratch_;
  std::vector<std::array<double, 2>> strike_pairs_;

  // Block buffers
  std::array<std::vector<float>, 2> dry_, ring_, body_out_, mic_out_;
  std::vector<float> body_send_, body_trim_, low_bypass_, knock_, knock_mic_;
  std::vector<float> trim_scratch_, fade_ramp_, voice_b_, voice_c_, voice_d_;
  // The landing voices of one segment: per voice its index, length, place in ramp_values_ and
  // start gain; the ramps of one run of up to eight at a time (filled as the run renders).
  struct Landing {
    std::size_t voice, n, offset;
    float start_gain;
  };
  std::vector<float> ramp_values_;
  std::vector<Landing> landings_;
};

}  // namespace tessaline_core::stream::synth
