/*
 * Holds the built-in presets as compile-time tables and builds a fresh Params from one of them on
 * request. preset looks the name up, starts from a new record and stores the table's settings one
 * after another; the default also receives a damper curve. The listing is derived from the same
 * table, so names and descriptions cannot drift from what the lookup accepts. An unknown name
 * comes back as an error to the caller, whereas a table entry that Params refuses stops the
 * program.
 */
#include <cstdio>
#include <cstdlib>

#include "tessaline-core/params/params.hpp"

// The presets that ship inside the program. Each lists only what differs from the catalogue
// defaults, applied in order through Params::set, so a value outside its range is caught the
// first time the preset is built.

namespace tessaline_core::params {
namespace {

// The name goes through Params::set, so a misspelt one compiles and is only refused when its
// preset is built.
struct Setting {
  std::string_view name;
  double value;
};

// The span does not own its settings; it points at the constant arrays below, which last as long
// as the program.
struct PresetTable {
  BuiltinPreset info;
  std::span<const Setting> settings;
};

constexpr Setting kForwardGrand[] = {
    {"tone_match", 0},      {"even_keys", 0},        {"body_low", 1},        {"presence", 5},
    {"damper_drop", 0},     {"stereo_low", 0.35},    {"resonance_model", 0}, {"resonance", 0.35},
    {"regulation", 0},      {"regulation_model", 0}, {"purity_model", 0},    {"key_phases", 0},
    {"impact", 0},          {"measured_strike", 0},  {"build_model", 0},     {"treble_motion", 0},
    {"knock", 0.3},         {"hammer_noise", 0.3},   {"tone", 0.5},          {"beat_model", 0},
    {"ring_model", 0},      {"hardness_model", 0},
};

constexpr Setting kWarmGrand[] = {{"hardness", 0.3}, {"velocity_brightness", 0.5}, {"knock", 0.15}};

constexpr Setting kBrightGrand[] = {{"hardness", 0.75}, {"velocity_brightness", 0.7}, {"knock", 0.25}};

// Many of these equal the defaults; they are listed so that the voicing stays put if a default
// ever moves.
constexpr Setting kSatin[] = {
    {"movement_model", 0},  {"soft_model", 0},       {"ring_even", 0},        {"top_decay", 0},
    {"tuning_model", 0},    {"size", 1},             {"hardness", 0.5},       {"velocity_brightness", 0.6},
    {"velocity_curve", 0},  {"dynamic_range", 34},   {"unison", 0.9},         {"sustain", 1},
    {"top_dampers", 0},     {"between_keys", 0},     {"prompt_ratio", 5},     {"aftersound", -18},
    {"damper", 1},          {"stretch", 1},          {"phantom", 0.2},        {"body", 0.45},
    {"knock", 0.4},         {"resonance", 0.35},     {"width", 0.6},          {"strike_position", 0.12},
    {"gain", 0},            {"hammer_noise", 0},     {"attack", 0},           {"transient", 0},
    {"irregularity", 0},    {"soundboard", 0},       {"string_ring", 0},      {"treble_taper", 0},
    {"hf_sustain", 1},      {"tone", 0.5},           {"phase_scatter", 0},    {"bass_taper", 0},
    {"onset", 0},           {"reverb_amount", 0},    {"hammer_model", 0},     {"body_ring", 0.3},
    {"body_low", 1},        {"even_keys", 0},        {"hf_register", 0},      {"residual", 0},
    {"unison_register", 0}, {"stereo_spread", 0},    {"decay_register", 0},   {"resonance_wash", 0},
    {"resonance_model", 0}, {"regulation", 0},       {"regulation_model", 0}, {"purity_model", 0},
    {"key_phases", 0},      {"impact", 0},           {"measured_strike", 0},  {"build_model", 0},
    {"treble_motion", 0},   {"polarization", 0.69},  {"rattle", 0},           {"hf_ceiling", 0},
    {"presence", 0},        {"tone_match", 0},       {"damper_drop", 0},      {"stereo_low", 0.35},
    {"beat_model", 0},      {"ring_model", 0},       {"hardness_model", 0},
};

// The one value moves several knobs once the record is resolved: 0.25 gives b = -0.5, which lowers
// hardness by 0.125 and aftersound by 2, within their rows' limits.
constexpr Setting kWarmConcert[] = {{"tone", 0.25}};

// Here b = 0.6, so transient and string_ring each rise by 0.18 and aftersound by 2.4, again within
// the limits.
constexpr Setting kBellConcert[] = {{"tone", 0.8}};

constexpr Setting kUpright[] = {
    {"size", 0.2}, {"sustain", 0.3}, {"body", 0.6}, {"unison", 2.3}, {"width", 0.4}};

// The order here is the listing order. Names must be unique, because the lookup returns at the
// first match.
constexpr PresetTable kPresets[] = {
    {{"default", "Concert grand, balanced voicing"}, {}},
    {{"forward_grand",
      "The default before the song-level tone match: rule-based voicing with a +5 dB presence lift "
      "(more forward upper mids, heavier bass)"},
     kForwardGrand},
    {{"warm_grand", "Concert grand with softer, darker hammers"}, kWarmGrand},
    {{"bright_grand", "Concert grand with hard, bright hammers"}, kBrightGrand},
    {{"satin", "Smooth, warm, slightly electric-piano-like voicing (realism features off)"}, kSatin},
    {{"warm_concert", "Concert grand leaning warm and mellow (realism features on)"}, kWarmConcert},
    {{"bell_concert", "Concert grand leaning bright, with bell-like ring and a crisper strike"},
     kBellConcert},
    {{"upright", "Upright piano: shorter strings, boxier body, shorter sustain"}, kUpright},
};

// A separate array is needed because builtin_presets returns a span, which must cover adjacent
// BuiltinPreset items, and in kPresets the settings lie between them. Its size follows kPresets,
// so a new preset is listed without further change.
constexpr auto kListing = [] {
  std::array<BuiltinPreset, std::size(kPresets)> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = kPresets[i].info;
  return out;
}();

// The default piano's dampers weaken toward the top: 0.9 at C1 down to 0.3 at C8.
constexpr Bars kDefaultDamperCurve{-0.1, -0.2, -0.25, -0.3, -0.35, -0.4, -0.45, -0.7};

// A refusal here is a defect of the tables above, never of the caller's input.
[[noreturn]] void table_defect(const char* what) {
  // This does not depend on assertions being enabled, so a bad table stops every kind of build.
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

// The match is exact: no aliases, no trimming and no change of case.
std::expected<Params, std::string> preset(std::string_view name) {
  for (const auto& entry : kPresets) {
    if (entry.info.name != name) continue;
    Params p;
    for (const auto& s : entry.settings)
      if (!p.set(s.name, s.value)) table_defect("preset values must be valid");
    // A Setting holds a single number, so the curve cannot sit in the table and is tied to the
    // name "default" here. It is also the only difference between this preset and a plain
    // Params{}, since the default's settings are empty.
    if (name == "default" && !p.set_curve("damper", kDefaultDamperCurve))
      table_defect("the default's curves must be valid");
    return p;
  }
  return std::unexpected("unknown preset '" + std::string(name) + "' (see `sorvane-cli presets`)");
}

// The span refers to static storage, so callers may keep it.
std::span<const BuiltinPreset> builtin_presets() { return kListing; }

}  // namespace tessaline_core::params
