#pragma once
// The output equaliser: eight overlapping second-order bands whose own gains are tuned at build
// time so that the cascade, measured at each band's frequency, gives the gain the user asked for.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tessaline_core::params {
class Params;
}

namespace tessaline_core::eq {

struct Band {
  std::string_view name;  // the parameter that sets it
  double freq;            // nominal frequency, Hz
};

inline constexpr std::size_t kBandCount = 8;

inline constexpr std::array<Band, kBandCount> BANDS = {{
    {"eq_63", 63.0},
    {"eq_125", 125.0},
    {"eq_250", 250.0},
    {"eq_500", 500.0},
    {"eq_1k", 1000.0},
    {"eq_2k", 2000.0},
    {"eq_4k", 4000.0},
    {"eq_8k", 8000.0},
}};

// One biquad, coefficients already divided by a0. Band 0 is a low shelf, bands 1 to 6 peaks
// (Q 0.9), band 7 a high shelf; every frequency is limited to 0.45 x the sample rate.
struct Section {
  // band must be below kBandCount: any other is a programming error and stops the program.
  Section(std::size_t band, double gain_db, double sample_rate);

  // Response of this section at `freq` Hz (limited like the design frequencies), in dB.
  double response_db(double freq, double sample_rate) const;

  double a1, a2, b0, b1, b2;
};

class Eq {
 public:
  // The eight eq_* gains of a preset, each limited to [-12, 12] dB (a NaN counts as 0); none when
  // all are flat. Construction time only: the design loop and the sections allocate.
  static std::optional<Eq> create(const params::Params& params, double sample_rate);

  // Gains in dB in band order. None when every gain is below 1e-6 dB in magnitude; an Eq with
  // no sections when the tuned gains all end up within 1e-4 dB of flat.
  static std::optional<Eq> with_gains(const std::array<double, kBandCount>& gains_db, double sample_rate);

  // Filters both channels in place; memories carry over between calls. A channel whose input
  // and memories are all exactly zero is left alone. Sound thread, no allocation, no lock.
  void process(std::span<float> left, std::span<float> right) noexcept;

  // The kept bands' sections, in band order.
  std::span<const Section> sections() const noexcept { return sections_; }
  // Per section: left s1, left s2, right s1, right s2.
  std::span<const std::array<double, 4>> states() const noexcept { return states_; }

 private:
  Eq() = default;

  std::vector<Section> sections_;
  std::vector<std::array<double, 4>> states_;
};

}  // namespace tessaline_core::eq
