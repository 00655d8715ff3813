#pragma once
// The reverb settings of a preset, the named reverb types that set all six at once, and the
// generic impulse response used when no named type is chosen.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessaline_core::params {
class Params;
}

namespace tessaline_core::dsp {

struct ReverbSpec {
  double amount = 0;      // wet level; the reverb is off unless above 0
  double decay = 0;       // RT60, s
  double size = 0;        // 0 (small room) to 1 (large hall)
  double predelay = 0;    // s
  double brightness = 0;  // 0 dark to 1 bright
  // 1 to 28 picks a row of the type table; 0 or anything else means the generic response.
  std::uint64_t character = 0;

  // None when "reverb_amount" is not above 0 (NaN included). "reverb_predelay" is in ms.
  static std::optional<ReverbSpec> from_params(const params::Params& p);

  // The generic response at rate fs (Hz), unit energy, at most 6 s + 1 sample long. Any thread;
  // allocates the result. The same spec, rate and seed always give the same samples.
  std::vector<double> ir(double fs, std::uint64_t seed) const;

  // "ReverbSpec { amount: 0.3, decay: 2.3, size: 0.85, predelay: 0.022, brightness: 0.45,
  // character: 15 }". Room keys are built from this text, so its layout must not change.
  std::string debug() const;

  friend bool operator==(const ReverbSpec&, const ReverbSpec&) = default;
};

// One row of the numbered type table; `number` is the `character` that selects it, and the key
// by which the room values of each type are matched to these rows.
struct ReverbTypeRow {
  std::uint64_t number;
  std::string_view name;
  std::string_view description;
  double amount;
  double decay;        // s
  double size;
  double predelay_ms;  // ms, as the parameter takes it
  double brightness;
};

inline constexpr std::size_t kReverbTypeCount = 28;

// Rows 1 to 28 in row order: kReverbTypeRows[n - 1].number == n.
inline constexpr std::array<ReverbTypeRow, kReverbTypeCount> kReverbTypeRows{{
    {1, "Ambience", "a touch of air, no audible tail", 0.15, 0.4, 0.35, 0, 0.6},
    {2, "Practice Room", "a small bare room, close walls", 0.16, 0.35, 0.05, 0, 0.5},
    {3, "Small Room", "close, short and natural", 0.2, 0.5, 0.15, 2, 0.5},
    {4, "Living Room", "a home piano: short and warm", 0.2, 0.7, 0.2, 3, 0.35},
    {5, "Wood Room", "a lively panelled room", 0.22, 0.8, 0.25, 4, 0.6},
    {6, "Studio", "a treated recording room", 0.22, 0.9, 0.3, 6, 0.55},
    {7, "Live Room", "a studio's big live room", 0.24, 1.1, 0.4, 8, 0.6},
    {8, "Salon", "a drawing room with a grand in it", 0.25, 1.1, 0.4, 8, 0.5},
    {9, "Jazz Club", "low ceiling, close and dark", 0.2, 0.8, 0.4, 5, 0.35},
    {10, "Chamber", "a small hall: clear and present", 0.25, 1.3, 0.45, 10, 0.55},
    {11, "Scoring Stage", "wide, controlled, detailed", 0.26, 1.5, 0.7, 14, 0.55},
    {12, "Chamber Hall", "a mid-size hall for solo piano", 0.28, 1.8, 0.65, 16, 0.5},
    {13, "Opera House", "large but dry, voices first", 0.26, 1.4, 0.9, 20, 0.45},
    {14, "Shoebox Hall", "narrow and tall: reflections from the sides", 0.3, 2.0, 0.8, 18, 0.5},
    {15, "Concert Hall", "the classic concert sound", 0.3, 2.3, 0.85, 22, 0.45},
    {16, "Modern Hall", "wide and clear, less bass", 0.28, 1.9, 0.9, 20, 0.6},
    {17, "Bright Hall", "a hall that keeps its highs", 0.3, 2.2, 0.85, 22, 0.8},
    {18, "Dark Hall", "a large, warm, soft hall", 0.3, 2.5, 0.85, 25, 0.15},
    {19, "Large Hall", "a big, spacious hall", 0.32, 3.0, 1.0, 30, 0.4},
    {20, "Chapel", "a small stone chapel", 0.3, 2.2, 0.55, 20, 0.5},
    {21, "Church", "stone, long and bright-ish", 0.3, 2.8, 0.8, 30, 0.45},
    {22, "Cathedral", "huge and very long", 0.35, 4.0, 1.0, 45, 0.3},
    {23, "Plate", "dense, bright studio plate", 0.25, 1.6, 0.0, 20, 0.8},
    {24, "Dark Plate", "a damped plate: smooth and soft", 0.25, 1.3, 0.0, 15, 0.3},
    {25, "School Gym", "a big hard box: long, bright, fluttering", 0.28, 2.6, 0.75, 15, 0.6},
    {26, "Banquet Hall", "wide and low, carpet and drapes: big but dry", 0.24, 1.2, 0.75, 12, 0.35},
    {27, "Stadium", "open air: echoes off the far stands, little tail", 0.3, 2.2, 1.0, 60, 0.4},
    {28, "Cavern", "vaster than a cathedral: very long, dark, smeared", 0.35, 7.0, 1.0, 50, 0.3},
}};

// The row that a character selects, or none for 0 and anything above 28.
constexpr const ReverbTypeRow* reverb_type_row(std::uint64_t character) noexcept {
  if (character < 1 || character > kReverbTypeCount) return nullptr;
  return &kReverbTypeRows[character - 1];
}

// An entry of the reverb-type list: values are amount, decay (s), size, pre-delay (ms),
// brightness and character, the order in which they go to the six reverb parameters.
struct ReverbType {
  std::string_view name;
  std::string_view description;
  std::array<double, 6> values;
};

// "Off" first, then the 28 types in display order (29 entries). Built once, read-only after.
std::span<const ReverbType> reverb_types();

}  // namespace tessaline_core::dsp
