/*
 * Chooses between the AVX2 loop and the portable one on every call, and holds the portable one.
 */
#include "tessaline-core/render/voice_kernels.hpp"

#include "tessaline-core/stream/synth/osc_kernels.hpp"

namespace tessaline_core::render {

namespace detail {

void run_four_portable(FourOscs& o, std::span<double> out) noexcept {
  for (std::size_t k = 0; k < out.size(); ++k) {
    for (std::size_t j = 0; j < 4; ++j) {
      out[k] += k < o.active[j] ? o.im[j] : 0.0;
      // Both parts are computed from the old state before either is stored; writing re back first
      // would spoil im.
      const double re = o.re[j] * o.cr[j] - o.im[j] * o.ci[j];
      const double im = o.re[j] * o.ci[j] + o.im[j] * o.cr[j];
      o.re[j] = re;
      o.im[j] = im;
    }
  }
}

}  // namespace detail

void run_four(FourOscs& o, std::span<double> out) noexcept {
  if (stream::synth::vector_kernels())
    detail::run_four_avx2(o, out);
  else
    detail::run_four_portable(o, out);
}

}  // namespace tessaline_core::render
