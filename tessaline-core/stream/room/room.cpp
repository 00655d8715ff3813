/*
 * Builds one convolver per room response, two or four, and mixes their output back into the
 * caller's buffers. Building also measures the responses, and the longest guard among them sets
 * how long the input must be silent before the room may settle. Each run convolves, mixes, then
 * updates two counters: silent input and quiet output. Silent input is still convolved, since the
 * tail comes out of it. Once both counters are long enough the convolvers are rested, and the next
 * sound starts the count again.
 */
#include "tessaline-core/stream/room/room.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "tessaline-core/stream/conv/room_2x2.hpp"
#include "tessaline-core/stream/room/room_guard.hpp"
#include "tessaline-core/util/number_text.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline-core/util/silence.hpp"

namespace tessaline_core::stream::room {
namespace {

constexpr float kQuietLevel = 3.16e-6f;  // about -110 dB

// A NaN fails the comparison, so a block holding one does not count as quiet. An empty span does.
bool quiet(std::span<const float> s) {
  return std::all_of(s.begin(), s.end(), [](float v) { return std::fabs(v) < kQuietLevel; });
}

// Sticks at the maximum, so that a very long silence cannot wrap a counter back below its
// threshold.
std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

std::string key(const params::Params& params, double sample_rate, std::uint64_t seed) {
  const auto spec = dsp::ReverbSpec::from_params(params);
  if (!spec) return "off";
  return fmt::format("{} at {} seed {}", spec->debug(), util::num_text(sample_rate), seed);
}

std::optional<Room> Room::create(const params::Params& params, double sample_rate, std::uint64_t seed) {
  const auto spec = dsp::ReverbSpec::from_params(params);
  if (!spec) return std::nullopt;
  return Room(*spec, sample_rate, seed);
}

Room::Room(const dsp::ReverbSpec& spec, double sample_rate, std::uint64_t seed)
    : Room(build(*dsp::irs(spec, sample_rate, seed), spec.amount, sample_rate)) {}

Room::Room(const dsp::Irs& responses, double amount, double sample_rate)
    : Room(build(responses, amount, sample_rate)) {}

Room Room::build(const dsp::Irs& responses, double amount, double sample_rate) {
  const std::uint64_t quiet_length = util::sat_cast<std::uint64_t>(0.2 * sample_rate);
  std::uint64_t longest = quiet_length;
  // Each call also raises `longest`, so the whole stage must be built before `longest` is handed
  // to the constructor.
  auto convolver = [&](const std::vector<float>& response, unsigned phase) {
    longest = std::max(longest, guard(response, quiet_length));
    return conv::Convolver::with_late(response, kRoomBlock, phase);
  };
  std::variant<Pair, Four> stage = std::visit(
      [&](const auto& irs) -> std::variant<Pair, Four> {
        // With two responses each channel feeds only itself; four add the cross paths, and their
        // order must match the 2x2 calls in run.
        if constexpr (std::is_same_v<std::decay_t<decltype(irs)>, dsp::IrPair>) {
          return Pair{convolver(irs.left, 0), convolver(irs.right, 2)};
        } else {
          const auto& r = irs.responses;
          return Four{{convolver(r[0], 0), convolver(r[1], 1), convolver(r[2], 2), convolver(r[3], 3)}};
        }
      },
      responses);
  return Room(std::move(stage), longest, amount, sample_rate);
}

Room::Room(std::variant<Pair, Four> stage, std::uint64_t guard_samples, double amount, double sample_rate)
    : stage_(std::move(stage)),
      quiet_length_(util::sat_cast<std::uint64_t>(0.2 * sample_rate)),
      guard_length_(std::max(guard_samples, quiet_length_)),
      wet_gain_(static_cast<float>(amount * 0.8)) {}

void Room::run(std::span<float> left, std::span<float> right, bool piece) noexcept {
  std::size_t n = piece ? std::min(left.size(), kRoomBlock) : kRoomBlock;
  // A block call with short buffers would read past them; it is served as a piece instead.
  if (left.size() < n || right.size() < n) {
    piece = true;
    n = std::min({left.size(), right.size(), kRoomBlock});
  }
  const auto in_l = left.first(n);
  const auto in_r = right.first(n);
  const auto wet_l = std::span(wet_left_).first(n);
  const auto wet_r = std::span(wet_right_).first(n);
  // Taken before the mix, which overwrites these same samples with the output.
  const bool input_silent = !util::any_sound(in_l) && !util::any_sound(in_r);

  if (auto* pair = std::get_if<Pair>(&stage_)) {
    if (piece) {
      pair->left.process_chunk(in_l, wet_l);
      pair->right.process_chunk(in_r, wet_r);
    } else {
      pair->left.process(in_l, wet_l);
      pair->right.process(in_r, wet_r);
    }
  } else {
    auto& c = std::get<Four>(stage_).c;
    if (piece) {
      conv::process_room_2x2_chunk(c[0], c[1], c[2], c[3], in_l, in_r, wet_l, wet_r);
    } else {
      conv::process_room_2x2(c[0], c[1], c[2], c[3], in_l, in_r, wet_l, wet_r);
    }
  }

  for (std::size_t i = 0; i < n; ++i) {
    in_l[i] = wet_l[i] * wet_gain_ + in_l[i] * dry_gain_;
    in_r[i] = wet_r[i] * wet_gain_ + in_r[i] * dry_gain_;
  }

  if (!input_silent) {
    settled_ = false;
    silent_for_ = 0;
    quiet_for_ = 0;
    return;
  }
  silent_for_ = add_sat(silent_for_, n);
  // The quiet run may overlap the guard time, but one loud output block restarts it. At 48 kHz
  // quiet_length_ is 9600: with a guard of 10240, ten silent blocks of 1024 whose output is quiet
  // throughout settle the room on the tenth.
  quiet_for_ = quiet(in_l) && quiet(in_r) ? add_sat(quiet_for_, n) : 0;
  if (settled_ || silent_for_ < guard_length_) return;
  if (quiet_for_ >= quiet_length_) {
    // Resting drops what is left of the tail, already below kQuietLevel. A room that never heard
    // sound has nothing to rest and just becomes settled.
    if (busy()) {
      std::visit(
          [](auto& s) {
            if constexpr (std::is_same_v<std::decay_t<decltype(s)>, Pair>) {
              s.left.rest();
              s.right.rest();
            } else {
              for (auto& c : s.c) c.rest();
            }
          },
          stage_);
      quiet_for_ = 0;
    }
    settled_ = true;
  }
}

// Asks the convolvers what they hold, not how loud the output is; a single one still holding
// signal is enough.
bool Room::busy() const noexcept {
  if (const auto* pair = std::get_if<Pair>(&stage_)) return !pair->left.quiet() || !pair->right.quiet();
  const auto& c = std::get<Four>(stage_).c;
  return std::any_of(c.begin(), c.end(), [](const conv::Convolver& v) { return !v.quiet(); });
}

}  // namespace tessaline_core::stream::room
