#pragma once
// The hammer's working state, shared by the portable and the AVX2 step. Arrays are padded to a
// whole number of four-mode groups with silent modes (no excitation, no load, at rest), which
// stay exactly 0, so both forms run whole groups and sum the displacement in the same lanes.
#include <cstddef>
#include <vector>

namespace tessaline_core::hammer::detail {

inline constexpr std::size_t kLanes = 4;

struct Modes {
  std::size_t count = 0;   // real modes
  std::size_t padded = 0;  // count rounded up to whole groups of kLanes
  // Constant per mode.
  std::vector<double> phi;     // excitation at the strike point
  std::vector<double> load;    // static deflection per unit force: phi / (M (D^2 + wd^2))
  std::vector<double> damp;    // D
  std::vector<double> wd;      // damped angular frequency
  std::vector<double> inv_wd;  // 1 / wd
  std::vector<double> e;       // exp(-D dt)
  std::vector<double> c;       // cos(wd dt)
  std::vector<double> s;       // sin(wd dt)
  // State.
  std::vector<double> y;  // displacement
  std::vector<double> v;  // velocity
};

// Advances every mode by one step under the constant force `force` and returns the new
// displacement at the strike point, sum of phi * y. Lane l of the sum takes the modes
// n = l (mod 4) in order; the lanes are added as (l0 + l2) + (l1 + l3).
double step_portable(Modes& m, double force) noexcept;
double step_avx2(Modes& m, double force) noexcept;

}  // namespace tessaline_core::hammer::detail
