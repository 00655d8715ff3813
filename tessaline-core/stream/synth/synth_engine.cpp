// The piano engine's construction and its engine interface.
#include "tessaline-core/stream/synth/synth_engine.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "tessaline-core/dsp/body_cache.hpp"
#include "tessaline-core/dsp/body_response.hpp"
#include "tessaline-core/dsp/reverb_spec.hpp"
#include "tessaline-core/model/body_constants.hpp"
#include "tessaline-core/model/rule_curves.hpp"
#include "tessaline-core/model/soundboard_constants.hpp"
#include "tessaline-core/stream/synth/dynamics.hpp"
#include "tessaline-core/stream/synth/level_law_cache.hpp"
#include "tessaline-core/util/number_text.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline-core/util/pi.hpp"
#include "tessaline-core/util/random.hpp"

namespace tessaline_core::stream::synth {

namespace {

namespace body_k = model::body_constants;
namespace board_k = model::soundboard_constants;

double read_apart() {
  const char* text = std::getenv("TESSALINE_APART");
  if (text == nullptr) return 1.0;
  const auto v = util::parse_number(text);
  return v ? *v : 1.0;
}

}  // namespace

// The static is initialised once, even with several threads calling, so a later change of the
// environment has no effect on a running process.
double apart_factor() {
  static const double by = read_apart();
  return by;
}

double apart_of(std::span<const double> values) {
  if (params::Params::get_from(values, "movement_model") < 0.5) return 0.0;
  return apart_factor();
}

// Builds one side's impulse response in double precision: the body response scaled by its level,
// plus the soundboard modes when that setting is above 0. All randomness comes from seed_, so the
// same settings give the same response. With stereo spread, both sides start from the left seed
// and differ only by what the side and spread add; without it, each side has its own seed.
std::vector<float> SynthEngine::body_ir_of(std::size_t side, std::size_t modes) const {
  const params::Params& p = model_->params;
  const double size = std::fmin(p.get("size"), 1.0);
  const double body = p.get("body"), soundboard = p.get("soundboard"), spread = p.get("stereo_spread");
  const double ring = p.get("body_ring"), tone = p.get("tone_match");
  const std::uint64_t body_seed = seed_ ^ (side == 0 ? body_k::kSeedLeft : body_k::kSeedRight);
  std::vector<double> base =
      spread > 0.0 ? dsp::body_ir_side(sample_rate_, modes, size, ring, tone, seed_ ^ body_k::kSeedLeft, side, spread)
                   : dsp::body_ir(sample_rate_, modes, size, ring, tone, body_seed);
  for (double& v : base) v *= body * body_k::kLevel;

  if (soundboard > 0.0) {
    // With spread, both sides draw the same detuning and phases here. The right side's extra
    // shifts come from the second generator, so they don't put this sequence out of step with the
    // left side's. The order of draws per mode, frequency then phase, is part of the result.
    util::SplitMix64 jitter(seed_ ^ (spread > 0.0 || side == 0 ? board_k::kSeedLeft : board_k::kSeedRight));
    util::SplitMix64 apart(seed_ ^ 0x9e3779b92e947c17ULL);
    std::vector<model::Partial> board;
    board.reserve(model_->soundboard.modes.size());
    for (const model::BoardMode& m : model_->soundboard.modes) {
      const double freq = m.freq * (1.0 + board_k::kDetune * (jitter.uniform() - 0.5));
      double phase = util::kTwoPi * jitter.uniform();
      double gain = m.gain;
      if (side == 1 && spread > 0.0) {
        // A smooth step from 110 to 290 Hz: low modes move apart by 0.35 of the spread, high ones
        // by all of it. At 200 Hz, t is 0.5 and the share is 0.35 + 0.65 * 0.5 = 0.675.
        const double t = util::clamp((freq - 110.0) / 180.0, 0.0, 1.0);
        const double w = spread * (0.35 + 0.65 * t * t * (3.0 - 2.0 * t));
        phase += (2.0 * apart.uniform() - 1.0) * util::kPi * w;
        double sum = 0.0;
        for (int i = 0; i < 4; ++i) sum += apart.uniform();
        // Four uniform draws sum to a mean of 2 and a variance of 1/3, so this gives roughly a
        // normal value with mean 0 and variance 1, never beyond about 3.464 either way. The gain
        // below therefore varies by 3 dB times w as its standard deviation, and by at most about
        // 10.4 dB.
        const double g = std::sqrt(3.0) * sum - 3.464;
        gain *= std::pow(10.0, 3.0 * w * g / 20.0);
      }
      board.push_back({freq, gain, model::kT60ToRate / m.t60, 0.0, phase});
    }
    std::vector<double> modal =
        dsp::modal_ir_cached(board, static_cast<std::size_t>(std::floor(board_k::kSeconds * sample_rate_)),
                             sample_rate_);
    dsp::unit_energy(modal);
    // The longer response sets the length: a short base is padded with zeros so that the modal
    // tail isn't cut.
    if (base.size() < modal.size()) base.resize(modal.size(), 0.0);
    for (std::size_t i = 0; i < modal.size(); ++i) base[i] += modal[i] * soundboard * board_k::kLevel;
  }
  return std::vector<float>(base.begin(), base.end());
}

// Reads members, so the constructor may call it only once the stereo settings, character_ and
// apart_ are set, as they are before the level law and the voice maker.
StereoSettings SynthEngine::stereo() const noexcept {
  return {seed_, character_, stereo_spread_, stereo_low_, even_keys_, apart_};
}

// The order of the steps matters: the model comes before the body responses, those before body_,
// body_ before the level law, and all of them before maker_, which copies or shares them. The
// workers start last because they use maker_.
SynthEngine::SynthEngine(const params::Params& params, double sample_rate, render::QualityLevel quality,
                         std::uint64_t seed, Prefetch prefetch)
    : sample_rate_(sample_rate), seed_(seed), note_opts_(model::NoteOptions::of(quality)) {
  const bool final_quality = quality == render::QualityLevel::Final;
  // The velocity gain of the dynamics setting, read from the record as given.
  if (const double dynamics = params.get("dynamics"); dynamics > 0.0) {
    // A measurement that fails leaves the piano's own dynamics.
    if (auto l = dynamics::levels(params, sample_rate, quality, seed)) {
      const dynamics::Levels& levels = **l;
      const double d = util::clamp(dynamics, 6.0, 60.0);
      // Stretches the measured range to d decibels. If velocity 1 lies 20 dB down and d is 40, k
      // is 1 and velocity 1 gets a further -20 dB, a gain of 0.1. The floor of 1 dB keeps a flat
      // or inverted range from dividing by zero or turning the sign.
      const double k = d / std::fmax(-levels[1], 1.0) - 1.0;
      velocity_gain_.emplace();
      for (std::size_t v = 0; v < 128; ++v) (*velocity_gain_)[v] = static_cast<float>(std::pow(10.0, levels[v] * k / 20.0));
    }
  }
  // The model of the resolved record.
  const params::Params resolved = params.resolved();
  model_ = std::make_shared<const model::Model>(resolved, sample_rate, seed);
  // A reference into the shared model, which is const and outlives this constructor.
  const params::Params& p = model_->params;
  auto flag = [&](std::string_view name) { return p.get(name) >= 0.5; };

  // Settings the level law reads too.
  stereo_spread_ = p.get("stereo_spread");
  stereo_low_ = p.get("stereo_low");
  even_keys_ = flag("even_keys");
  key_phases_ = flag("key_phases");
  apart_ = apart_of(p.values);
  character_ = model::character_share(p);
  regulation_ = p.get("regulation");

  // The body responses and their convolvers.
  const std::size_t modes = body_k::modes(final_quality);
  const std::vector<float> left_ir = body_ir_of(0, modes);
  const std::vector<float> right_ir = body_ir_of(1, modes);
  body_conv_.emplace_back(left_ir, kBlock);
  body_conv_.emplace_back(right_ir, kBlock);

  // The 300 Hz high-pass of the low split.
  low_keep_ = static_cast<float>(1.0 - p.get("body_low"));
  {
    // Second-order high-pass with Q = 1/sqrt(2). Each coefficient is divided by 1 + alpha, as
    // high_pass() expects, and the three input weights sum to 0, so a constant input dies away
    // completely.
    const double w0 = util::kTwoPi * 300.0 / sample_rate;
    const double c = std::cos(w0), alpha = std::sin(w0) / std::sqrt(2.0);
    low_split_ = {static_cast<float>((1.0 + c) / (2.0 * (1.0 + alpha))), static_cast<float>(-(1.0 + c) / (1.0 + alpha)),
                  static_cast<float>((1.0 + c) / (2.0 * (1.0 + alpha))), static_cast<float>(-2.0 * c / (1.0 + alpha)),
                  static_cast<float>((1.0 - alpha) / (1.0 + alpha))};
  }

  // Body response and level law.
  if (final_quality && (even_keys_ || regulation_ > 0.0)) {
    // Carries the same coefficients and share as the split in body_path(), so the response is
    // worked out for the send the engine really makes.
    const regulate::BodySend send{low_keep_ > 0.0f ? 1 : 0, low_split_[0], low_split_[1], low_split_[2],
                                  low_split_[3], low_split_[4], low_keep_, 1.0f};
    body_ = std::make_shared<const regulate::BodyResponse>(
        regulate::BodyResponse::with_send(left_ir, right_ir, sample_rate, send));
    // Set only once body_ exists, and before the level law, which reads it. At other qualities it
    // stays false and body_path() subtracts no trim.
    level_even_ = even_keys_;
    if (flag("regulation_model")) {
      // Kept between runs: measuring takes 440 note models.
      level_law_ = kept_level_law({*model_, note_opts_, seed_, key_phases_, stereo(), *body_, level_even_, boost_1_5db_},
                                  level_law_key(*model_, quality, apart_));
    }
  }

  // Room and its label.
  room_ = room::Room::create(p, sample_rate, seed);
  // The label holds the reverb settings, the sample rate and the seed, the same inputs the room is
  // created from.
  if (auto spec = dsp::ReverbSpec::from_params(p)) {
    room_label_ = spec->debug() + " at " + util::num_text(sample_rate) + " seed " + std::to_string(seed);
  } else {
    room_label_ = "off";
  }

  // The resonance bank.
  if (final_quality && (p.get("resonance") > 0.0 || p.get("string_ring") > 0.0)) {
    // One factor per key, from that key's own parameters; a key for which no damper strength is
    // given counts as 1.
    std::vector<float> scale(model::kKeys);
    for (std::size_t k = 0; k < model::kKeys; ++k) {
      const double s = model::damper_strength(model_->params_of(k).values, k).value_or(1.0);
      scale[k] = static_cast<float>(util::clamp(s, 0.0, 1.0));
    }
    bank_.emplace(sympathetic::StringTable(*model_), std::move(scale));
    ring_scratch_.reserve(kStrikePartials);
  }

  // Output gain.
  out_gain_ = static_cast<float>(0.08 * std::pow(10.0, p.output_gain_db() / 20.0));

  // Voices and the event queue, so that the sound thread never grows them.
  voices_.reserve(kReservedVoices);
  spare_.reserve(kReservedVoices);
  pending_.reserve(kQueuedEvents);
  // Needs the same capacity as pending_, since run() swaps the two every block.
  taken_.reserve(kQueuedEvents);

  // The remaining settings and the block buffers.
  resonance_ = p.get("resonance");
  string_ring_ = p.get("string_ring");
  resonance_model_ = flag("resonance_model");
  resonance_wash_ = p.get("resonance_wash");
  // Four octaves over the setting's range from 0 to 1: 0 gives 500 Hz, 0.5 gives 2000 Hz and 1
  // gives 8000 Hz.
  ring_cutoff_hz_ = 500.0 * std::exp2(4.0 * p.get("resonance_tone"));
  tone_match_ = static_cast<float>(p.get("tone_match"));
  for (auto* pair : {&dry_, &ring_, &body_out_, &mic_out_}) {
    for (auto& b : *pair) b.assign(kBlock, 0.0f);
  }
  for (auto* b : {&body_send_, &body_trim_, &low_bypass_, &knock_, &knock_mic_, &trim_scratch_, &fade_ramp_,
                  &voice_b_, &voice_c_, &voice_d_}) {
    b->assign(kBlock, 0.0f);
  }
  // Room for eight ramps of a full block each, the most one run of landing voices fills at a time.
  ramp_values_.assign(8 * kBlock, 0.0f);
  landings_.reserve(kReservedVoices);
  damper_drop_gain_ = static_cast<float>(std::pow(10.0, -p.get("damper_drop") / 20.0));
  const double cutoff = p.get("release_cutoff");
  // A cutoff of -90 dB or lower switches the floor off; -60 dB gives 0.001.
  release_floor_ = cutoff > -90.0 ? static_cast<float>(std::pow(10.0, cutoff / 20.0)) : 0.0f;
  // One-pole smoothing per sample: at 48 kHz the 70 ms slew covers about 63% of a step in 3360
  // samples, and the 8 ms one below in 384.
  slew_70ms_ = static_cast<float>(1.0 - std::exp(-1.0 / (0.07 * sample_rate)));
  restrike_ = static_cast<float>(p.get("restrike"));
  slew_8ms_ = static_cast<float>(1.0 - std::exp(-1.0 / (0.008 * sample_rate)));
  rattle_ = p.get("rattle");

  // Equaliser and microphones.
  eq_ = eq::Eq::create(p, sample_rate);
  mics_ = mics::Mics::create(p, sample_rate, kBlock, seed);

  // What a key-down makes of a note, shared with the prefetch workers; and the storage the
  // key-downs' string rings use, so that the sound thread never grows it.
  maker_ = std::make_shared<const VoiceMaker>(VoiceMaker{model_, note_opts_, seed_, sample_rate_, stereo(), key_phases_,
                                                         level_even_, boost_1_5db_, regulation_, rattle_, body_,
                                                         level_law_, velocity_gain_});
  if (bank_) {
    excite_scratch_.reserve(kStrikePartials, bank_->table().entries().size());
    strike_pairs_.reserve(kStrikePartials);
  }

  // The prefetch workers start here, not at the first announcement: the live player announces
  // from its sound thread, which must not start threads. Offline renders and measurements
  // announce nothing and get none.
  if (prefetch == Prefetch::On) ahead_ = std::make_unique<Ahead>(maker_);
}

// A note-on of velocity 0 is a key-up in MIDI, so it doesn't count towards the limit. After 1536
// queued note-ons further ones are refused, which leaves 512 reserved places for the other events.
void SynthEngine::event(std::size_t offset, const midi::EventKind& kind) {
  if (const auto* on = std::get_if<midi::NoteOn>(&kind); on && on->velocity != 0) {
    if (queued_ons_ >= kQueuedNoteOns) return refuse();
    ++queued_ons_;
  }
  // Only a flood of key-ups and pedals (more than a quarter of the queue in one block) grows it.
  pending_.push_back({std::min<std::size_t>(offset, kBlock - 1), kind});
}

// refused_ counts over the engine's life, while parts_.refused starts again at each take_parts().
void SynthEngine::refuse() noexcept {
  ++refused_;
  ++parts_.refused;
}

// The channel is ignored: all channels play the same piano.
void SynthEngine::event_on(std::size_t offset, std::uint8_t, const midi::EventKind& kind) { event(offset, kind); }

void SynthEngine::process(std::span<float> left, std::span<float> right) { run(left, right, kBlock, false); }

// Takes the shortest of the two outputs and a full block, so an empty output renders nothing.
void SynthEngine::process_piece(std::span<float> left, std::span<float> right) {
  run(left, right, std::min({left.size(), right.size(), kBlock}), true);
}

namespace {
bool holds_sound(const std::optional<mics::Mics>& m) { return m && m->holds_sound(); }
}  // namespace

bool SynthEngine::idle() const {
  if (!voices_.empty()) return false;
  // Notes still owed by the workers will start in a later block, so silence now isn't the end.
  if (ahead_ && ahead_->owed() > 0) return false;
  // The strings still ringing along are sound too, whether or not they feed the body.
  if (bank_ && !bank_->elements().empty()) return false;
  // The body's tail goes on after the last voice has retired, hence the check on both convolvers.
  if (!body_conv_[0].quiet() || !body_conv_[1].quiet()) return false;
  if (holds_sound(mics_)) return false;
  return !room_ || !room_->busy();
}

void SynthEngine::prefetch(std::uint8_t key, std::uint8_t velocity) {
  // A worker would index past the 88 keys' tables.
  if (!model::key_of_note(key) || !ahead_) return;
  // The pedal state and note count go along because they shape the note; they are those at the
  // announcement, not at the key-down.
  ahead_->announce(key, velocity, dampers_.soft, note_count_);
}

void SynthEngine::forget_announced() {
  if (ahead_) ahead_->forget();
}

Parts SynthEngine::take_parts() {
  if (ahead_) parts_.ahead_ns += ahead_->take_busy_ns();
  Parts out = parts_;
  // These three flags describe the moment of the call, not the interval, so they are set on the
  // returned copy only.
  out.sounding = body_conv_[0].quiet() && body_conv_[1].quiet() ? 0 : 1;
  out.mics_busy = holds_sound(mics_) ? 1 : 0;
  out.room_busy = room_ && room_->busy() ? 1 : 0;
  parts_ = Parts{};
  return out;
}

std::optional<RoomHandover> SynthEngine::take_room() {
  raw_out_ = true;
  RoomHandover h{room_label_, std::move(room_), out_gain_};
  // Moving from an optional leaves it engaged, so without this reset run() would still call the
  // emptied room, and idle() would ask it whether it is busy.
  room_.reset();
  return h;
}

std::size_t SynthEngine::oscillators() const noexcept {
  std::size_t n = 0;
  for (const Voice& v : voices_) n += v.oscs.size();
  return n;
}

}  // namespace tessaline_core::stream::synth
