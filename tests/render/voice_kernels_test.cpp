// The four-oscillator loop: its AVX2 form gives the portable form's bits, lanes that end early
// included, and a whole voice is the same whichever path the process takes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tessaline-core/render/voice_kernels.hpp"
#include "tessaline-core/render/voice_render.hpp"
#include "tessaline-core/stream/synth/osc_kernels.hpp"
#include "tessaline-core/util/random.hpp"

namespace {

namespace render = tessaline_core::render;
namespace synth = tessaline_core::stream::synth;

// Equality is exact, with no tolerance, so a change of operation order or rounding in one form
// alone can fail this test.
TEST(VoiceKernels, Avx2GivesThePortableBits) {
  if (!synth::cpu_has_avx2()) GTEST_SKIP() << "no AVX2 on this processor";
  tessaline_core::util::SplitMix64 gen(46);
  render::FourOscs o{};
  o.active = {5000, 3100, 17, 0};  // whole, ending within, at once, never
  for (std::size_t j = 0; j < 4; ++j) {
    // Each lane's step (cr, ci) turns by w per sample and shrinks by g, which stays between 0.9999
    // and 1, so the state neither grows nor dies out within 5000 samples.
    const double w = 3.0 * gen.uniform(), g = 1.0 - 1e-4 * gen.uniform();
    o.re[j] = gen.uniform() - 0.5;
    o.im[j] = gen.uniform() - 0.5;
    o.cr[j] = g * std::cos(w);
    o.ci[j] = g * std::sin(w);
  }
  // The copy must be taken before either run, because the loop advances the state in place and the
  // end states are compared too.
  render::FourOscs p = o;
  std::vector<double> a(5000), b(5000);
  // Both buffers start from the same nonzero values, so what the loop does with existing contents
  // is compared as well.
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = b[i] = gen.uniform();
  render::detail::run_four_portable(o, a);
  render::detail::run_four_avx2(p, b);
  EXPECT_EQ(a, b);
  EXPECT_EQ(o.re, p.re);
  EXPECT_EQ(o.im, p.im);
}

TEST(VoiceKernels, AVoiceIsTheSameOnEitherPath) {
  if (!synth::cpu_has_avx2()) GTEST_SKIP() << "no AVX2 on this processor";
  // Nine partials make two groups of four and one left over, and decays from 0.5 to 32.5 let them
  // fade at very different speeds.
  tessaline_core::model::NoteSpec spec;
  for (int i = 0; i < 9; ++i)
    spec.partials.push_back({.freq = 130.0 * (i + 1), .amp = 0.2 / (i + 1), .decay = 0.5 + 4.0 * i, .damp = 25.0,
                             .phase = 0.4 * i});
  const std::vector<render::Segment> segs = {{0.0, 0.4, false}, {0.4, 0.9, true}, {0.9, 2.0, false}};
  // The path is shared by the process, so it is remembered here and put back after both renders.
  // Each choice must be made before its render_voice call.
  const synth::KernelPath was = synth::kernel_path();
  ASSERT_TRUE(synth::set_kernel_path(synth::KernelPath::Portable));
  const auto portable = render::render_voice(spec, segs, 48000.0, 3);
  ASSERT_TRUE(synth::set_kernel_path(synth::KernelPath::Avx2));
  const auto avx2 = render::render_voice(spec, segs, 48000.0, 3);
  synth::set_kernel_path(was);
  EXPECT_EQ(portable, avx2);
}

}  // namespace
