/*
 * Holds the tuning constants of the wind instruments and hands them out as one read-only row per
 * instrument. build() turns the per-property columns into Inst rows during compilation, adding the
 * few values that follow from the instrument number, and insts() and inst() give out the result.
 * Position is the only link between a value and its instrument, so the columns, the name rows and
 * the constants in instrument_ids.hpp have to keep the same order. The table is a compile-time
 * constant, so it needs no setup call and can be read at any point of start-up.
 */
#include "tessaline-core/stream/winds/instrument_table.hpp"

#include <cstdio>
#include <cstdlib>

#include "tessaline-core/stream/winds/instrument_ids.hpp"

namespace tessaline_core::stream::winds {
namespace {

// The table is kept by column, as it is tuned: one line per property, 30 values in instrument order.
using Column = std::array<float, kInstCount>;

// The columns that are not floats, kept together as one row per instrument. The views point at
// string literals, which live as long as the program; low and high are inclusive MIDI keys.
struct Names {
  std::string_view label, spectrum, fallback;
  std::uint8_t low, high;
};

// The fallback is tried once and not chained: a contrabassoon without its own record takes the
// bassoon's, and if that is absent too, spectrum_for goes straight to the first record present,
// not to the bassoon's own fallback. kSpectrumNames lists no flugelhorn, cornet or euphonium, so
// with those records these three play the trumpet's or trombone's spectrum and get their character
// from the columns below. Both accordions share one record and differ in their reeds.
constexpr std::array<Names, kInstCount> names = {{
    {"Trumpet", "trumpet", "trumpet", 52, 87},  // 0
    {"Trombone", "trombone", "trumpet", 40, 77},  // 1
    {"Tenor Sax", "tenor_sax", "alto_sax", 44, 75},  // 2
    {"Alto Sax", "alto_sax", "alto_sax", 49, 81},  // 3
    {"Baritone Sax", "bari_sax", "alto_sax", 36, 69},  // 4
    {"Soprano Sax", "soprano_sax", "alto_sax", 56, 88},  // 5
    {"French Horn", "horn", "trombone", 34, 77},  // 6
    {"Tuba", "tuba", "trombone", 26, 65},  // 7
    {"Bass Trombone", "bass_trombone", "trombone", 34, 67},  // 8
    {"Flute", "flute", "flute", 60, 96},  // 9
    {"Piccolo", "piccolo", "flute", 74, 108},  // 10
    {"Alto Flute", "alto_flute", "flute", 55, 91},  // 11
    {"Bass Flute", "bass_flute", "flute", 48, 84},  // 12
    {"Clarinet", "clarinet", "alto_sax", 50, 91},  // 13
    {"Bass Clarinet", "bass_clarinet", "clarinet", 34, 77},  // 14
    {"Eb Clarinet", "eb_clarinet", "clarinet", 55, 93},  // 15
    {"Oboe", "oboe", "alto_sax", 58, 91},  // 16
    {"English Horn", "english_horn", "oboe", 52, 84},  // 17
    {"Bassoon", "bassoon", "trombone", 34, 75},  // 18
    {"Contrabassoon", "contrabassoon", "bassoon", 22, 53},  // 19
    {"Flugelhorn", "flugelhorn", "trumpet", 52, 84},  // 20
    {"Cornet", "cornet", "trumpet", 52, 86},  // 21
    {"Euphonium", "euphonium", "trombone", 34, 72},  // 22
    {"Trumpet (Harmon Mute)", "trumpet_harmon", "trumpet", 52, 84},  // 23
    {"Trumpet (Straight Mute)", "trumpet_straight", "trumpet", 52, 84},  // 24
    {"Accordion", "accordion", "accordion", 41, 93},  // 25
    {"Musette Accordion", "accordion", "accordion", 41, 93},  // 26
    {"Harmonica", "harmonica", "harmonica", 55, 96},  // 27
    {"Bagpipes", "bagpipe", "bagpipe", 66, 82},  // 28
    {"Bagpipe Drones", "bagpipe_drone", "bass_clarinet", 40, 64},  // 29
}};

// A column with too few values still compiles, and its tail is filled with zeros; only one with
// too many is rejected. Adding an instrument therefore means touching every column at the same
// position. The boosts are in dB while the fast tables hold base-2 logarithms, where about 6.02 dB
// make 1: the flugelhorn's 6.5 dB is a factor of 2.11, or 1.08 in those units.
constexpr Column h1_db = {1.8f, 2.2f, 1.8f, 0.0f, 4.0f, 0.0f, 4.5f, 4.5f, 3.2f, 0.0f, 0.0f, 2.0f, 2.5f, 0.0f, 2.5f, 0.0f, 0.0f, 2.0f, 3.0f, 4.0f, 6.5f, 3.5f, 5.5f, 2.0f, 0.0f, 0.0f, 0.0f, 2.5f, 0.0f, 0.0f};
constexpr Column h2_db = {0.0f, 0.0f, 2.5f, 2.8f, 2.0f, 2.5f, 1.5f, 2.0f, 0.0f, 2.8f, 3.4f, 4.2f, 4.5f, 0.0f, 0.0f, 0.0f, 1.5f, 0.0f, 1.5f, 0.0f, 4.5f, 2.2f, 2.8f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
constexpr Column h3_db = {0.0f, 0.0f, 2.8f, 3.2f, 0.0f, 3.0f, 2.8f, 0.0f, 0.0f, 3.4f, 3.8f, 3.8f, 3.5f, 1.5f, 0.0f, 0.0f, 2.0f, 2.5f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
// Counted from the strongest harmonic, hence negative: the tuba's -12 dB keeps the fundamental at
// no less than about a quarter of that harmonic's amplitude. Zero means no floor, not a floor
// level with the strongest harmonic.
constexpr Column fund_floor_db = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -11.0f, -12.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -8.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -6.5f, 0.0f, 0.0f};
// Corner frequency and slope belong together: both are zero in the rows without a roll-off and
// both are set in the others, so change them as a pair.
constexpr Column rolloff_hz = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1900.0f, 950.0f, 0.0f, 0.0f, 8000.0f, 3200.0f, 2400.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1100.0f, 2100.0f, 1050.0f, 0.0f, 0.0f, 5500.0f, 5500.0f, 0.0f, 0.0f, 0.0f};
constexpr Column rolloff_db_oct = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 8.5f, 6.0f, 0.0f, 0.0f, 5.0f, 6.0f, 7.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 12.0f, 7.5f, 10.0f, 0.0f, 0.0f, 4.0f, 4.0f, 0.0f, 0.0f, 0.0f};
// Centre and height are both zero for the piccolo and the two bagpipe rows, which have no formant.
// Their width stays at 0.7 all the same, so the width column holds no zero.
constexpr Column formant_hz = {1350.0f, 520.0f, 820.0f, 1150.0f, 520.0f, 1550.0f, 560.0f, 320.0f, 380.0f, 1800.0f, 0.0f, 760.0f, 480.0f, 1050.0f, 620.0f, 1500.0f, 1350.0f, 920.0f, 480.0f, 280.0f, 480.0f, 680.0f, 420.0f, 2100.0f, 2400.0f, 750.0f, 750.0f, 1200.0f, 0.0f, 0.0f};
constexpr Column formant_db = {1.5f, 1.8f, 2.5f, 2.6f, 2.5f, 2.0f, 2.5f, 2.0f, 2.0f, 2.0f, 0.0f, 2.8f, 3.2f, 1.8f, 2.0f, 1.5f, 2.0f, 2.8f, 2.5f, 2.5f, 3.8f, 2.0f, 3.0f, 2.5f, 2.0f, 1.5f, 1.5f, 2.0f, 0.0f, 0.0f};
constexpr Column formant_oct = {0.8f, 0.75f, 0.7f, 0.7f, 0.7f, 0.75f, 0.7f, 0.7f, 0.75f, 0.8f, 0.7f, 0.75f, 0.7f, 0.75f, 0.7f, 0.8f, 0.6f, 0.6f, 0.65f, 0.7f, 0.75f, 0.8f, 0.7f, 0.55f, 0.6f, 0.7f, 0.7f, 0.7f, 0.7f, 0.7f};
// Non-zero for exactly the instruments that flute_family() accepts, 9 to 12.
constexpr Column chiff_db = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 7.0f, 5.5f, 6.5f, 6.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
// Seconds at the loudest playing, with the soft counterpart in the next column. A soft start is
// slower in each row except the two bagpipe ones, where both values agree because their pressure
// is fixed.
constexpr Column attack_loud_s = {0.058f, 0.064f, 0.036f, 0.035f, 0.044f, 0.035f, 0.058f, 0.072f, 0.068f, 0.036f, 0.03f, 0.042f, 0.048f, 0.048f, 0.085f, 0.068f, 0.028f, 0.034f, 0.038f, 0.048f, 0.045f, 0.048f, 0.056f, 0.03f, 0.03f, 0.022f, 0.022f, 0.028f, 0.03f, 0.12f};
constexpr Column attack_soft_s = {0.12f, 0.118f, 0.085f, 0.085f, 0.1f, 0.082f, 0.12f, 0.14f, 0.125f, 0.078f, 0.068f, 0.088f, 0.098f, 0.13f, 0.115f, 0.135f, 0.058f, 0.068f, 0.078f, 0.095f, 0.095f, 0.098f, 0.11f, 0.068f, 0.068f, 0.05f, 0.05f, 0.058f, 0.03f, 0.12f};
constexpr Column release_s = {0.072f, 0.105f, 0.088f, 0.085f, 0.1f, 0.085f, 0.088f, 0.085f, 0.115f, 0.058f, 0.045f, 0.064f, 0.072f, 0.036f, 0.046f, 0.032f, 0.056f, 0.066f, 0.055f, 0.068f, 0.098f, 0.082f, 0.095f, 0.072f, 0.07f, 0.048f, 0.048f, 0.055f, 0.03f, 0.25f};
// Cents below pitch, so a positive value starts flat: the trumpet's 40 turns a 440 Hz note into
// about 430 Hz at the tongue. The bagpipe rows are negative and start sharp, and the accordions
// have no mean offset, only a spread of 2 cents.
constexpr Column onset_mean = {40.0f, 46.0f, 16.0f, 16.0f, 16.0f, 16.0f, 14.0f, 32.0f, 46.0f, 7.0f, 6.0f, 7.0f, 7.0f, 10.0f, 10.0f, 10.0f, 18.0f, 18.0f, 12.0f, 12.0f, 18.0f, 26.0f, 22.0f, 35.0f, 35.0f, 0.0f, 0.0f, 8.0f, -20.0f, -35.0f};
constexpr Column onset_spread = {24.0f, 24.0f, 18.0f, 18.0f, 18.0f, 18.0f, 18.0f, 22.0f, 24.0f, 10.0f, 9.0f, 10.0f, 10.0f, 10.0f, 10.0f, 10.0f, 14.0f, 14.0f, 14.0f, 14.0f, 16.0f, 20.0f, 18.0f, 25.0f, 25.0f, 2.0f, 2.0f, 6.0f, 8.0f, 6.0f};
// The sign picks the kind of start. The clarinets, accordions and bagpipes are negative and get a
// cut, the double reeds have 0 and so neither, and the rest get a breath burst.
constexpr Column attack_db = {27.0f, 24.0f, 6.0f, 13.0f, 13.0f, 13.0f, 20.0f, 22.0f, 24.0f, 3.0f, 3.0f, 3.0f, 3.0f, -5.0f, -12.0f, -12.0f, 0.0f, 0.0f, 0.0f, 0.0f, 15.0f, 19.0f, 18.0f, 15.0f, 15.0f, -6.0f, -6.0f, 4.0f, -6.0f, -6.0f};
// Negative in the brass rows and 0.8 in all the others, so the sign goes with the instrument
// family and should be chosen first for a new row.
constexpr Column attack_vel = {-0.55f, -0.55f, 0.8f, 0.8f, 0.8f, 0.8f, -0.5f, -0.55f, -0.55f, 0.8f, 0.8f, 0.8f, 0.8f, 0.8f, 0.8f, 0.8f, 0.8f, 0.8f, 0.8f, 0.8f, -0.45f, -0.5f, -0.5f, -0.55f, -0.55f, 0.8f, 0.8f, 0.8f, 0.8f, 0.8f};
// Set for the three clarinets alone; zero means there is no fixed centre, not a centre at 0 Hz.
constexpr Column noise_hz = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 3000.0f, 3000.0f, 3000.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
constexpr Column smooth_s = {0.03f, 0.03f, 0.04f, 0.04f, 0.04f, 0.04f, 0.03f, 0.035f, 0.03f, 0.028f, 0.026f, 0.028f, 0.03f, 0.02f, 0.02f, 0.02f, 0.02f, 0.02f, 0.02f, 0.02f, 0.028f, 0.025f, 0.03f, 0.025f, 0.025f, 0.02f, 0.02f, 0.028f, 0.05f, 0.12f};
// Clarinets, accordions and bagpipes have no vibrato: both this pitch depth and vib_amp are zero
// there. Their rate and delay still hold ordinary values, so whether an instrument has vibrato
// shows in the two depths and not in vib_hz.
constexpr Column vib_cents = {5.5f, 4.5f, 7.4f, 7.2f, 6.5f, 5.8f, 3.2f, 2.5f, 3.4f, 9.5f, 9.0f, 9.8f, 9.0f, 0.0f, 0.0f, 0.0f, 10.71f, 5.2f, 4.5f, 2.8f, 6.2f, 5.5f, 5.2f, 3.8f, 4.2f, 0.0f, 0.0f, 4.5f, 0.0f, 0.0f};
constexpr Column vib_hz = {4.79f, 4.9f, 4.74f, 4.74f, 4.6f, 5.15f, 4.08f, 3.52f, 3.86f, 4.88f, 4.92f, 4.88f, 4.69f, 4.9f, 4.9f, 4.9f, 4.79f, 4.6f, 4.1f, 3.88f, 4.75f, 4.79f, 4.4f, 4.79f, 4.79f, 4.9f, 4.9f, 5.5f, 4.9f, 4.9f};
constexpr Column vib_amp = {0.28f, 0.3f, 0.65f, 0.65f, 0.6f, 0.52f, 0.28f, 0.48f, 0.36f, 1.15f, 1.05f, 1.1f, 1.05f, 0.0f, 0.0f, 0.0f, 0.62f, 0.38f, 0.42f, 0.35f, 0.48f, 0.34f, 0.45f, 0.32f, 0.28f, 0.0f, 0.0f, 2.6f, 0.0f, 0.0f};
constexpr Column vib_phase_deg = {-57.0f, 0.0f, 166.0f, 166.0f, 166.0f, 165.0f, -34.0f, 66.0f, 87.0f, -14.0f, -14.0f, -16.0f, -18.0f, 0.0f, 0.0f, 0.0f, -8.0f, 19.0f, -48.0f, 10.0f, -45.0f, -52.0f, -30.0f, -57.0f, -57.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
constexpr Column vib_delay_s = {0.15f, 0.4f, 0.12f, 0.12f, 0.12f, 0.12f, 0.25f, 0.4f, 0.4f, 0.34f, 0.34f, 0.34f, 0.34f, 0.4f, 0.4f, 0.4f, 0.26f, 0.26f, 0.26f, 0.4f, 0.18f, 0.16f, 0.22f, 0.16f, 0.15f, 0.4f, 0.4f, 0.25f, 0.4f, 0.4f};
constexpr Column wander_cents = {1.0f, 0.8f, 1.2f, 1.2f, 1.0f, 1.2f, 0.8f, 0.8f, 0.8f, 1.05f, 1.05f, 1.05f, 1.05f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.85f, 1.0f, 1.0f, 0.3f, 0.3f, 1.0f, 1.2f, 0.8f};
constexpr Column flutter_cents = {0.3f, 0.48f, 0.16f, 0.16f, 0.2f, 0.15f, 0.28f, 0.38f, 0.48f, 0.2f, 0.2f, 0.2f, 0.2f, 0.15f, 0.2f, 0.15f, 0.2f, 0.2f, 0.25f, 0.3f, 0.25f, 0.28f, 0.32f, 0.3f, 0.3f, 0.08f, 0.08f, 0.2f, 0.3f, 0.2f};
constexpr Column colour_wander = {0.55f, 0.8f, 0.5f, 0.5f, 0.55f, 0.42f, 0.55f, 0.6f, 0.8f, 0.42f, 0.38f, 0.45f, 0.48f, 0.45f, 0.45f, 0.45f, 0.42f, 0.45f, 0.55f, 0.55f, 0.58f, 0.55f, 0.6f, 0.48f, 0.45f, 0.35f, 0.35f, 0.55f, 0.35f, 0.3f};
// Do not count on an order between the soft and loud noise values: loud is the smaller one in most
// rows, but the larger one for the soprano sax, the clarinets and the bassoons, and both are equal
// for the bagpipes.
constexpr Column noise_soft_db = {37.0f, 35.0f, 33.0f, 38.0f, 37.0f, 43.0f, 41.0f, 35.0f, 34.0f, 39.0f, 41.0f, 36.0f, 35.0f, 37.0f, 32.0f, 36.0f, 43.0f, 43.0f, 49.0f, 42.0f, 40.0f, 38.0f, 36.0f, 29.0f, 30.0f, 40.0f, 40.0f, 33.0f, 35.0f, 38.0f};
constexpr Column noise_loud_db = {35.0f, 26.5f, 31.0f, 36.0f, 34.0f, 45.0f, 36.0f, 29.0f, 26.0f, 36.0f, 38.0f, 33.0f, 32.0f, 40.0f, 37.0f, 40.5f, 40.0f, 40.0f, 53.0f, 46.0f, 37.0f, 36.0f, 32.0f, 27.0f, 28.0f, 36.0f, 36.0f, 30.0f, 35.0f, 38.0f};
// The bagpipe rows span only 6 dB, about a factor of 2 in amplitude, against 22 to 36 dB
// elsewhere; 36 dB is a factor of about 63.
constexpr Column range_db = {34.0f, 36.0f, 30.0f, 30.0f, 30.0f, 30.0f, 32.0f, 30.0f, 36.0f, 26.0f, 26.0f, 24.0f, 22.0f, 34.0f, 32.0f, 32.0f, 28.0f, 24.0f, 30.0f, 28.0f, 30.0f, 33.0f, 32.0f, 30.0f, 30.0f, 28.0f, 28.0f, 26.0f, 6.0f, 6.0f};
constexpr Column seat = {0.3f, -0.3f, 0.0f, 0.15f, -0.2f, 0.3f, -0.45f, -0.55f, -0.4f, 0.35f, 0.4f, 0.3f, 0.25f, -0.15f, -0.3f, -0.1f, 0.1f, 0.05f, -0.25f, -0.35f, 0.25f, 0.2f, -0.4f, 0.3f, 0.3f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
constexpr Column tilt_db = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.6f};
constexpr Column glide_s = {0.015f, 0.04f, 0.009f, 0.009f, 0.009f, 0.009f, 0.025f, 0.025f, 0.04f, 0.009f, 0.009f, 0.009f, 0.009f, 0.009f, 0.009f, 0.009f, 0.009f, 0.009f, 0.009f, 0.009f, 0.018f, 0.015f, 0.022f, 0.015f, 0.015f, 0.009f, 0.009f, 0.009f, 0.009f, 0.009f};
// Never smaller than spread_loud in the same row; the accordions and bagpipes have the same spread
// at both ends.
constexpr Column spread_soft = {0.8f, 0.8f, 0.6f, 0.6f, 0.6f, 0.6f, 0.8f, 0.8f, 0.8f, 1.0f, 1.0f, 1.0f, 1.0f, 0.6f, 0.6f, 0.6f, 0.6f, 0.6f, 0.6f, 0.6f, 0.85f, 0.8f, 0.85f, 0.8f, 0.8f, 0.3f, 0.3f, 0.5f, 0.4f, 0.3f};
constexpr Column spread_loud = {0.0f, 0.0f, 0.3f, 0.3f, 0.3f, 0.3f, 0.0f, 0.0f, 0.0f, 0.75f, 0.75f, 0.75f, 0.75f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.15f, 0.05f, 0.1f, 0.0f, 0.0f, 0.3f, 0.3f, 0.4f, 0.4f, 0.3f};
// Set on both bagpipe rows, although build() gives drone keys to kBagpipes alone.
constexpr Column drone_level = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.85f, 0.85f};

// Cents around the note. Two reeds 8 cents apart beat about twice a second at 440 Hz. The table
// rows keep views of these arrays, so they must stay at namespace scope and not move into build().
constexpr std::array<float, 2> accordion_reeds = {-4.0f, 4.0f};
// The side reeds each beat about 4 times a second against the centre reed at 440 Hz, twice the
// rate of the plain accordion's pair.
constexpr std::array<float, 3> musette_reeds = {0.0f, -16.0f, 16.0f};
// The repeated 57 counts as a second entry, so the span has three drones: one at key 45 and two an
// octave higher. All lie inside the drone instrument's own range of 40 to 64.
constexpr std::array<std::uint8_t, 3> bagpipe_drones = {45, 57, 57};

// Copies column values at index i into row i. The array starts zeroed, so a field added to Inst
// without a line here compiles and reads as zero for every instrument.
constexpr std::array<Inst, kInstCount> build() {
  std::array<Inst, kInstCount> t{};
  for (std::size_t i = 0; i < kInstCount; ++i) {
    Inst& r = t[i];
    r.label = names[i].label;
    r.spectrum = names[i].spectrum;
    r.fallback = names[i].fallback;
    // The branches are written out as spans because the two reed arrays differ in length and have
    // no common type of their own.
    r.reeds = i == kAccordion ? std::span<const float>(accordion_reeds)
              : i == kMusette ? std::span<const float>(musette_reeds)
                              : std::span<const float>();
    r.drone_keys = i == kBagpipes ? std::span<const std::uint8_t>(bagpipe_drones) : std::span<const std::uint8_t>();
    // Zero is also the trumpet's number, so test drone_keys for emptiness to learn whether there
    // are drones; drone_inst alone cannot tell.
    r.drone_inst = i == kBagpipes ? kBagpipeDrones : 0;
    r.h1_db = h1_db[i];
    r.h2_db = h2_db[i];
    r.h3_db = h3_db[i];
    r.fund_floor_db = fund_floor_db[i];
    r.rolloff_hz = rolloff_hz[i];
    r.rolloff_db_oct = rolloff_db_oct[i];
    r.formant_hz = formant_hz[i];
    r.formant_db = formant_db[i];
    r.formant_oct = formant_oct[i];
    r.chiff_db = chiff_db[i];
    r.attack_loud_s = attack_loud_s[i];
    r.attack_soft_s = attack_soft_s[i];
    r.release_s = release_s[i];
    r.onset_mean = onset_mean[i];
    r.onset_spread = onset_spread[i];
    r.attack_db = attack_db[i];
    r.attack_vel = attack_vel[i];
    r.noise_hz = noise_hz[i];
    r.smooth_s = smooth_s[i];
    r.vib_cents = vib_cents[i];
    r.vib_hz = vib_hz[i];
    r.vib_amp = vib_amp[i];
    r.vib_phase_deg = vib_phase_deg[i];
    r.vib_delay_s = vib_delay_s[i];
    r.wander_cents = wander_cents[i];
    r.flutter_cents = flutter_cents[i];
    r.colour_wander = colour_wander[i];
    r.noise_soft_db = noise_soft_db[i];
    r.noise_loud_db = noise_loud_db[i];
    r.range_db = range_db[i];
    r.seat = seat[i];
    r.tilt_db = tilt_db[i];
    r.glide_s = glide_s[i];
    r.spread_soft = spread_soft[i];
    r.spread_loud = spread_loud[i];
    r.drone_level = drone_level[i];
    r.low = names[i].low;
    r.high = names[i].high;
    // Derived from the number range 13 to 15 and not from a column, so renumbering the clarinets
    // means changing instrument_ids.hpp as well.
    r.closed = clarinet_family(i);
  }
  return t;
}

// Being constexpr, this is built by the compiler, so code that runs before main() also sees
// complete rows.
constexpr std::array<Inst, kInstCount> table = build();

}  // namespace

std::span<const Inst, kInstCount> insts() noexcept { return table; }

const Inst& inst(std::size_t index) noexcept {
  // The index is unsigned, so a negative number converted by a caller arrives as a huge one and is
  // caught here too. Stopping keeps a wrong number from reading past the table: 29 is the last
  // valid row, 30 aborts.
  if (index >= kInstCount) {
    std::fprintf(stderr, "wind instrument %zu out of range\n", index);
    std::abort();
  }
  return table[index];
}

}  // namespace tessaline_core::stream::winds
