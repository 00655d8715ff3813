/*
 * Holds the shared stereo steps, which drive four convolvers at once, to the sum of four
 * convolvers run one by one and to direct sums. make_room builds the four paths from fixed seeds,
 * so a test can rebuild the same responses for its own reference. The run helpers push a whole
 * Stereo signal through a Room by blocks or by chunks, and the Room keeps its sound between calls.
 * Tests therefore build separate rooms for the runs they compare, or reuse one on purpose to see
 * what is left over. The remaining tests count transforms and allocations.
 */
#include "tessaline-core/stream/conv/room_2x2.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "tessaline-core/stream/conv/plans.hpp"
#include "tests/conv/conv_support.hpp"
#include "tests/support/alloc_counter.hpp"

namespace {

using conv_test::KernelPath;
namespace conv = tessaline_core::stream::conv;

constexpr double kTol = 1e-5;

// c[0] takes left input to left output, c[1] left to right, c[2] right to left and c[3] right to
// right. The sums in run_four and the argument order of the shared steps rest on this order.
struct Room {
  std::array<conv::Convolver, 4> c;
};

Room make_room(std::size_t b, const std::array<std::size_t, 4>& lengths, bool late) {
  auto make = [&](std::size_t i) {
    // Seeds 300 to 303 make the four responses differ, so a mixed-up path shows. The tests repeat
    // these seeds in their direct sums, and the two must change together.
    const std::vector<float> h = conv_test::response(lengths[i], 300 + i);
    // Path i gets phase i, so the four late parts do their work at different moments. Asking for a
    // late part does not ensure one: a response under 24 blocks gets none.
    return late ? conv::Convolver::with_late(h, b, static_cast<unsigned>(i))
                : conv::Convolver(h, b);
  };
  return Room{{make(0), make(1), make(2), make(3)}};
}

struct Stereo {
  std::vector<float> left, right;
};

Stereo run_2x2(Room& r, const Stereo& in) {
  const std::size_t b = r.c[0].block();
  Stereo out{std::vector<float>(in.left.size()), std::vector<float>(in.left.size())};
  // Only whole blocks are run. With b = 64, 1957 samples give 30 steps, and the last 37 output
  // samples stay zero.
  for (std::size_t i = 0; i + b <= in.left.size(); i += b) {
    conv::process_room_2x2(r.c[0], r.c[1], r.c[2], r.c[3], std::span(in.left).subspan(i, b),
                           std::span(in.right).subspan(i, b), std::span(out.left).subspan(i, b),
                           std::span(out.right).subspan(i, b));
  }
  return out;
}

Stereo run_four(Room& r, const Stereo& in) {
  Stereo out{conv_test::run_blocks(r.c[0], in.left), conv_test::run_blocks(r.c[1], in.left)};
  const std::vector<float> ll = conv_test::run_blocks(r.c[2], in.right);
  const std::vector<float> rr = conv_test::run_blocks(r.c[3], in.right);
  // ll is the right input as heard at the left output and rr the right input at the right output,
  // so adding them to the left input's two results gives the full mix.
  for (std::size_t i = 0; i < ll.size(); ++i) {
    out.left[i] += ll[i];
    out.right[i] += rr[i];
  }
  return out;
}

// Both inputs sound in turn and together, with gaps long enough for each side to go idle.
Stereo room_input(std::size_t b, std::size_t blocks) {
  Stereo in{conv_test::noise(blocks * b, 1), conv_test::noise(blocks * b, 2)};
  for (std::size_t i = 0; i < in.left.size(); ++i) {
    // k is the block number. Over 160 blocks the left sounds in 0-5, 40-45, 80-85 and 120-125 and
    // the right in 28-36, 76-84 and 124-132, so they overlap only in 80-84 and 124-125.
    const std::size_t k = i / b;
    if (k % 40 >= 6) in.left[i] = 0.0f;
    if ((k + 20) % 48 >= 9) in.right[i] = 0.0f;
  }
  return in;
}

class Room2x2Path : public KernelPath {};

TEST_P(Room2x2Path, EqualsFourConvolvers) {
  const std::size_t b = 64;
  struct Case {
    const char* name;
    std::array<std::size_t, 4> lengths;
    bool late;
  };
  // At 64 samples a block, a late part needs 1536 samples: 2000 and 3500 get one, while 1000 stays
  // all head. 300 and 200 samples take 5 and 4 partitions, so those two paths differ in shape and
  // not just in length.
  const Case cases[] = {
      {"short, equal", {300, 300, 300, 300}, false},
      {"sides of different lengths", {300, 300, 700, 700}, false},
      {"with late parts", {2000, 2000, 2000, 2000}, true},
      {"late parts of different lengths per side", {2000, 2000, 3500, 3500}, true},
      // Shapes the shared step cannot serve: run as four convolvers instead.
      {"left responses of different lengths", {300, 200, 300, 300}, false},
      {"one response without a late part", {2000, 1000, 2000, 2000}, true},
  };
  const Stereo in = room_input(b, 160);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Running a room changes its state, so each way of running gets its own, built alike.
    Room shared = make_room(b, c.lengths, c.late);
    Room separate = make_room(b, c.lengths, c.late);
    const Stereo got = run_2x2(shared, in);
    const Stereo want = run_four(separate, in);
    EXPECT_LT(conv_test::max_diff(got.left, want.left), kTol);
    EXPECT_LT(conv_test::max_diff(got.right, want.right), kTol);
    // And against the exact sums, so that a tail dropped by both would show.
    std::vector<double> dl = conv_test::direct(in.left, conv_test::response(c.lengths[0], 300));
    std::vector<double> dr = conv_test::direct(in.left, conv_test::response(c.lengths[1], 301));
    const std::vector<double> rl =
        conv_test::direct(in.right, conv_test::response(c.lengths[2], 302));
    const std::vector<double> rr =
        conv_test::direct(in.right, conv_test::response(c.lengths[3], 303));
    for (std::size_t i = 0; i < dl.size(); ++i) {
      dl[i] += rl[i];
      dr[i] += rr[i];
    }
    EXPECT_LT(conv_test::max_diff(got.left, dl), kTol);
    EXPECT_LT(conv_test::max_diff(got.right, dr), kTol);
  }
}

TEST_P(Room2x2Path, LeftInputAloneLeavesTheRightSideIdle) {
  const std::size_t b = 64;
  Room r = make_room(b, {2000, 2000, 2000, 2000}, true);
  // 30 blocks are 1920 samples, enough to reach the late part of a 2000-sample response, which
  // starts at sample 1024.
  Stereo in{conv_test::noise(30 * b, 3), std::vector<float>(30 * b, 0.0f)};
  const Stereo out = run_2x2(r, in);
  EXPECT_LT(
      conv_test::max_diff(out.left, conv_test::direct(in.left, conv_test::response(2000, 300))),
      kTol);
  EXPECT_LT(
      conv_test::max_diff(out.right, conv_test::direct(in.left, conv_test::response(2000, 301))),
      kTol);
  // The right input was zero throughout, so its two paths must report quiet even though they went
  // through the same shared calls. The left path still rings, which shows that quiet() is not
  // simply true for everything.
  EXPECT_TRUE(r.c[2].quiet());
  EXPECT_TRUE(r.c[3].quiet());
  EXPECT_FALSE(r.c[0].quiet());
}

Stereo run_chunks(Room& r, const Stereo& in, std::size_t n) {
  // Same sums as run_four, but each convolver is fed n samples at a time, so a run may stop inside
  // a block.
  Stereo out{conv_test::run_chunks(r.c[0], in.left, {n}),
             conv_test::run_chunks(r.c[1], in.left, {n})};
  const std::vector<float> ll = conv_test::run_chunks(r.c[2], in.right, {n});
  const std::vector<float> rr = conv_test::run_chunks(r.c[3], in.right, {n});
  for (std::size_t i = 0; i < ll.size(); ++i) {
    out.left[i] += ll[i];
    out.right[i] += rr[i];
  }
  return out;
}

// The chunk step over x into `out` (as long), with chunk lengths taken from `sizes` in turn.
void run_2x2_chunks_into(Room& r, const Stereo& in, const std::vector<std::size_t>& sizes, Stereo& out) {
  // Nothing is allocated here, so the allocation test can count around this loop. `out` must
  // already have the input's length, and both input sides must be equally long.
  std::size_t i = 0;
  for (std::size_t k = 0; i < in.left.size(); ++k) {
    // `sizes` must not be empty, since its size is the divisor, and a zero in it would give a step
    // that does not advance. The last chunk is cut to what remains: 64 samples with sizes {50} run
    // as 50 and 14.
    const std::size_t n = std::min(sizes[k % sizes.size()], in.left.size() - i);
    conv::process_room_2x2_chunk(r.c[0], r.c[1], r.c[2], r.c[3], std::span(in.left).subspan(i, n),
                                 std::span(in.right).subspan(i, n), std::span(out.left).subspan(i, n),
                                 std::span(out.right).subspan(i, n));
    i += n;
  }
}

Stereo run_2x2_chunks(Room& r, const Stereo& in, const std::vector<std::size_t>& sizes) {
  Stereo out{std::vector<float>(in.left.size()), std::vector<float>(in.left.size())};
  run_2x2_chunks_into(r, in, sizes, out);
  return out;
}

// The room switches between its block step and pieces (the chunk step, or its four convolvers
// one by one); what was heard before a switch may be cut short, but it must never sound again
// after a long silence.
TEST_P(Room2x2Path, SwitchingModesNeverBringsBackOldSound) {
  const std::size_t silent_blocks = 120;  // well past the responses and the late delay
  struct Case {
    std::size_t block;
    std::size_t length;
  };
  for (const Case& c : {Case{64, 2000}, Case{512, 14000}}) {  // time-domain heads, near parts
    const std::size_t b = c.block;
    // The extra 37 samples leave the chunked runs in the middle of a block. With b = 64, 1957
    // samples in pieces of 50 end on a piece of 7, 37 samples into the 31st block.
    const Stereo loud{conv_test::noise(30 * b + 37, 7), conv_test::noise(30 * b + 37, 8)};
    const Stereo quiet{std::vector<float>(silent_blocks * b), std::vector<float>(silent_blocks * b)};
    // After the silence one impulse on each side must come out as if the room were new. This
    // catches both leftover sound and state that the switch has put out of step.
    Stereo ping = quiet;
    ping.left[5] = 1.0f;
    ping.right[9] = -0.5f;
    std::vector<double> want_l = conv_test::direct(ping.left, conv_test::response(c.length, 300));
    std::vector<double> want_r = conv_test::direct(ping.left, conv_test::response(c.length, 301));
    const std::vector<double> rl = conv_test::direct(ping.right, conv_test::response(c.length, 302));
    const std::vector<double> rr = conv_test::direct(ping.right, conv_test::response(c.length, 303));
    for (std::size_t i = 0; i < want_l.size(); ++i) {
      want_l[i] += rl[i];
      want_r[i] += rr[i];
    }
    // The second half of a long silence holds nothing.
    auto silent_end = [](const Stereo& s) {
      // 120 silent blocks put the halfway point at block 60, while the responses last about 32
      // blocks of 64 and 28 of 512. Samples must equal zero exactly; a tolerance would let a faint
      // remnant through.
      const std::size_t half = s.left.size() / 2;
      return std::all_of(s.left.begin() + half, s.left.end(), [](float v) { return v == 0.0f; }) &&
             std::all_of(s.right.begin() + half, s.right.end(), [](float v) { return v == 0.0f; });
    };

    for (bool shared_step : {false, true}) {
      // Pieces of 50 end in the middle of a block, with partitions half added.
      auto pieces = [&](Room& r, const Stereo& in) {
        return shared_step ? run_2x2_chunks(r, in, {50}) : run_chunks(r, in, 50);
      };
      for (bool chunks_first : {true, false}) {
        SCOPED_TRACE(testing::Message()
                     << "block " << b << ", " << (shared_step ? "the chunk step" : "four convolvers")
                     << ", " << (chunks_first ? "pieces, then the room step" : "the room step, then pieces"));
        // Both lengths pass 24 blocks, so each room here has late parts and the switch must deal
        // with their pending work too.
        Room r = make_room(b, {c.length, c.length, c.length, c.length}, true);
        Stereo out;
        if (chunks_first) {
          // The loud output is dropped; this run only fills the room with sound to be left behind.
          pieces(r, loud);
          EXPECT_TRUE(silent_end(run_2x2(r, quiet)));
          // This goes back to the first mode, so one pass crosses a switch in both directions.
          out = pieces(r, ping);
        } else {
          run_2x2(r, loud);
          EXPECT_TRUE(silent_end(pieces(r, quiet)));
          out = run_2x2(r, ping);
        }
        EXPECT_LT(conv_test::max_diff(out.left, want_l), kTol);
        EXPECT_LT(conv_test::max_diff(out.right, want_r), kTol);
      }
    }
  }
}

// Chunk lengths from 1 to `most`, with the host sizes 128 and 512 among them.
std::vector<std::size_t> cutting(std::uint64_t seed, std::size_t most) {
  tessaline_core::util::SplitMix64 r(seed);
  // 512 may be larger than `most`: with 64-sample blocks the tests pass 128, and a chunk of 512
  // then spans eight blocks in one call.
  std::vector<std::size_t> sizes{128, 512};
  // The remainder lies in 0 to most - 1, so adding 1 rules out a zero-length chunk. `most` itself
  // must not be zero.
  for (int k = 0; k < 61; ++k) sizes.push_back(1 + static_cast<std::size_t>(r.next() % most));
  return sizes;
}

TEST_P(Room2x2Path, ChunkStepEqualsFourConvolversForAnyCutting) {
  struct Case {
    const char* name;
    std::size_t block;
    std::array<std::size_t, 4> lengths;
    bool late;
  };
  const Case cases[] = {
      {"time-domain heads", 64, {300, 300, 300, 300}, false},
      {"time-domain heads and late parts", 64, {2000, 2000, 2000, 2000}, true},
      {"near parts", 512, {5000, 5000, 5000, 5000}, false},
      {"near parts and late parts", 512, {14000, 14000, 14000, 14000}, true},
      {"responses shorter than a block", 512, {300, 300, 300, 300}, false},
      // Shapes the shared step cannot serve: run as four convolvers instead.
      {"sides of different lengths", 64, {300, 300, 700, 700}, false},
      {"near parts of different lengths", 512, {300, 300, 400, 400}, false},
      {"one response without a late part", 64, {2000, 1000, 2000, 2000}, true},
  };
  for (const Case& c : cases) {
    for (std::uint64_t seed : {11u, 12u}) {
      SCOPED_TRACE(testing::Message() << c.name << ", cutting seed " << seed);
      const Stereo in = room_input(c.block, 160);
      Room shared = make_room(c.block, c.lengths, c.late);
      Room separate = make_room(c.block, c.lengths, c.late);
      // Chunks run up to two blocks long, so some stay inside a block and others cross one or more
      // block ends. The reference room is cut at exact blocks, which makes the cutting the point
      // under test.
      const Stereo got = run_2x2_chunks(shared, in, cutting(seed, 2 * c.block));
      const Stereo want = run_chunks(separate, in, c.block);
      EXPECT_LT(conv_test::max_diff(got.left, want.left), kTol);
      EXPECT_LT(conv_test::max_diff(got.right, want.right), kTol);
      // A follower's own state may differ; the room as a whole rings exactly as long.
      auto quiet = [](const Room& r) {
        return std::all_of(r.c.begin(), r.c.end(), [](const conv::Convolver& v) { return v.quiet(); });
      };
      // quiet() is compared for the four convolvers together, as a difference in one of them is
      // allowed.
      EXPECT_EQ(quiet(shared), quiet(separate));
    }
  }
}

// Each input's block is transformed once for its two responses and each output's spectrum
// inverse-transformed once, at the head and in the late parts, as in the block step: with sound
// throughout, both steps do the same transforms over whole late blocks.
TEST_P(Room2x2Path, ChunkStepTransformsAsOftenAsTheBlockStep) {
  // 64 blocks of 64 are 4096 samples, or eight whole late blocks of 512. Noise without gaps keeps
  // silent blocks from changing the count.
  const std::size_t b = 64;
  const Stereo in{conv_test::noise(64 * b, 15), conv_test::noise(64 * b, 16)};
  auto count = [](auto&& run) {
    // The counter belongs to the calling thread and keeps running, so the difference around run()
    // is what counts, and the work must stay on this thread.
    const conv::TransformCount before = conv::transforms_on_this_thread();
    run();
    const conv::TransformCount after = conv::transforms_on_this_thread();
    return std::array<std::size_t, 2>{after.forward - before.forward, after.inverse - before.inverse};
  };
  Room blocks = make_room(b, {2000, 2000, 2000, 2000}, true);
  Room chunks = make_room(b, {2000, 2000, 2000, 2000}, true);
  const auto want = count([&] { run_2x2(blocks, in); });
  const auto got = count([&] { run_2x2_chunks(chunks, in, cutting(17, 2 * b)); });
  EXPECT_EQ(got, want) << "forward, inverse";
  // Two counters stuck at zero would also be equal. Two inputs over 64 blocks need at least 128
  // forward transforms at the head.
  EXPECT_GE(want[0], 2 * 64u);
}

TEST_P(Room2x2Path, AllocatesNothing) {
  const std::size_t b = 1024;
  // 40000 samples are over 39 blocks, so all four paths have late parts. The 20 steps below cover
  // two and a half late blocks, which brings late work into the count.
  Room r = make_room(b, {40000, 40000, 40000, 40000}, true);
  const Stereo in{conv_test::noise(b, 5), conv_test::noise(b, 6)};
  Stereo out{std::vector<float>(b), std::vector<float>(b)};
  // The room and the buffers are built before counting starts. No step has run yet, so even the
  // first one must not allocate.
  sorvane_test::AllocationCount count;
  for (int k = 0; k < 20; ++k) {
    conv::process_room_2x2(r.c[0], r.c[1], r.c[2], r.c[3], in.left, in.right, out.left, out.right);
  }
  EXPECT_EQ(count.count(), 0u);
}

TEST_P(Room2x2Path, ChunkStepAllocatesNothing) {
  const std::size_t b = 1024;
  Room r = make_room(b, {40000, 40000, 40000, 40000}, true);
  const Stereo in{conv_test::noise(20 * b, 5), conv_test::noise(20 * b, 6)};
  const std::vector<std::size_t> sizes = cutting(13, b);
  run_2x2_chunks(r, in, sizes);  // sound at every level, the late parts' included, before counting
  // The output is made before the counter, and the _into form is used because run_2x2_chunks would
  // allocate its own result.
  Stereo out{std::vector<float>(in.left.size()), std::vector<float>(in.left.size())};
  sorvane_test::AllocationCount count;
  run_2x2_chunks_into(r, in, sizes, out);
  EXPECT_EQ(count.count(), 0u);
}

CONV_BOTH_KERNELS(Room2x2Path);

}  // namespace
