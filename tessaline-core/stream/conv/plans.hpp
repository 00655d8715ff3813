#pragma once
// Real-input FFT plans of one even length n, shared by every convolver that uses that length.
//
// The forward plan turns n real samples into n/2+1 bins stored as interleaved (re, im) pairs; the
// inverse plan turns n/2+1 bins back into n samples. Neither normalises: forward then inverse
// multiplies by n, and callers scale by 1/n. The inverse needs the imaginary parts of bin 0 and
// bin n/2 to be 0 (callers set them) and destroys its input spectrum; the forward one may
// overwrite its input. Every array passed must be 64-byte aligned (AlignedFloats, or a spectrum
// inside an array of spectrum_stride spacing).
//
// Planning goes through one process-wide lock, because the FFT library's planner is not
// thread-safe; plans are made once per length for the process and then shared read-only by every
// convolver on every thread. The transforms need no scratch of their own.
// Running a plan takes no lock and allocates nothing, from any thread.
#include <memory>

namespace tessaline_core::stream::conv {

class ForwardPlan {
 public:
  explicit ForwardPlan(void* plan, std::size_t length) : plan_(plan), length_(length) {}
  ForwardPlan(const ForwardPlan&) = delete;
  ForwardPlan& operator=(const ForwardPlan&) = delete;
  ~ForwardPlan();
  std::size_t length() const noexcept { return length_; }
  // time: n samples (may be overwritten); spectrum: n/2+1 complex bins.
  void run(float* time, float* spectrum) const noexcept;

 private:
  void* plan_;
  std::size_t length_;
};

class InversePlan {
 public:
  explicit InversePlan(void* plan, std::size_t length) : plan_(plan), length_(length) {}
  InversePlan(const InversePlan&) = delete;
  InversePlan& operator=(const InversePlan&) = delete;
  ~InversePlan();
  std::size_t length() const noexcept { return length_; }
  // spectrum: n/2+1 complex bins (destroyed); time: n samples.
  void run(float* spectrum, float* time) const noexcept;

 private:
  void* plan_;
  std::size_t length_;
};

struct Plans {
  std::shared_ptr<const ForwardPlan> forward;
  std::shared_ptr<const InversePlan> inverse;
};

// The plans of length n (even, at least 2). Asked twice for one length, it hands out the same
// plans. Construction-time only: it may allocate and takes the planner lock.
Plans plans(std::size_t n);

// Transforms run on the calling thread so far (forward, inverse), so tests can see that silence
// skips them. Thread-local: no sharing on the sound thread.
struct TransformCount {
  std::size_t forward = 0;
  std::size_t inverse = 0;
};
TransformCount transforms_on_this_thread() noexcept;

}  // namespace tessaline_core::stream::conv
