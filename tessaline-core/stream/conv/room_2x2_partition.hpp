#pragma once
// One partition of a two-by-two room's four responses, shared by the block step and the chunk
// step: the head (Convolver) and the late part (Late) lay out their spectra alike.
#include <cstddef>
#include <span>

#include "tessaline-core/stream/conv/kernels.hpp"

namespace tessaline_core::stream::conv {

// A friend of Convolver and Late.
struct Room2x2Partition {
  // acc_l/acc_r += partition i of each response times its input's delay-line slot (sl for the
  // left input, sr for the right), a silent slot skipped; where both sound the four products go
  // through one kernel. True when either slot sounded. No allocation.
  template <class Part>
  static bool mac(std::span<float> acc_l, std::span<float> acc_r, Part& a0, Part& a1, Part& a2, Part& a3, std::size_t i,
                  std::size_t sl, std::size_t sr) noexcept {
    const bool l = a0.silent_[sl] == 0;
    const bool r = a2.silent_[sr] == 0;
    if (l && r) {
      mac_2x2(acc_l, acc_r, a0.spectrum(a0.parts_, i), a1.spectrum(a1.parts_, i), a2.spectrum(a2.parts_, i),
              a3.spectrum(a3.parts_, i), a0.spectrum(a0.line_, sl), a2.spectrum(a2.line_, sr));
    } else if (l) {
      mac_pair(acc_l, acc_r, a0.spectrum(a0.parts_, i), a1.spectrum(a1.parts_, i), a0.spectrum(a0.line_, sl));
    } else if (r) {
      mac_pair(acc_l, acc_r, a2.spectrum(a2.parts_, i), a3.spectrum(a3.parts_, i), a2.spectrum(a2.line_, sr));
    }
    return l || r;
  }
};

}  // namespace tessaline_core::stream::conv
