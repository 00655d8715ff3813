/*
 * Builds the modelled microphones from their levels and mixes the engine's seven signals through
 * them block by block. For each block, process first weights the inputs into every microphone's
 * own buffers, then filters those buffers in place, then applies width and reflections and adds
 * the result to the output. Overall width and presence come last, on the sum. Only the filter
 * states and the reflection ring carry sound from one block to the next, and these are what
 * holds_sound looks at.
 */
#include "tessaline-core/stream/mics/mics.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "tessaline-core/util/numeric.hpp"
#include "tessaline-core/util/random.hpp"
#include "tessaline-core/util/silence.hpp"

namespace tessaline_core::stream::mics {
namespace {

void widen(std::span<float> left, std::span<float> right, float w) {
  for (std::size_t j = 0; j < left.size(); ++j) {
    const float m = (left[j] + right[j]) * 0.5f;
    const float d = (left[j] - right[j]) * 0.5f * w;
    left[j] = m + d;
    right[j] = m - d;
  }
}

Reflections make_reflections(double fs, std::uint64_t seed) {
  Reflections r;
  util::SplitMix64 rng(seed ^ 0x9E3779B9956B02E4ULL);
  std::uint64_t longest = 0;
  for (std::size_t i = 0; i < r.taps.size(); ++i) {
    // Five draws per tap, in this fixed order, make the pattern repeatable for a seed: u1 places
    // the tap, u2 and u3 give the left sign and size, u4 and u5 the right.
    const double u1 = rng.uniform();
    const double u2 = rng.uniform();
    const double u3 = rng.uniform();
    const double u4 = rng.uniform();
    const double u5 = rng.uniform();
    // Each tap has its own slot of 38/14 ms, starting 7 ms in. Tap 0 with u1 = 0.5 lies at about
    // 8.36 ms, which is 401 samples at 48 kHz.
    const double t = (u1 + static_cast<double>(i)) * 0.038 / 14.0 + 0.007;
    const double a = 0.42 * std::exp(-t / 0.03);
    Tap& tap = r.taps[i];
    tap.delay = util::sat_cast<std::uint64_t>(t * fs);
    tap.left = static_cast<float>((0.6 + 0.8 * u3) * (u2 < 0.5 ? -a : a));
    tap.right = static_cast<float>((0.6 + 0.8 * u5) * (u4 < 0.5 ? -a : a));
    longest = std::max(longest, tap.delay);
  }
  // Smallest power of two above the longest delay. A rate so high that this cannot be held is
  // no rate the engine runs at; the ring then stops at 2^32 samples and the taps wrap.
  const std::uint64_t length = longest >= (std::uint64_t{1} << 32) ? std::uint64_t{1} << 32 : std::bit_ceil(longest + 1);
  r.ring.assign(static_cast<std::size_t>(length), 0.0f);
  // The new ring is all zeros, so it counts as quiet from the start.
  r.quiet_run = length;
  return r;
}

void run_reflections(Reflections& r, std::span<float> mid, std::span<float> left, std::span<float> right) {
  const std::size_t n = left.size();
  // The mid is taken for the whole block before any reflection is added, so the ring is fed with
  // the dry signal only.
  for (std::size_t j = 0; j < n; ++j) mid[j] = (left[j] + right[j]) * 0.5f;
  const std::uint64_t length = r.ring.size();
  // With an empty ring and a silent mid the taps could add only zeros, so just the position moves
  // on.
  if (r.quiet_run >= length && !util::any_sound(mid.first(n))) {
    r.ring_at += n;
    return;
  }
  const std::uint64_t mask = length - 1;
  for (std::size_t j = 0; j < n; ++j) {
    r.ring[r.ring_at & mask] = mid[j];
    float sum_l = 0.0f;
    float sum_r = 0.0f;
    for (const Tap& tap : r.taps) {
      // The new sample is already stored, so a delay of 0 would read it. Before the ring has
      // filled, the subtraction wraps around, and the mask still finds the right slot: position
      // 10, delay 400 and length 2048 give slot 1658, which is still zero.
      const float s = r.ring[(r.ring_at - tap.delay) & mask];
      sum_l += tap.left * s;
      sum_r += tap.right * s;
    }
    left[j] += sum_l;
    right[j] += sum_r;
    ++r.ring_at;
    // Any nonzero sample restarts the count, so a count equal to the ring length means every slot
    // has been overwritten with zero.
    r.quiet_run = mid[j] == 0.0f ? r.quiet_run + 1 : 0;
  }
}

}  // namespace

std::optional<Mics> Mics::create(const MicLevels& levels, double fs, std::size_t block, std::uint64_t seed) {
  if (levels.reference()) return std::nullopt;
  Mics m;
  m.block_ = block;
  // The returned reference holds only until the next add, since emplace_back may move the
  // microphones; each one is finished before the next is added.
  auto add = [&](double level, float factor, float body, float mono, float pair, float width) -> Mic& {
    Mic& mic = m.mics_.emplace_back();
    mic.gain = static_cast<float>(level) * factor;
    mic.body_weight = body;
    mic.mono_weight = mono;
    mic.pair_weight = pair;
    mic.width = width;
    mic.left.assign(block, 0.0f);
    mic.right.assign(block, 0.0f);
    return mic;
  };
  // Both channels get the same coefficients but separate states.
  auto section = [](BiquadHalf h) { return Section{h, h}; };
  if (levels.inside > 0.0) {
    Mic& mic = add(levels.inside, 1.0f, 0.4f, 2.0f, 1.4f, 1.4f);
    mic.sections = {section(BiquadHalf::high_shelf(fs, 3000.0, 4.0)), section(BiquadHalf::low_shelf(fs, 220.0, -3.0))};
  }
  if (levels.player > 0.0) {
    Mic& mic = add(levels.player, 1.0715193f, 0.8f, 1.0f, 1.1f, 0.8f);
    mic.sections = {section(BiquadHalf::high_shelf(fs, 4000.0, -1.5)),
                    section(BiquadHalf::peaking(fs, 400.0, 1.0, 0.8))};
  }
  if (levels.side > 0.0) add(levels.side, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
  if (levels.ambient > 0.0) {
    Mic& mic = add(levels.ambient, 0.78523564f, 1.6f, 0.5f, 1.5f, 0.6f);
    mic.sections = {section(BiquadHalf::high_shelf(fs, 2500.0, -6.0)), section(BiquadHalf::low_shelf(fs, 150.0, 1.5))};
    mic.reflections = make_reflections(fs, seed);
  }
  m.mid_.assign(block, 0.0f);
  if (levels.presence != 0.0) {
    m.presence_on_ = true;
    m.presence_left_ = BiquadHalf::peaking(fs, 2500.0, levels.presence, 0.7);
    m.presence_right_ = m.presence_left_;
  }
  const double sum = levels.inside + levels.player + levels.side + levels.ambient;
  // Divides by the sum of the levels as set, without the per-microphone factors: side 1 and
  // ambient 1 give 0.5. With no level above zero the mix is silent.
  m.norm_ = sum > 0.0 ? static_cast<float>(1.0 / sum) : 0.0f;
  m.width_ = static_cast<float>(levels.width);
  return m;
}

void Mics::process(const std::array<std::span<const float>, 7>& in, std::span<float> out_l, std::span<float> out_r) {
  std::size_t n = std::min({out_l.size(), out_r.size(), block_});
  for (const auto& s : in) n = std::min(n, s.size());
  if (n == 0) return;
  const auto main_l = in[0], main_r = in[1], body_l = in[2], body_r = in[3], mono = in[4], second_l = in[5],
             second_r = in[6];
  // The microphones are added onto the outputs, so these start at zero. They are cleared before
  // the inputs are read, so no input may share memory with an output.
  std::fill_n(out_l.begin(), n, 0.0f);
  std::fill_n(out_r.begin(), n, 0.0f);

  std::size_t most_sections = 0;
  for (Mic& mic : mics_) {
    for (std::size_t j = 0; j < n; ++j) {
      const float m = mic.mono_weight * mono[j];
      mic.left[j] = mic.pair_weight * second_l[j] + ((mic.body_weight * body_l[j] + main_l[j]) + m);
      mic.right[j] = mic.pair_weight * second_r[j] + (m + (mic.body_weight * body_r[j] + main_r[j]));
    }
    most_sections = std::max(most_sections, mic.sections.size());
  }

  // Two halves per microphone at most, so one lane group holds a whole section index.
  for (std::size_t k = 0; k < most_sections; ++k) {
    // Section k finishes for all microphones before k + 1 starts, because the next section reads
    // its result from the same buffers. Within one group every half has its own buffer, so the
    // lanes are independent.
    std::array<BiquadHalf*, kLanes> halves{};
    std::array<float*, kLanes> buffers{};
    std::size_t count = 0;
    auto collect = [&](BiquadHalf& h, std::vector<float>& buf) {
      // A half with zero state and silent input would give only zeros and stay at rest, so it
      // takes no lane. If none is left, both runners do nothing.
      if (h.at_rest() && !util::any_sound(std::span(buf).first(n))) return;
      halves[count] = &h;
      buffers[count] = buf.data();
      ++count;
    };
    for (Mic& mic : mics_) {
      if (k >= mic.sections.size()) continue;
      collect(mic.sections[k].left, mic.left);
      collect(mic.sections[k].right, mic.right);
    }
    const auto h = std::span(halves).first(count);
    const auto b = std::span(buffers).first(count);
    if (vector_lanes_) run_lanes_avx2(h, b, n);
    else run_lanes_portable(h, b, n);
  }

  for (Mic& mic : mics_) {
    const auto l = std::span(mic.left).first(n);
    const auto r = std::span(mic.right).first(n);
    // Width comes before the reflections, so it does not narrow or widen them.
    if (mic.width != 1.0f) widen(l, r, mic.width);
    if (mic.reflections) run_reflections(*mic.reflections, mid_, l, r);
    const float g = mic.gain * norm_;
    for (std::size_t j = 0; j < n; ++j) {
      out_l[j] += l[j] * g;
      out_r[j] += r[j] * g;
    }
  }

  if (width_ != 1.0f) widen(out_l.first(n), out_r.first(n), width_);
  if (presence_on_) {
    if (!presence_left_.at_rest() || util::any_sound(out_l.first(n))) presence_left_.run(out_l.first(n));
    if (!presence_right_.at_rest() || util::any_sound(out_r.first(n))) presence_right_.run(out_r.first(n));
  }
}

bool Mics::holds_sound() const {
  // Looser than the exact zero of at_rest: a fading filter can stop counting as sound here while
  // process still runs it.
  auto loud = [](float v) { return std::fabs(static_cast<double>(v)) > 1e-9; };
  auto half_loud = [&](const BiquadHalf& h) { return loud(h.z1) || loud(h.z2); };
  for (const Mic& mic : mics_) {
    for (const Section& s : mic.sections) {
      if (half_loud(s.left) || half_loud(s.right)) return true;
    }
    if (mic.reflections && std::any_of(mic.reflections->ring.begin(), mic.reflections->ring.end(), loud)) return true;
  }
  return presence_on_ && (half_loud(presence_left_) || half_loud(presence_right_));
}

}  // namespace tessaline_core::stream::mics
