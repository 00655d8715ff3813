// The source-filter model the wind spectra were made from before they were measured; it still
// fills the records no recording covers.
//
// Per harmonic h of key k (f0 = 440 x 2^((k - 69) / 12), f = h x f0), layer d (soft, middle,
// loud), the level in dB is
//   - radiation high-pass   -10 log10(1 + (bell_hz / f)^(2 order))     (weak fundamentals)
//   - source roll-off       -(slope_d x u + bend_d x u^2), u = log2(1 + (f / corner_d)^2) / 2
//   + formants              gain x 2^(-(log2(f / centre) / width)^2 / 2)
//   - closed-pipe evens     even_cut x register(k) / (1 + (f / even_hz)^4) on even h
//   + a small fixed irregularity per record (seeded), as any measured set has.
// The row's bytes are then twice (margin_d + strongest level - level), rounded and limited to
// 0..180. A row's corner rises with the layer where the family brightens with loudness (brass
// most, saxophones and double reeds less, free reeds and bagpipes hardly).
#include "model.hpp"

#include "tessaline-core/stream/winds/spectra.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline-core/util/random.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wind_spectra {

namespace {

using tessaline_core::stream::winds::kHarmonics;
using tessaline_core::stream::winds::kLayers;
using tessaline_core::util::round_cast;
using tessaline_core::util::SplitMix64;

struct Formant {
  double hz = 0, db = 0, oct = 0.5;
};

struct Model {
  std::string_view name;
  std::uint8_t low, high;
  double bell_hz;                        // radiation high-pass corner (0: none)
  int bell_order;                        // its order
  std::array<double, kLayers> corner;    // roll-off corner, Hz, per layer
  std::array<double, kLayers> slope;     // dB per octave above the corner, per layer
  std::array<double, kLayers> bend;      // extra dB per octave squared (steepening)
  double key_track;                      // how far the corners follow the pitch (0 fixed, 1 with f0)
  std::array<Formant, 2> formants;
  double even_cut;                       // closed pipe: even harmonics' cut in the low register, dB
  double even_hz;                        // above this the evens come back
  std::uint8_t register_key;             // the register break; evens are cut fully below it
  std::array<double, kLayers> margin;    // dB between the strongest harmonic and the reference
  double jitter_db;
};

constexpr double kRefKey = 69.0;

// Brass: a bell that passes the fundamental weakly, a lip source whose roll-off flattens and whose
// corner rises as the player blows harder (the brassy brightening at forte).
// Saxophones: conical single reed, rich, one body resonance. Flutes: strong fundamental, steep
// roll-off, little change. Clarinets: closed pipe, weak evens in the low register. Double reeds:
// a rich reed source through two fixed formants. Free reeds: nearly flat, rich, hardly changing.
// Bagpipes: loud, bright and nearly fixed in level; the drones are cylindrical (weak evens).
// clang-format off
const std::array<Model, tessaline_core::stream::winds::kSpectrumCount> kModels = {{
  //name            low high bell  ord corner(s,m,l)         slope(s,m,l)        bend(s,m,l)        track formants                               evens             margin          jit
  {"trumpet",        52, 87, 970, 2, {1080, 1830, 1970},    {24.6, 21.7, 14.2}, {3.2, 4.8, 5.2},   0.25, {{{1300, 3, 0.7}, {2800, 2, 0.6}}},   0, 0, 0,          {7, 5.5, 5.5}, 0.6},
  {"trombone",       40, 77, 520, 2, {590, 1000, 1080},     {24.6, 21.7, 14.2}, {3.2, 4.8, 5.2},   0.25, {{{520, 3, 0.7}, {1400, 2, 0.6}}},    0, 0, 0,          {7, 5.5, 5.5}, 0.6},
  {"alto_sax",       49, 81, 0,   1, {900, 1200, 1600},     {16, 12, 9},        {2.0, 1.5, 1.0},   0.3,  {{{1150, 5, 0.6}, {2900, 3, 0.5}}},   0, 0, 0,          {6, 6, 6},     0.7},
  {"soprano_sax",    56, 88, 0,   1, {1300, 1700, 2200},    {16, 12, 9},        {2.0, 1.5, 1.0},   0.3,  {{{1550, 5, 0.6}, {3400, 3, 0.5}}},   0, 0, 0,          {6, 6, 6},     0.7},
  {"horn",           34, 77, 150, 2, {600, 750, 1000},      {20, 15, 11},       {5.0, 3.6, 2.6},   0.2,  {{{560, 3, 0.7}, {0, 0, 0.5}}},       0, 0, 0,          {6, 6, 6},     0.5},
  {"tuba",           26, 65, 60,  2, {300, 380, 520},       {18, 14, 10},       {4.5, 3.4, 2.5},   0.2,  {{{320, 3, 0.7}, {0, 0, 0.5}}},       0, 0, 0,          {6, 6, 6},     0.5},
  {"bass_trombone",  34, 67, 400, 2, {470, 800, 870},       {24, 21, 14},       {3.2, 4.6, 5.0},   0.25, {{{380, 3, 0.7}, {1100, 2, 0.6}}},    0, 0, 0,          {7, 5.5, 5.5}, 0.6},
  {"flute",          60, 96, 0,   1, {300, 380, 480},       {15, 13, 11},       {1.2, 1.0, 0.8},   0.8,  {{{0, 0, 0.5}, {0, 0, 0.5}}},         0, 0, 0,          {4, 4, 4},     0.8},
  {"alto_flute",     55, 91, 0,   1, {230, 290, 370},       {16, 14, 12},       {1.2, 1.0, 0.8},   0.8,  {{{0, 0, 0.5}, {0, 0, 0.5}}},         0, 0, 0,          {4, 4, 4},     0.8},
  {"bass_flute",     48, 84, 0,   1, {160, 200, 250},       {16, 14, 12},       {1.3, 1.1, 0.9},   0.8,  {{{0, 0, 0.5}, {0, 0, 0.5}}},         0, 0, 0,          {4, 4, 4},     0.8},
  {"oboe",           58, 91, 420, 2, {1400, 1700, 2100},    {14, 11, 9},        {1.6, 1.2, 0.9},   0.1,  {{{1150, 9, 0.45}, {2900, 6, 0.4}}},  0, 0, 0,          {5, 5, 5},     0.8},
  {"clarinet",       50, 91, 0,   1, {900, 1200, 1600},     {18, 14, 11},       {2.0, 1.6, 1.2},   0.3,  {{{1050, 2, 0.7}, {0, 0, 0.5}}},      24, 1700, 70,     {5, 5, 5},     0.7},
  {"eb_clarinet",    55, 93, 0,   1, {1100, 1450, 1900},    {18, 14, 11},       {2.0, 1.6, 1.2},   0.3,  {{{1300, 2, 0.7}, {0, 0, 0.5}}},      22, 2100, 75,     {5, 5, 5},     0.7},
  {"bass_clarinet",  34, 77, 0,   1, {500, 650, 850},       {18, 14, 11},       {2.0, 1.6, 1.2},   0.3,  {{{620, 2, 0.7}, {0, 0, 0.5}}},       26, 850, 57,      {5, 5, 5},     0.7},
  {"bassoon",        34, 75, 110, 2, {700, 850, 1050},      {15, 12, 9},        {1.8, 1.4, 1.0},   0.1,  {{{480, 9, 0.45}, {1200, 6, 0.4}}},   0, 0, 0,          {5, 5, 5},     0.8},
  {"english_horn",   52, 84, 330, 2, {1150, 1400, 1750},    {14, 11, 9},        {1.6, 1.2, 0.9},   0.1,  {{{950, 9, 0.45}, {2300, 6, 0.4}}},   0, 0, 0,          {5, 5, 5},     0.8},
  {"contrabassoon",  22, 53, 50,  2, {450, 550, 700},       {15, 12, 9},        {1.8, 1.4, 1.0},   0.1,  {{{260, 9, 0.45}, {700, 6, 0.4}}},    0, 0, 0,          {5, 5, 5},     0.8},
  {"trumpet_harmon", 52, 84, 900, 3, {2200, 2500, 2900},    {20, 15, 11},       {3.0, 2.2, 1.6},   0.1,  {{{1800, 12, 0.5}, {4500, 5, 0.4}}},  0, 0, 0,          {5, 5, 5},     0.7},
  {"trumpet_straight",52, 84, 800, 2, {1800, 2100, 2500},   {18, 13, 10},       {3.5, 2.4, 1.8},   0.1,  {{{2200, 7, 0.55}, {0, 0, 0.5}}},     0, 0, 0,          {5, 5, 5},     0.7},
  {"accordion",      41, 93, 0,   1, {1800, 2100, 2500},    {7, 6, 5},          {0.6, 0.5, 0.4},   0.2,  {{{750, 3, 0.8}, {2500, 2, 0.6}}},    0, 0, 0,          {6, 6, 6},     1.0},
  {"harmonica",      55, 96, 0,   1, {1300, 1700, 2300},    {12, 9, 7},         {1.2, 0.9, 0.7},   0.3,  {{{1200, 5, 0.6}, {0, 0, 0.5}}},      0, 0, 0,          {5, 5, 5},     0.9},
  {"bagpipe",        66, 82, 0,   1, {2600, 2700, 2800},    {8, 8, 7.5},        {0.8, 0.8, 0.7},   0.1,  {{{1300, 6, 0.5}, {3200, 5, 0.45}}},  0, 0, 0,          {5, 5, 5},     0.5},
  {"tenor_sax",      44, 75, 0,   1, {650, 850, 1150},      {16, 12, 9},        {2.0, 1.5, 1.0},   0.3,  {{{820, 5, 0.6}, {2200, 3, 0.5}}},    0, 0, 0,          {6, 6, 6},     0.7},
  {"bari_sax",       36, 69, 0,   1, {450, 600, 800},       {16, 12, 9},        {2.0, 1.5, 1.0},   0.3,  {{{520, 5, 0.6}, {1600, 3, 0.5}}},    0, 0, 0,          {6, 6, 6},     0.7},
  {"piccolo",        74, 108, 0,  1, {600, 720, 880},       {21, 19, 17},       {1.6, 1.4, 1.2},   0.8,  {{{0, 0, 0.5}, {0, 0, 0.5}}},         0, 0, 0,          {4, 4, 4},     0.8},
  {"bagpipe_drone",  40, 64, 0,   1, {1400, 1450, 1500},    {9, 9, 8.5},        {0.9, 0.9, 0.85},  0.1,  {{{900, 3, 0.6}, {0, 0, 0.5}}},       14, 2200, 127,    {5, 5, 5},     0.6},
}};
// clang-format on

double level_db(const Model& m, int key, std::size_t layer, std::size_t h) {
  const double f0 = 440.0 * std::exp2((key - kRefKey) / 12.0);
  const double f = static_cast<double>(h) * f0;
  double l = 0.0;
  if (m.bell_hz > 0.0) l -= 10.0 * std::log10(1.0 + std::pow(m.bell_hz / f, 2.0 * m.bell_order));
  const double corner = m.corner[layer] * std::exp2(m.key_track * (key - kRefKey) / 12.0);
  const double u = 0.5 * std::log2(1.0 + (f / corner) * (f / corner));
  l -= m.slope[layer] * u + m.bend[layer] * u * u;
  for (const Formant& fm : m.formants) {
    if (fm.hz <= 0.0) continue;
    const double x = std::log2(f / fm.hz) / fm.oct;
    l += fm.db * std::exp2(-0.5 * x * x);
  }
  if (m.even_cut > 0.0 && h % 2 == 0) {
    // Fully cut three keys below the break, a quarter of it three keys above (the clarion).
    const double t = tessaline_core::util::clamp((key - (m.register_key - 3.0)) / 6.0, 0.0, 1.0);
    const double reg = 1.0 - 0.75 * t;
    l -= m.even_cut * reg / (1.0 + std::pow(f / m.even_hz, 4.0));
  }
  return l;
}

std::uint64_t name_seed(std::string_view name) {
  std::uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a 64
  for (char c : name) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

std::vector<std::uint8_t> rows_of(const Model& m) {
  const std::size_t keys = static_cast<std::size_t>(m.high - m.low + 1);
  std::vector<std::uint8_t> out(keys * kLayers * kHarmonics);
  SplitMix64 rng(name_seed(m.name));
  // A fixed offset per harmonic (the instrument's own unevenness) plus a little per key and layer.
  std::array<double, kHarmonics> fixed{};
  for (double& v : fixed) v = 0.7 * m.jitter_db * rng.gauss();
  for (std::size_t k = 0; k < keys; ++k) {
    const int key = m.low + static_cast<int>(k);
    for (std::size_t d = 0; d < kLayers; ++d) {
      std::array<double, kHarmonics> l{};
      double top = -1e9;
      for (std::size_t h = 0; h < kHarmonics; ++h) {
        l[h] = level_db(m, key, d, h + 1) + fixed[h] + 0.7 * m.jitter_db * rng.gauss();
        top = std::fmax(top, l[h]);
      }
      for (std::size_t h = 0; h < kHarmonics; ++h) {
        const int b = round_cast<int>(2.0 * (m.margin[d] + top - l[h]));
        out[(k * kLayers + d) * kHarmonics + h] = static_cast<std::uint8_t>(b < 0 ? 0 : b > 180 ? 180 : b);
      }
    }
  }
  return out;
}

}  // namespace

std::optional<SpectrumRange> model_range(std::string_view name) {
  for (const Model& m : kModels) {
    if (m.name == name) return SpectrumRange{m.low, m.high};
  }
  return std::nullopt;
}

std::vector<std::uint8_t> model_rows(std::string_view name) {
  for (const Model& m : kModels) {
    if (m.name == name) return rows_of(m);
  }
  return {};
}

}  // namespace wind_spectra
