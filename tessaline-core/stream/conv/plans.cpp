#include "tessaline-core/stream/conv/plans.hpp"
#include "tessaline-core/util/fft_planner.hpp"

#include <fftw3.h>

#include <climits>
#include <map>
#include <mutex>
#include <stdexcept>

#include "tessaline-core/stream/conv/aligned_floats.hpp"

namespace tessaline_core::stream::conv {
namespace {

struct Planner {
  std::map<std::size_t, Plans> made;
};

Planner& planner() {
  // Destroyed with the program or the plug-in's module, so that an unloaded module leaves no
  // plan behind; a plan still held elsewhere lives on with its last holder, whose release takes
  // the planner lock itself.
  static Planner p;
  return p;
}

thread_local TransformCount t_count;

}  // namespace

TransformCount transforms_on_this_thread() noexcept { return t_count; }

ForwardPlan::~ForwardPlan() {
  std::lock_guard lock(util::fft_planner_lock());
  fftwf_destroy_plan(static_cast<fftwf_plan>(plan_));
}

void ForwardPlan::run(float* time, float* spectrum) const noexcept {
  ++t_count.forward;
  fftwf_execute_dft_r2c(static_cast<fftwf_plan>(plan_), time,
                        reinterpret_cast<fftwf_complex*>(spectrum));
}

InversePlan::~InversePlan() {
  std::lock_guard lock(util::fft_planner_lock());
  fftwf_destroy_plan(static_cast<fftwf_plan>(plan_));
}

void InversePlan::run(float* spectrum, float* time) const noexcept {
  ++t_count.inverse;
  fftwf_execute_dft_c2r(static_cast<fftwf_plan>(plan_), reinterpret_cast<fftwf_complex*>(spectrum),
                        time);
}

Plans plans(std::size_t n) {
  if (n < 2 || n % 2 != 0 || n > std::size_t{INT_MAX}) throw std::logic_error("fft");
  std::lock_guard lock(util::fft_planner_lock());
  auto& made = planner().made;
  if (auto it = made.find(n); it != made.end()) return it->second;

  // Planned on 64-byte aligned arrays, which is what every caller passes at run time (new-array
  // execution needs the alignment the plan was made for). FFTW_ESTIMATE, not a measured plan:
  // a measured plan can differ from run to run, and with it the rounding of every result, while
  // renders must give the same samples every time.
  AlignedFloats time(n);
  AlignedFloats spectrum(spectrum_stride(n / 2 + 1));
  const int len = static_cast<int>(n);
  auto* bins = reinterpret_cast<fftwf_complex*>(spectrum.data());
  fftwf_plan fwd =
      fftwf_plan_dft_r2c_1d(len, time.data(), bins, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
  if (fwd == nullptr) throw std::runtime_error("fft");
  fftwf_plan inv =
      fftwf_plan_dft_c2r_1d(len, bins, time.data(), FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
  if (inv == nullptr) {
    fftwf_destroy_plan(fwd);
    throw std::runtime_error("ifft");
  }
  Plans p;
  // The deleters take the planner lock themselves; they run only when the last holder lets go,
  // never while this function holds it (the cache keeps one reference).
  p.forward = std::make_shared<const ForwardPlan>(fwd, n);
  p.inverse = std::make_shared<const InversePlan>(inv, n);
  made.emplace(n, p);
  return p;
}

}  // namespace tessaline_core::stream::conv
