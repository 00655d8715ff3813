#pragma once
// The piano's inner loop: decaying complex phasors added into f32 sample buffers, eight samples
// at a time from f32 lanes (state and set-up in f64), the gain-landing ramps and the strike's
// noise burst. Every kernel has a portable form (the readable reference) and an AVX2 form in
// osc_kernels_avx2.cpp; both do the same f32 operations per lane in the same order without FMA,
// so they give the same bits. The AVX-512 path is the AVX2 one with the pair kernels in
// osc_kernels_avx512.cpp (a pair in one register), the same bits again. The path is chosen once
// from the processor and may be forced by tests and benchmarks.
//
// Sound thread: no allocation, no lock, no transcendental function per sample (but Noise::add).
#include <cstddef>
#include <cstdint>
#include <span>

#include "tessaline-core/stream/synth/complex.hpp"

namespace tessaline_core::stream::synth {

// Powers of one step for one call of n samples.
struct Powers {
  Complex step8;
  Complex step_n;
};

Powers powers_of(Complex s, std::uint64_t n) noexcept;

enum class KernelPath : std::uint8_t { Portable, Avx2, Avx512 };

bool cpu_has_avx2() noexcept;
bool cpu_has_avx512() noexcept;
// The path the kernels take (the widest the processor has, unless forced).
KernelPath kernel_path() noexcept;
// Whether the kernels take a vector path (which pairs and groups oscillators).
bool vector_kernels() noexcept;
// Forces a path for the whole process; a path the processor lacks is refused (false). Tests and
// benchmarks only, between renders (not thread-safe against running kernels).
bool set_kernel_path(KernelPath path) noexcept;

// One oscillator into one buffer: buffer[k] += Im(z s^k) for k < buffer.size(). Returns z·step_n.
Complex add_osc(Complex z, Complex s, const Powers& p, std::span<float> buffer) noexcept;

// Weights (w, u, v): b1[k] += w Im z_k; b2[k] += u Im z_k + v Re z_k, for k < min of the lengths.
// Returns z·step_n (the n the powers were made for).
Complex add_osc_stereo(Complex z, Complex s, const Powers& p, float w, float u, float v, std::span<float> b1,
                       std::span<float> b2) noexcept;

// One oscillator of a pair.
struct PairMember {
  Complex z;
  Complex s;
  Powers p;
  float w = 1.0f, u = 0.0f, v = 0.0f;
};

// Two oscillators at once over n = b1.size() samples (mono: b1 += Im z1 + Im z2; stereo: the
// weighted sums into b1 and b2, b2 at least as long). Both states advanced in place. Only the
// vector paths pair; the portable form is the reference the tests compare them with.
void add_osc_pair(PairMember& a, PairMember& b, bool stereo, std::span<float> b1, std::span<float> b2) noexcept;

// Two pairs at once: the bits of add_osc_pair(a, b) followed by add_osc_pair(c, d). The four
// independent phasors keep the vector unit busy where one pair waits on its own products.
void add_osc_two_pairs(PairMember& a, PairMember& b, PairMember& c, PairMember& d, bool stereo, std::span<float> b1,
                       std::span<float> b2) noexcept;

// Two oscillators into one buffer: the bits of add_osc(a) and then add_osc(b), the states
// advanced as add_osc returns them.
void add_osc_two(PairMember& a, PairMember& b, std::span<float> buffer) noexcept;

// A gliding oscillator for add_osc_glides: its pair member (weights w, u, v) and its ramp.
struct GlideMember {
  PairMember m;
  const float* ramp = nullptr;
};
// Up to four gliding oscillators at once, over n = b1.size() samples (b2 and the ramps at least
// as long; b2 unused when mono): each member's mono or stereo contribution (as add_osc and
// add_osc_stereo make it), sample k multiplied by its ramp[k], added in turn. A member gives the
// bits of rendering into a cleared scratch and adding ramp[k] times the scratch. States advanced
// in place.
void add_osc_glides(GlideMember* members, std::size_t count, bool stereo, std::span<float> b1,
                    std::span<float> b2) noexcept;

// Up to eight ramps of run length m: per sample g = g + c (t - g) in f32, ramp j written to
// out[j m, (j + 1) m); count = out.size() must be a multiple of m and at most 8 m. The gains are
// written back.
void land_gains(float* gains, const float* targets, float c, std::span<float> out, std::size_t m) noexcept;

namespace detail {
Complex add_osc_portable(Complex z, const Powers& p, Complex s, std::span<float> buffer) noexcept;
Complex add_osc_avx2(Complex z, const Powers& p, Complex s, std::span<float> buffer) noexcept;
Complex add_osc_stereo_portable(Complex z, const Powers& p, Complex s, float w, float u, float v,
                                std::span<float> b1, std::span<float> b2) noexcept;
Complex add_osc_stereo_avx2(Complex z, const Powers& p, Complex s, float w, float u, float v, std::span<float> b1,
                            std::span<float> b2) noexcept;
void add_osc_pair_portable(PairMember& a, PairMember& b, bool stereo, std::span<float> b1,
                           std::span<float> b2) noexcept;
void add_osc_pair_avx2(PairMember& a, PairMember& b, bool stereo, std::span<float> b1, std::span<float> b2) noexcept;
// One gliding member, the portable reference of add_osc_glides. Returns z·step_n.
Complex add_osc_gliding_portable(Complex z, const Powers& p, Complex s, float w, float u, float v, bool stereo,
                                 const float* ramp, std::span<float> b1, std::span<float> b2) noexcept;
void add_osc_two_pairs_avx2(PairMember& a, PairMember& b, PairMember& c, PairMember& d, bool stereo,
                            std::span<float> b1, std::span<float> b2) noexcept;
void add_osc_pair_avx512(PairMember& a, PairMember& b, bool stereo, std::span<float> b1,
                         std::span<float> b2) noexcept;
void add_osc_two_pairs_avx512(PairMember& a, PairMember& b, PairMember& c, PairMember& d, bool stereo,
                              std::span<float> b1, std::span<float> b2) noexcept;
void add_osc_glides_avx512(GlideMember* members, std::size_t count, bool stereo, std::span<float> b1,
                           std::span<float> b2) noexcept;
void add_osc_two_avx512(PairMember& a, PairMember& b, std::span<float> buffer) noexcept;
void add_osc_glides_avx2(GlideMember* members, std::size_t count, bool stereo, std::span<float> b1,
                         std::span<float> b2) noexcept;
void land_gains_portable(float* gains, const float* targets, float c, std::span<float> out, std::size_t m) noexcept;
void land_gains_avx2(float* gains, const float* targets, float c, std::span<float> out, std::size_t m) noexcept;

// The eight lane start values z, z s, ..., z s^7 (in f64, then f32) and step8 in f32.
struct Lanes {
  alignas(32) float re[8];
  alignas(32) float im[8];
};
Lanes lanes_of(Complex z, Complex s) noexcept;

// The vector forms' samples past their last whole eight (whole to n), from the lanes there: a
// pair's, and up to two gliding members' (b may be null), each sample a's share then b's.
void pair_tail(const Lanes& sa, const Lanes& sb, const PairMember& a, const PairMember& b, bool stereo, float* o1,
               float* o2, std::size_t whole, std::size_t n) noexcept;
void glide_tail(const Lanes& sa, const Lanes& sb, const GlideMember& a, const GlideMember* b, bool stereo, float* o1,
                float* o2, std::size_t whole, std::size_t n) noexcept;
}  // namespace detail

}  // namespace tessaline_core::stream::synth
