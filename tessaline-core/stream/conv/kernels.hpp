#pragma once
// Complex multiply-accumulate kernels over spectra stored as interleaved (re, im) float pairs,
// and the dot product and correlation of the direct (time-domain) part of chunk mode.
//
// Each complex kernel works over the shortest of the spans it is given (in whole bins); the
// generic forms of mac_pair and mac_2x2 run one single-product pass per response, each over its
// own shortest length, the AVX2 forms one pass over the shortest of all. With equal lengths all
// forms agree up to float rounding. Products are (a.re·b.re − a.im·b.im, a.re·b.im + a.im·b.re),
// with no fused multiply-add.
//
// The AVX2 forms run when the processor has AVX2 (detected once per process) unless a test
// forces a choice with set_kernels. All kernels: any thread, no allocation, no lock.
#include <cstddef>
#include <span>

namespace tessaline_core::stream::conv {

enum class KernelChoice {
  automatic,  // AVX2 when the processor has it, else generic
  generic,    // the portable kernels, whatever the processor
  avx2,       // the AVX2 kernels; falls back to generic on a processor without AVX2
};

// Process-wide; meant for tests and benchmarks that compare the two paths.
void set_kernels(KernelChoice choice) noexcept;
// Whether the AVX2 kernels run now (after the choice and the processor check).
bool avx2_kernels_active() noexcept;
bool cpu_has_avx2() noexcept;

// acc += h · x
void mac(std::span<float> acc, std::span<const float> h, std::span<const float> x) noexcept;
// acc1 += h1 · x; acc2 += h2 · x
void mac_pair(std::span<float> acc1, std::span<float> acc2, std::span<const float> h1,
              std::span<const float> h2, std::span<const float> x) noexcept;
// acc1 += h11 · x1 + h21 · x2; acc2 += h12 · x1 + h22 · x2
void mac_2x2(std::span<float> acc1, std::span<float> acc2, std::span<const float> h11,
             std::span<const float> h12, std::span<const float> h21, std::span<const float> h22,
             std::span<const float> x1, std::span<const float> x2) noexcept;
// Σ a[j] · b[j] for j < n; the summation order is the kernel's own.
float dot(const float* a, const float* b, std::size_t n) noexcept;
// out[k] = Σ w[i] · x[k + i] over i < taps, for k < n; x holds n + taps − 1 samples. Each output
// adds its products in the order of i, so every path and every lane gives the same bits.
void correlate(const float* x, const float* w, std::size_t taps, float* out, std::size_t n) noexcept;

namespace detail {
// The two families, callable directly by tests. Lengths in bins (complex values).
void mac_generic(float* acc, const float* h, const float* x, std::size_t bins) noexcept;
float dot_generic(const float* a, const float* b, std::size_t n) noexcept;
void mac_avx2(float* acc, const float* h, const float* x, std::size_t bins) noexcept;
void mac_pair_avx2(float* acc1, float* acc2, const float* h1, const float* h2, const float* x,
                   std::size_t bins) noexcept;
void mac_2x2_avx2(float* acc1, float* acc2, const float* h11, const float* h12, const float* h21,
                  const float* h22, const float* x1, const float* x2, std::size_t bins) noexcept;
float dot_avx2(const float* a, const float* b, std::size_t n) noexcept;
void correlate_generic(const float* x, const float* w, std::size_t taps, float* out, std::size_t n) noexcept;
void correlate_avx2(const float* x, const float* w, std::size_t taps, float* out, std::size_t n) noexcept;
}  // namespace detail

}  // namespace tessaline_core::stream::conv
