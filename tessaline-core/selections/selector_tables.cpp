/*
 * Holds the constant data behind the three selectors: the knobs each one governs, a sparse array
 * of overrides per choice, and the rows that tie those overrides to a reverb type and a level. The
 * parts are linked by spans, so each array is declared before the row that views it.
 * Selector::values() lays a row over the defaults at run time, and only then are knob and reverb
 * names checked; a misspelt one still compiles. No knob belongs to two lists, so applying a choice
 * from one leaves the knobs of the other two alone.
 */
#include "tessaline-core/selections/selector.hpp"

// The built-in selection tables. Values not listed are the catalogue defaults of the list's knobs.

namespace tessaline_core::selections {

namespace {

// "Piano"
constexpr std::string_view kPianoPanels[] = {"Build", "Character"};
// The level knob has to be listed, since values() writes it through the same lookup as the others.
// Each name may appear only once: the lookup changes the first copy, and apply() would then set
// the second copy's default over it.
constexpr std::string_view kPianoKnobs[] = {
    "piano_level", "size",      "strike_position", "hammer_weight", "build_model",   "seed",
    "character",   "variation", "variation_seed",  "seed_knobs",    "template",      "seed_spread",
    "seed_range",  "attractor", "seed_depth",      "seed_texture",  "key_variation",
};
constexpr Setting kPiano1[] = {{"size", 1.5}, {"hammer_weight", 1.3}};
constexpr Setting kPiano2[] = {{"size", 0.7}, {"hammer_weight", 0.9}};
constexpr Setting kPiano3[] = {{"size", 0.55}, {"hammer_weight", 1.15}};
constexpr Setting kPiano4[] = {{"size", 0.45}, {"strike_position", 0.135}, {"hammer_weight", 0.85}};
// Empty pairs mean every knob but the level at its default, and an empty reverb means no type is
// looked up. Row order matters: current() returns the first match and ignores the level, so a
// later row that differs from an earlier one only in level would never be reported.
constexpr Choice kPianoChoices[] = {
    {"Grand", "the piano as measured: a 2 m grand, no character added", {}, {}, 0},
    {"Concert Grand",
     "the longest strings and heavier hammers: a cleaner, fuller bass, a longer ring, a rounder strike",
     kPiano1,
     {},
     -0.7},
    {"Baby Grand", "a short grand: a little quicker, a lighter bottom", kPiano2, {}, 0.7},
    {"Upright", "a full-size upright", kPiano3, {}, 0.9},
    {"Small Upright", "a short upright: thin bass, short ring, light hammers", kPiano4, {}, 1.4},
};

// "Style"
constexpr std::string_view kStylePanels[] = {"Hammer", "Strike", "Strings", "Sustain", "Body & ring"};
// A knob added here is reset by every style that does not list it, and current() starts comparing
// it, so changing it by hand then makes the style read as custom.
constexpr std::string_view kStyleKnobs[] = {
    "style_level",
    "tone",
    "hardness",
    "hammer_model",
    "tone_match",
    "between_keys",
    "attack",
    "onset",
    "transient",
    "strike",
    "strike_level",
    "unison_strike",
    "even_keys",
    "even_tone",
    "impact",
    "knock",
    "hammer_noise",
    "residual",
    "ping",
    "measured_strike",
    "age",
    "stretch",
    "unison",
    "beating",
    "treble_motion",
    "purity",
    "unison_register",
    "polarization",
    "rattle",
    "phantom",
    "purity_model",
    "key_phases",
    "sustain",
    "hf_ceiling",
    "hf_sustain",
    "hf_register",
    "prompt_ratio",
    "prompt_model",
    "aftersound",
    "bell",
    "treble_fall",
    "resonance_mix",
    "body",
    "body_low",
    "body_ring",
    "soundboard",
    "phase_scatter",
    "resonance",
    "resonance_tone",
    "resonance_model",
    "irregularity",
    "resonance_wash",
    "bass_taper",
    "treble_taper",
    "decay_register",
    "string_ring",
};
// Pairs may stand in any order, because values() returns them in the order of the knob list.
constexpr Setting kStyle1[] = {
    {"tone", 0.45}, {"impact", 0.3}, {"knock", 0.2975}, {"sustain", 0.4725}, {"resonance", 0.75}};
constexpr Setting kStyle2[] = {{"hardness", 0.38}, {"tone", 0.47}, {"impact", 0.3}, {"knock", 0.2975}, {"ping", 0.7}};
constexpr Setting kStyle3[] = {{"tone", 0.57}, {"ping", 0.9}, {"impact", 0.6}};
constexpr Setting kStyle4[] = {{"tone", 0.55},   {"ping", 0.8},     {"purity", 0.85},       {"impact", 0.7},
                               {"unison", 1.15}, {"beating", 0.36}, {"resonance_mix", 0.8}, {"phantom", 0.1}};
constexpr Setting kStyle5[] = {{"hardness", 0.58}, {"attack", 0.95}, {"strike", 1.56},
                               {"impact", 1},      {"knock", 0.49},  {"hammer_noise", 0.6},
                               {"ping", 0.8},      {"bell", 0.4},    {"phantom", 0.3}};
constexpr Setting kStyle6[] = {{"hardness", 0.45},    {"tone", 0.48}, {"impact", 0.4}, {"knock", 0.4375},
                               {"hammer_noise", 0.6}, {"ping", 0.6},  {"bell", 0.7},   {"resonance", 0.75}};
// Each number must be one that Params::set accepts for its knob, because apply() ends the program
// on a refusal.
constexpr Setting kStyle7[] = {{"hardness", 0.38},  {"tone", 0.43},      {"attack", 0.6},        {"impact", 0.2},
                               {"ping", 0.7},       {"sustain", 0.5265}, {"aftersound", -18.99}, {"resonance_mix", 1.4},
                               {"resonance", 0.85}, {"body_ring", 1.6}};
constexpr Setting kStyle8[] = {{"tone", 0.57},  {"bell", 1.2},       {"sustain", 0.5445}, {"purity", 0.9},
                               {"impact", 0.3}, {"hf_sustain", 1.4}, {"beating", 0.7}};
// The zeros for impact and ping are real settings; without those pairs the two knobs would take
// their catalogue defaults.
constexpr Setting kStyle9[] = {{"tone", 0.25},        {"hardness", 0.1},  {"attack", 0.4}, {"transient", 0.3},
                               {"strike", 0.48},      {"impact", 0},      {"ping", 0},     {"knock", 0.6125},
                               {"hammer_noise", 0.9}, {"sustain", 0.4095}};
constexpr Setting kStyle10[] = {{"tone", 0.57},  {"hardness", 0.14}, {"hammer_model", 0.71}, {"attack", 0},
                                {"onset", 0.29}, {"transient", 1},   {"impact", 2.57},       {"knock", 1},
                                {"age", 1},      {"rattle", 0.86},   {"bell", 0.57}};
constexpr Setting kStyle11[] = {{"tone", 0.55}, {"hardness", 0.58}, {"unison", 5},   {"beating", 1},
                                {"age", 0.6},   {"purity", 0.3},    {"rattle", 0.2}, {"bell", 0.3}};
// The last column is a fixed number, not worked out from the pairs, so editing a row's pairs can
// change its loudness while the level stays as it was.
constexpr Choice kStyleChoices[] = {
    {"Natural", "as voiced by ear: the default", {}, {}, 0},
    {"Classical",
     "the piano as measured, plainly: a quieter strike, a longer ring, more of the strings ringing along",
     kStyle1,
     {},
     -0.2},
    {"Warm", "softer felt, a gentler strike: less of the upper middle, the top kept", kStyle2, {}, 0.1},
    {"Bright", "a brighter voicing: more ping and sparkle at the top, the middle kept", kStyle3, {}, -0.5},
    {"Pop", "clear, even and clean, a little dry", kStyle4, {}, -0.1},
    {"Rock", "a strike that cuts through: firmer felt, more knock and impact, the bass kept full", kStyle5, {}, -0.2},
    {"Jazz",
     "round and close, between Warm and Natural: softer felt, a present knock, more ring between the strings",
     kStyle6,
     {},
     0.2},
    {"Cinematic", "dark, soft and lingering, the body ringing on", kStyle7, {}, -1.9},
    {"New Age", "clear and bell-like, long and pure", kStyle8, {}, -1.9},
    {"Felt", "a felt strip under the hammers: muffled, close, the action heard", kStyle9, {}, 0.9},
    {"Worn", "an old instrument: packed felt, keys out of tune, rattling, a hard knock", kStyle10, {}, -1.2},
    {"Honky-tonk", "unisons far apart, firm hammers, an old instrument", kStyle11, {}, -0.3},
};

// "Space"
constexpr std::string_view kSpacePanels[] = {"Mics", "Reverb & output"};
// All six reverb knobs must be present, because a reverb type writes all six and a missing one
// ends the program. Listing reverb_amount also switches on the reverb-off rule in current().
constexpr std::string_view kSpaceKnobs[] = {
    "space_level",   "mic_inside",      "mic_player",        "mic_side",
    "mic_ambient",   "mic_width",       "stereo_low",        "presence",
    "stereo_spread", "width",           "reverb_amount",     "reverb_decay",
    "reverb_size",   "reverb_predelay", "reverb_brightness", "reverb_character",
};
constexpr Setting kSpace1[] = {{"mic_inside", 0.6}, {"mic_side", 0.7}};
constexpr Setting kSpace2[] = {
    {"mic_player", 1}, {"mic_side", 0}, {"mic_width", 1.7}, {"stereo_low", 0.72}, {"presence", 6.9}};
constexpr Setting kSpace3[] = {{"mic_side", 0.8}, {"mic_ambient", 0.3}};
constexpr Setting kSpace4[] = {{"mic_inside", 1}, {"mic_side", 0.5}, {"mic_ambient", 0.3}, {"presence", 9}};
constexpr Setting kSpace5[] = {{"mic_inside", 0.4}, {"mic_side", 0.8}};
constexpr Setting kSpace6[] = {{"mic_inside", 0.25}, {"mic_side", 0.85}};
// Chamber Hall takes six values from its reverb type, mic_ambient 0.2 from here and space_level 0
// from its row; the other 8 of the 16 knobs stay at their defaults.
constexpr Setting kSpace7[] = {{"mic_ambient", 0.2}};
constexpr Setting kSpace8[] = {{"mic_side", 0.85}, {"mic_ambient", 0.35}};
constexpr Setting kSpace9[] = {{"mic_side", 0.85}, {"mic_ambient", 0.4}, {"mic_width", 1.3}};
constexpr Setting kSpace10[] = {{"mic_side", 0.7}, {"mic_ambient", 0.6}};
// The reverb_amount of 0.5 replaces the one from the Cavern reverb type, since a choice's own
// pairs are written after the type's values; the type's other five values stand.
constexpr Setting kSpace11[] = {{"mic_side", 0.5}, {"mic_ambient", 0.9}, {"mic_width", 1.5}, {"reverb_amount", 0.5}};
// The reverb name must equal one in dsp::reverb_types() exactly, case and spaces included, whereas
// find() compares choice names loosely. The two names need not agree: Pop Plate uses Plate. Dry
// names no type, so going there from Cathedral returns the six reverb knobs to their defaults.
constexpr Choice kSpaceChoices[] = {
    {"Dry", "the side microphones alone, no room: the piano as it is measured", {}, {}, 0},
    {"Close", "microphones over the strings too: bright, wide, right in front", kSpace1, "Ambience", 0.1},
    {"Player Perspective", "heard from where the player sits, in a small room: forward and wide", kSpace2, "Small Room",
     -3.3},
    {"Living Room", "a home piano, heard from a few steps away", kSpace3, "Living Room", -0.1},
    {"Studio",
     "a treated recording room, microphones over the strings and at the side, and a few steps back: where the player "
     "starts",
     kSpace4, "Studio", -0.2},
    {"Pop Plate", "close microphones and a bright plate", kSpace5, "Plate", 0},
    {"Jazz Club", "low ceiling, close and dark", kSpace6, "Jazz Club", -0.7},
    {"Chamber Hall", "a mid-size hall for solo piano", kSpace7, "Chamber Hall", 0},
    {"Concert Hall", "the classic concert sound, from the stalls", kSpace8, "Concert Hall", -0.9},
    {"Scoring Stage", "wide and detailed: the film-score room", kSpace9, "Scoring Stage", -1.7},
    {"Cathedral", "huge and very long, heard from far back", kSpace10, "Cathedral", -1.1},
    {"Cavern", "vaster than a cathedral: the piano far off in a long dark tail", kSpace11, "Cavern", -4.5},
};
// The fields are positional, and name, letter and level share one type, so swapping them would
// still compile. Being constexpr, these objects are ready before any dynamic initialisation runs.
constexpr Selector kPiano{"Piano", "i", kPianoPanels, "piano_level", kPianoKnobs, kPianoChoices};
constexpr Selector kStyle{"Style", "y", kStylePanels, "style_level", kStyleKnobs, kStyleChoices};
constexpr Selector kSpace{"Space", "a", kSpacePanels, "space_level", kSpaceKnobs, kSpaceChoices};

}  // namespace

// Each accessor returns the one constant object, which lasts for the whole run, so callers may
// keep the reference or a pointer to one of its choices.
const Selector& piano() { return kPiano; }
const Selector& style() { return kStyle; }
const Selector& space() { return kSpace; }

}  // namespace tessaline_core::selections
