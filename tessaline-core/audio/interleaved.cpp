#include "tessaline-core/audio/interleaved.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "tessaline-core/util/numeric.hpp"

namespace tessaline_core::audio {

std::vector<float> stereo(std::span<const float> samples, std::uint16_t channels) {
  std::vector<float> out;
  StereoFold(channels).fold(samples, out);
  return out;
}

void StereoFold::fold(std::span<const float> samples, std::vector<float>& out) {
  out.clear();
  if (channels_ == 0) return;
  out.reserve((samples.size() / channels_ + 1) * 2);
  for (float x : samples) {
    if (channels_ == 1) {
      out.push_back(x);
      out.push_back(x);
      continue;
    }
    if (at_ == 0) left_ = x;
    else if (at_ == 1) {
      out.push_back(left_);
      out.push_back(x);
    }
    at_ = static_cast<std::uint16_t>(at_ + 1 == channels_ ? 0 : at_ + 1);
  }
}

Channels split(std::span<const float> interleaved) {
  Channels c;
  const std::size_t frames = interleaved.size() / 2;
  c.left.resize(frames);
  c.right.resize(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    c.left[i] = interleaved[2 * i];
    c.right[i] = interleaved[2 * i + 1];
  }
  return c;
}

namespace {

// How many frames resampling `frames` input frames gives: never more than the input's length at
// the new rate, and none that would need a frame past the input's end but one.
std::size_t output_count(std::size_t frames, std::uint32_t from, std::uint32_t to) {
  const double f = static_cast<double>(frames);
  const double step = static_cast<double>(from) / static_cast<double>(to);
  const auto by_step = util::sat_cast<std::size_t>(std::floor(util::nan_max(0.0, (f - 2.0) / step)));
  const auto by_rate =
      util::sat_cast<std::size_t>(std::floor(static_cast<double>(to) * f / static_cast<double>(from)));
  return std::min(by_step, by_rate);
}

// The input frame that output frame i falls on or after.
std::int64_t floor_frame(std::size_t i, double step) {
  return util::sat_cast<std::int64_t>(std::floor(static_cast<double>(i) * step));
}

}  // namespace

Channels resample(std::span<const float> interleaved, std::uint32_t from, std::uint32_t to) {
  Resampler r(from, to);
  Channels c, tail;
  r.add(interleaved, c);
  r.finish(tail);
  c.left.insert(c.left.end(), tail.left.begin(), tail.left.end());
  c.right.insert(c.right.end(), tail.right.begin(), tail.right.end());
  return c;
}

Resampler::Resampler(std::uint32_t from, std::uint32_t to)
    : from_(from), to_(to), step_(static_cast<double>(from) / static_cast<double>(to)) {}

void Resampler::emit(std::size_t i, std::int64_t last, Channels& out) const {
  const double p = static_cast<double>(i) * step_;
  const std::int64_t l = floor_frame(i, step_);
  const double t = p - static_cast<double>(l);
  // Clamped to the first frame, and to the last once the input has ended.
  const auto frame = [&](std::int64_t j) {
    return static_cast<std::size_t>(std::clamp<std::int64_t>(j, 0, last)) - base_;
  };
  const std::size_t i0 = frame(l - 1), i1 = frame(l), i2 = frame(l + 1), i3 = frame(l + 2);
  auto cubic = [t](double p0, double p1, double p2, double p3) {
    return p1 + t * (0.5 * (p2 - p0) +
                     t * ((p0 - 2.5 * p1 + 2.0 * p2 - 0.5 * p3) + t * (-0.5 * p0 + 1.5 * p1 - 1.5 * p2 + 0.5 * p3)));
  };
  auto at = [&](std::size_t fr, std::size_t ch) { return static_cast<double>(held_[2 * fr + ch]); };
  out.left.push_back(static_cast<float>(cubic(at(i0, 0), at(i1, 0), at(i2, 0), at(i3, 0))));
  out.right.push_back(static_cast<float>(cubic(at(i0, 1), at(i1, 1), at(i2, 1), at(i3, 1))));
}

void Resampler::drop_unneeded() {
  const std::int64_t keep_from = std::max<std::int64_t>(floor_frame(next_, step_) - 1, 0);
  const std::size_t drop = std::min(static_cast<std::size_t>(keep_from) - std::min(base_, static_cast<std::size_t>(keep_from)),
                                    held_.size() / 2);
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(2 * drop));
  base_ += drop;
}

void Resampler::add(std::span<const float> interleaved, Channels& out) {
  out.left.clear();
  out.right.clear();
  const std::size_t frames = interleaved.size() / 2;
  held_.insert(held_.end(), interleaved.begin(), interleaved.begin() + static_cast<std::ptrdiff_t>(2 * frames));
  seen_ += frames;
  // An output is certain once the frames it reads are in (so no clamp at the end can change it)
  // and the input so far already gives that many frames (more input never gives fewer).
  const std::size_t certain = output_count(seen_, from_, to_);
  const auto in = static_cast<std::int64_t>(seen_);
  while (next_ < certain && floor_frame(next_, step_) + 2 < in) emit(next_++, in - 1, out);
  drop_unneeded();
}

void Resampler::finish(Channels& out) {
  out.left.clear();
  out.right.clear();
  const std::size_t count = output_count(seen_, from_, to_);
  while (next_ < count) emit(next_++, static_cast<std::int64_t>(seen_) - 1, out);
  drop_unneeded();
}

}  // namespace tessaline_core::audio
