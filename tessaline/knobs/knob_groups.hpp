#pragma once
// The sound panels: the sliders of each instrument in named groups, and the sound sliders (the
// ones that shape the instrument itself) that random variation and the resets act on. Fixed
// tables, the one list of them that the window, variation and the command line's listings read.
// Any thread; nothing allocates.
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace tessaline::knobs {

struct KnobGroup {
  std::string_view name;
  std::span<const std::string_view> knobs;
};

namespace knob_tables {

using Names = std::string_view;

inline constexpr std::array<Names, 3> kBuild{"size", "strike_position", "hammer_weight"};
inline constexpr std::array<Names, 2> kCharacter{"character", "variation"};
inline constexpr std::array<Names, 4> kHammer{"tone", "hardness", "hammer_model", "tone_match"};
inline constexpr std::array<Names, 12> kStrike{
    "attack", "onset", "transient", "strike",
    "strike_level", "unison_strike", "even_keys", "impact",
    "knock", "hammer_noise", "residual", "ping"};
inline constexpr std::array<Names, 11> kStrings{
    "age", "tuning", "stretch", "unison",
    "beating", "treble_motion", "purity", "unison_register",
    "polarization", "rattle", "phantom"};
inline constexpr std::array<Names, 8> kSustain{
    "sustain", "hf_ceiling", "hf_sustain", "hf_register",
    "prompt_ratio", "aftersound", "bell", "treble_fall"};
inline constexpr std::array<Names, 9> kBody{
    "resonance_mix", "body", "body_low", "body_ring",
    "soundboard", "phase_scatter", "resonance", "resonance_tone",
    "resonance_model"};
inline constexpr std::array<Names, 7> kMics{
    "mic_inside", "mic_player", "mic_side", "mic_ambient",
    "mic_width", "stereo_low", "presence"};
inline constexpr std::array<Names, 6> kReverb{
    "reverb_amount", "reverb_decay", "reverb_size", "reverb_predelay",
    "reverb_brightness", "gain"};
inline constexpr std::array<Names, 8> kEq{
    "eq_63", "eq_125", "eq_250", "eq_500",
    "eq_1k", "eq_2k", "eq_4k", "eq_8k"};
inline constexpr std::array<Names, 9> kTouch{
    "velocity_curve", "velocity_brightness", "dynamic_range", "damper",
    "damper_drop", "release_cutoff", "restrike", "regulation",
    "una_corda"};

inline constexpr std::array<Names, 3> kInstrument{"wind_inst", "wind_ensemble", "wind_players"};
inline constexpr std::array<Names, 2> kEnsemble{"wind_detune", "wind_timing"};
inline constexpr std::array<Names, 3> kPlaying{"wind_legato", "wind_intonation", "wind_swell"};
inline constexpr std::array<Names, 3> kBreath{"wind_breath", "wind_attack", "wind_release"};
inline constexpr std::array<Names, 1> kTone{"wind_bright"};
inline constexpr std::array<Names, 2> kVibrato{"wind_vibrato", "wind_vibrato_rate"};
inline constexpr std::array<Names, 1> kWindTouch{"dynamic_range"};

inline constexpr std::array<KnobGroup, 11> kPiano{{{"Build", kBuild},
                                                   {"Character", kCharacter},
                                                   {"Hammer", kHammer},
                                                   {"Strike", kStrike},
                                                   {"Strings", kStrings},
                                                   {"Sustain", kSustain},
                                                   {"Body & ring", kBody},
                                                   {"Mics", kMics},
                                                   {"Reverb & output", kReverb},
                                                   {"EQ", kEq},
                                                   {"Touch & pedals", kTouch}}};
inline constexpr std::array<KnobGroup, 9> kWinds{{{"Instrument", kInstrument},
                                                  {"Ensemble", kEnsemble},
                                                  {"Playing", kPlaying},
                                                  {"Breath", kBreath},
                                                  {"Tone", kTone},
                                                  {"Vibrato", kVibrato},
                                                  {"Reverb & output", kReverb},
                                                  {"EQ", kEq},
                                                  {"Touch & pedals", kWindTouch}}};

// The groups that make an instrument's own sound: the first seven of the piano's but Character,
// the six of the winds' own.
inline constexpr std::array<Names, 6> kPianoSoundGroups{
    "Build", "Hammer", "Strike", "Strings",
    "Sustain", "Body & ring"};
inline constexpr std::array<Names, 6> kWindSoundGroups{
    "Instrument", "Ensemble", "Playing", "Breath",
    "Tone", "Vibrato"};
// Tuning, calibration and the choices: a random move of these would not be a variation of sound.
inline constexpr std::array<Names, 9> kNotSound{
    "age", "tuning", "residual", "hammer_model",
    "resonance_mix", "resonance_model", "wind_inst", "wind_legato",
    "wind_ensemble"};

constexpr bool contains(std::span<const Names> list, Names n) {
  for (Names x : list)
    if (x == n) return true;
  return false;
}

template <bool Winds>
constexpr std::size_t sound_count() {
  std::size_t n = 0;
  for (const KnobGroup& g : Winds ? std::span<const KnobGroup>(kWinds) : std::span<const KnobGroup>(kPiano)) {
    if (!contains(Winds ? kWindSoundGroups : kPianoSoundGroups, g.name)) continue;
    for (Names k : g.knobs) n += contains(kNotSound, k) ? 0 : 1;
  }
  return n;
}

template <bool Winds>
constexpr std::array<Names, sound_count<Winds>()> sound_list() {
  std::array<Names, sound_count<Winds>()> out{};
  std::size_t n = 0;
  for (const KnobGroup& g : Winds ? std::span<const KnobGroup>(kWinds) : std::span<const KnobGroup>(kPiano)) {
    if (!contains(Winds ? kWindSoundGroups : kPianoSoundGroups, g.name)) continue;
    for (Names k : g.knobs)
      if (!contains(kNotSound, k)) out[n++] = k;
  }
  return out;
}

inline constexpr auto kPianoSound = sound_list<false>();
inline constexpr auto kWindSound = sound_list<true>();

}  // namespace knob_tables

// The instrument's panels in their order, each with its sliders in order. The winds end with
// the piano's Reverb & output and EQ and a Touch & pedals of Dynamic range alone; they have no
// Mics.
constexpr std::span<const KnobGroup> groups(bool winds) {
  if (winds) return knob_tables::kWinds;
  return knob_tables::kPiano;
}

// The parameters a reverb type sets, in the order of its six values.
inline constexpr std::array<std::string_view, 6> kReverbParams{"reverb_amount",   "reverb_decay",
                                                               "reverb_size",     "reverb_predelay",
                                                               "reverb_brightness", "reverb_character"};

// The sound sliders in group order.
constexpr std::span<const std::string_view> sound_knobs(bool winds) {
  if (winds) return knob_tables::kWindSound;
  return knob_tables::kPianoSound;
}

}  // namespace tessaline::knobs
