#pragma once
// Owned, zero-initialised float storage aligned to 64 bytes: the transforms were planned on such
// storage and may only run on arrays of the same alignment, and the kernels read whole cache lines.
#include <algorithm>
#include <cstddef>
#include <new>
#include <span>
#include <utility>

namespace tessaline_core::stream::conv {

class AlignedFloats {
 public:
  static constexpr std::size_t alignment = 64;

  AlignedFloats() = default;
  explicit AlignedFloats(std::size_t n) : size_(n) {
    if (n > 0) {
      data_ = static_cast<float*>(::operator new (n * sizeof(float), std::align_val_t{alignment}));
      std::fill_n(data_, n, 0.0f);
    }
  }
  AlignedFloats(AlignedFloats&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}
  AlignedFloats& operator=(AlignedFloats&& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
    return *this;
  }
  AlignedFloats(const AlignedFloats&) = delete;
  AlignedFloats& operator=(const AlignedFloats&) = delete;
  ~AlignedFloats() {
    if (data_ != nullptr) ::operator delete (data_, std::align_val_t{alignment});
  }

  float* data() noexcept { return data_; }
  const float* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  float& operator[](std::size_t i) noexcept { return data_[i]; }
  float operator[](std::size_t i) const noexcept { return data_[i]; }
  std::span<float> span() noexcept { return {data_, size_}; }
  std::span<const float> span() const noexcept { return {data_, size_}; }
  void clear() noexcept { std::fill_n(data_, size_, 0.0f); }

 private:
  float* data_ = nullptr;
  std::size_t size_ = 0;
};

// Floats per stored spectrum of `bins` complex values, rounded up to whole 64-byte lines so that
// every spectrum of an array starts aligned.
constexpr std::size_t spectrum_stride(std::size_t bins) noexcept {
  return (2 * bins + 15) / 16 * 16;
}

}  // namespace tessaline_core::stream::conv
