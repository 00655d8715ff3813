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

Channels resample(std::span<const float> interleaved, std::uint32_t from, std::uint32_t to) {
  Channels c;
  const std::size_t frames = interleaved.size() / 2;
  const double f = static_cast<double>(frames);
  const double step = static_cast<double>(from) / static_cast<double>(to);
  const auto by_step = util::sat_cast<std::size_t>(std::floor(util::nan_max(0.0, (f - 2.0) / step)));
  const auto by_rate =
      util::sat_cast<std::size_t>(std::floor(static_cast<double>(to) * f / static_cast<double>(from)));
  const std::size_t count = std::min(by_step, by_rate);
  if (count == 0) return c;
  c.left.resize(count);
  c.right.resize(count);
  const auto last = static_cast<std::int64_t>(frames) - 1;
  auto frame = [&](std::int64_t i) { return static_cast<std::size_t>(std::clamp<std::int64_t>(i, 0, last)); };
  for (std::size_t i = 0; i < count; ++i) {
    const double p = static_cast<double>(i) * step;
    const auto l = util::sat_cast<std::int64_t>(std::floor(p));
    const double t = p - static_cast<double>(l);
    const std::size_t i0 = frame(l - 1), i1 = frame(l), i2 = frame(l + 1), i3 = frame(l + 2);
    auto cubic = [t](double p0, double p1, double p2, double p3) {
      return p1 + t * (0.5 * (p2 - p0) +
                       t * ((p0 - 2.5 * p1 + 2.0 * p2 - 0.5 * p3) + t * (-0.5 * p0 + 1.5 * p1 - 1.5 * p2 + 0.5 * p3)));
    };
    auto at = [&](std::size_t fr, std::size_t ch) { return static_cast<double>(interleaved[2 * fr + ch]); };
    c.left[i] = static_cast<float>(cubic(at(i0, 0), at(i1, 0), at(i2, 0), at(i3, 0)));
    c.right[i] = static_cast<float>(cubic(at(i0, 1), at(i1, 1), at(i2, 1), at(i3, 1)));
  }
  return c;
}

}  // namespace tessaline_core::audio
