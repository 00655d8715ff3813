/*
 * Feeds impulses, noise and silence through a stereo reverb room and checks what it plays and when
 * it counts as busy or settled. The helpers build responses that decay at a known rate and push a
 * copy of the input through the room in place, in whole blocks or uneven pieces. State carries
 * over from call to call: sound wakes the room, and it settles only once enough silent input and
 * enough quiet output have passed. Several tests run once with a pair of responses and once with
 * four. The last ones build the room from parameters and check its key.
 */
#include "tessaline-core/stream/room/room.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "tessaline-core/stream/room/room_guard.hpp"
#include "tessaline-core/util/random.hpp"
#include "tests/support/signals.hpp"
#include "tests/support/alloc_counter.hpp"

namespace {

using tessaline_core::dsp::IrFour;
using tessaline_core::dsp::IrPair;
using tessaline_core::stream::room::guard;
using tessaline_core::stream::room::Room;
constexpr double kRate = 48000.0;
constexpr std::size_t kBlock = 1024;

// Noise decaying by `db_per_s`, `seconds` long.
std::vector<float> decaying(std::uint64_t seed, double seconds, double db_per_s) {
  return sorvane_test::decaying_noise(seed, seconds, db_per_s, kRate);
}

// The default loses 180 dB over its one second, so the end of the response is far below hearing.
// Each channel has its own seed, so left and right differ.
IrPair pair_ir(double seconds = 1.0, double db_per_s = 180.0) {
  return IrPair{decaying(1, seconds, db_per_s), decaying(2, seconds, db_per_s)};
}
IrFour four_ir(double seconds = 1.0, double db_per_s = 180.0) {
  return IrFour{{decaying(3, seconds, db_per_s), decaying(4, seconds, db_per_s), decaying(5, seconds, db_per_s),
                 decaying(6, seconds, db_per_s)}};
}

struct Stereo {
  std::vector<float> left, right;
};

// Runs blocks (or pieces of the given sizes, repeated) of input through a room.
Stereo render(Room& room, const Stereo& in, std::span<const std::size_t> pieces = {}) {
  // The room overwrites its buffers, so it works on a copy and the caller's input can be used
  // again for a second room.
  Stereo out = in;
  std::size_t at = 0, k = 0;
  while (at < in.left.size()) {
    // Only pieces are cut to what is left. Without pieces the input must be a whole number of
    // blocks, or the last subspan would run past the end.
    const std::size_t n = pieces.empty() ? kBlock : std::min(pieces[k++ % pieces.size()], in.left.size() - at);
    // The last argument is true for pieces of any length and false for a block call.
    room.run(std::span(out.left).subspan(at, n), std::span(out.right).subspan(at, n), !pieces.empty());
    at += n;
  }
  return out;
}

Stereo impulse(std::size_t blocks) {
  Stereo s{std::vector<float>(blocks * kBlock), std::vector<float>(blocks * kBlock)};
  s.left[0] = 1.0f;
  // The right channel gets half the level of the left, so swapped or mixed channels show up in the
  // output.
  s.right[0] = 0.5f;
  return s;
}

TEST(RoomGuard, DecayingResponsesAndLateBursts) {
  auto smooth = decaying(7, 1.0, 60.0);  // 47 blocks
  struct Case {
    const char* what;
    std::vector<float> response;
    std::uint64_t minimum, want;
  };
  std::vector<float> burst = smooth;
  // A factor of 0.001 lowers the rest by 60 dB, so a search that stopped at the first quiet block
  // would miss the burst set next.
  for (std::size_t i = 20 * kBlock; i < burst.size(); ++i) burst[i] *= 0.001f;  // quiet from block 20
  for (std::size_t i = 30 * kBlock + 100; i < 31 * kBlock; ++i) burst[i] = 0.9f;  // 30 dB+ burst in block 30
  std::vector<float> with_nan = smooth;
  // If the NaN counted as sound, the guard would reach to the end of block 40 and be 41 blocks
  // instead of 10.
  with_nan[40 * kBlock] = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"smooth decay", smooth, 9600, 10 * kBlock},
      {"minimum of whole blocks", smooth, 4096, 4 * kBlock},
      {"no minimum is one block", smooth, 0, kBlock},
      {"shorter than the minimum", std::vector<float>(3000, 0.5f), 9600, 3 * kBlock},
      {"empty", {}, 9600, 0},
      {"burst after a gap", burst, 9600, 31 * kBlock},
      {"NaN ignored", with_nan, 9600, 10 * kBlock},
  };
  for (const Case& c : cases) EXPECT_EQ(guard(c.response, c.minimum), c.want) << c.what;
}

TEST(Room, SilenceFromTheStartIsNeverBusy) {
  for (bool four : {false, true}) {
    Room room = four ? Room(four_ir(), 0.5, kRate) : Room(pair_ir(), 0.5, kRate);
    EXPECT_FALSE(room.busy());
    const Stereo silent{std::vector<float>(8 * kBlock), std::vector<float>(8 * kBlock)};
    const Stereo out = render(room, silent);
    EXPECT_TRUE(std::all_of(out.left.begin(), out.left.end(), [](float v) { return v == 0.0f; }));
    EXPECT_FALSE(room.busy());
    // 0.2 s at 48000 Hz. The guard may not be shorter than this.
    EXPECT_EQ(room.quiet_length(), 9600u);
    EXPECT_GE(room.guard_length(), room.quiet_length());
  }
}

// A tail that falls below -110 dB long before the response ends: the room must settle after
// guard_length silent samples and 0.2 s of quiet output, clearing convolvers that still run.
TEST(Room, SettlesAfterTheGuardAndAQuietStretch) {
  for (bool four : {false, true}) {
    SCOPED_TRACE(four ? "four" : "pair");
    Room room = four ? Room(four_ir(2.0, 120.0), 0.5, kRate) : Room(pair_ir(2.0, 120.0), 0.5, kRate);
    Stereo s = impulse(1);
    // The test keeps its own counts of silent input and of quiet output in a row, to compare with
    // the room's decision after each block.
    std::size_t silent = 0, quiet = 0, block = 0;
    room.run(s.left, s.right, false);
    EXPECT_TRUE(room.busy());
    // The limit of 200 blocks, about 4.3 s, ends the loop if the room never settles.
    for (; block < 200 && !room.settled(); ++block) {
      std::vector<float> l(kBlock), r(kBlock);
      room.run(l, r, false);
      silent += kBlock;
      // 3.16e-6 is -110 dB as an amplitude, 10 to the power -5.5. Both channels must stay below
      // it.
      const bool q = std::all_of(l.begin(), l.end(), [](float v) { return std::fabs(v) < 3.16e-6f; }) &&
                     std::all_of(r.begin(), r.end(), [](float v) { return std::fabs(v) < 3.16e-6f; });
      // One louder block starts the count again, since the quiet has to be unbroken. It takes ten
      // blocks, 10240 samples, to reach 9600.
      quiet = q ? quiet + kBlock : 0;
      if (!room.settled()) {
        EXPECT_TRUE(room.busy()) << block;
        // While the room has not settled, at least one count must still be short. Together with
        // the checks after the loop this pins settling to the first block where both are long
        // enough.
        EXPECT_TRUE(silent < room.guard_length() || quiet < room.quiet_length()) << block;
      }
    }
    ASSERT_TRUE(room.settled());
    EXPECT_GE(silent, room.guard_length());
    EXPECT_GE(quiet, room.quiet_length());
    EXPECT_LT(silent, 2 * kRate) << "settled before the response ended";
    EXPECT_FALSE(room.busy());

    // One sample of sound wakes it: the response sounds again as from a fresh room.
    Room fresh = four ? Room(four_ir(2.0, 120.0), 0.5, kRate) : Room(pair_ir(2.0, 120.0), 0.5, kRate);
    // The used room must match a fresh one to 1e-6, so anything left in its convolvers from the
    // first impulse would fail here. The 30 blocks are 0.64 s, well inside the 2 s response.
    const Stereo again = render(room, impulse(30));
    const Stereo want = render(fresh, impulse(30));
    EXPECT_FALSE(room.settled());
    EXPECT_TRUE(room.busy());
    for (std::size_t i = 0; i < want.left.size(); ++i) {
      ASSERT_NEAR(again.left[i], want.left[i], 1e-6f) << i;
      ASSERT_NEAR(again.right[i], want.right[i], 1e-6f) << i;
    }
  }
}

TEST(Room, LateBurstAfterAQuietGapIsNotCutOff) {
  // The noise ends after 4800 samples, in block 4, and the burst comes in block 35. The 30 silent
  // blocks between last 0.64 s, longer than the quiet stretch, so only the guard keeps the room
  // running until the burst.
  IrPair ir = pair_ir(0.1, 600.0);
  for (auto* r : {&ir.left, &ir.right}) {
    r->resize(40 * kBlock, 0.0f);
    (*r)[35 * kBlock + 10] = 0.5f;
  }
  Room room(ir, 1.0, kRate);
  EXPECT_GE(room.guard_length(), 36 * kBlock);
  const Stereo out = render(room, impulse(45));
  // The burst comes out at its own index, so the room adds no delay. At amount 1.0 the wet gain is
  // 0.8: left is 1.0 * 0.5 * 0.8 = 0.4, and right, from the half-level impulse, 0.2.
  EXPECT_NEAR(out.left[35 * kBlock + 10], 0.5f * 0.8f, 1e-5f);
  EXPECT_NEAR(out.right[35 * kBlock + 10], 0.25f * 0.8f, 1e-5f);
}

TEST(Room, PiecesGiveTheBlockResult) {
  tessaline_core::util::SplitMix64 rng(5);
  Stereo in{std::vector<float>(40 * kBlock), std::vector<float>(40 * kBlock)};
  // Noise fills the first 12 blocks only; the 28 silent ones after them compare the tails as well.
  for (std::size_t i = 0; i < 12 * kBlock; ++i) {
    in.left[i] = static_cast<float>(rng.uniform() - 0.5);
    in.right[i] = static_cast<float>(rng.uniform() - 0.5);
  }
  // The sizes add up to 2072, two blocks and 24 samples, so the piece edges shift against the
  // block edges on each round.
  const std::size_t pieces[] = {128, 300, 1024, 1, 619};
  for (bool four : {false, true}) {
    SCOPED_TRACE(four ? "four" : "pair");
    Room a = four ? Room(four_ir(), 0.4, kRate) : Room(pair_ir(), 0.4, kRate);
    Room b = four ? Room(four_ir(), 0.4, kRate) : Room(pair_ir(), 0.4, kRate);
    const Stereo blocks = render(a, in);
    const Stereo chunks = render(b, in, pieces);
    float peak = 0.0f;
    for (float v : blocks.left) peak = std::max(peak, std::fabs(v));
    for (std::size_t i = 0; i < in.left.size(); ++i) {
      ASSERT_NEAR(chunks.left[i], blocks.left[i], 2e-5f * peak) << i;
      ASSERT_NEAR(chunks.right[i], blocks.right[i], 2e-5f * peak) << i;
    }
    EXPECT_EQ(a.busy(), b.busy());
  }
}

TEST(Room, PieceTouchesOnlyItsSamples) {
  for (bool four : {false, true}) {
    Room room = four ? Room(four_ir(), 0.4, kRate) : Room(pair_ir(), 0.4, kRate);
    // NaN marks the samples outside the piece: it spreads through any sum it enters and never
    // compares equal to zero.
    std::vector<float> l(kBlock, std::numeric_limits<float>::quiet_NaN()), r = l;
    std::fill_n(l.begin(), 300, 0.0f);
    std::fill_n(r.begin(), 300, 0.0f);
    // The right buffer is passed whole, yet only its first 300 samples may change, the length of
    // the left one.
    room.run(std::span(l).first(300), r, true);
    EXPECT_TRUE(std::all_of(l.begin() + 300, l.end(), [](float v) { return std::isnan(v); }));
    EXPECT_TRUE(std::all_of(r.begin() + 300, r.end(), [](float v) { return std::isnan(v); }));
    EXPECT_TRUE(std::all_of(l.begin(), l.begin() + 300, [](float v) { return v == 0.0f; }));
    EXPECT_FALSE(room.busy()) << "the NaNs beyond the piece were read";

    // A block call with buffers shorter than a block stays inside them (the sanitizer build
    // would catch a read past their end).
    std::vector<float> short_l(300, 0.0f), short_r(300, 0.0f);
    short_l[0] = 1.0f;
    room.run(short_l, short_r, false);
    EXPECT_TRUE(room.busy());
  }
}

TEST(Room, RunAllocatesNothing) {
  for (bool four : {false, true}) {
    Room room = four ? Room(four_ir(), 0.4, kRate) : Room(pair_ir(), 0.4, kRate);
    tessaline_core::util::SplitMix64 rng(9);
    std::vector<float> l(kBlock), r(kBlock);
    // Declared after the room and the buffers, so their own allocations are not counted.
    sorvane_test::AllocationCount count;
    // Ten blocks of noise and 70 of silence outlast the one-second response. Odd blocks go in
    // whole, even ones as pieces of 500 and 524 samples, so both ways of calling are covered.
    for (std::size_t b = 0; b < 80; ++b) {
      for (std::size_t i = 0; i < kBlock; ++i) l[i] = r[i] = b < 10 ? static_cast<float>(rng.uniform()) : 0.0f;
      if (b % 2) {
        room.run(l, r, false);
      } else {
        room.run(std::span(l).first(500), r, true);
        room.run(std::span(l).subspan(500), std::span(r).subspan(500), true);
      }
    }
    EXPECT_EQ(count.count(), 0u);
  }
}

}  // namespace

namespace {

using tessaline_core::params::Params;
using tessaline_core::stream::room::key;

Params with_reverb(double amount, double character) {
  Params p;
  EXPECT_TRUE(p.set("reverb_amount", amount));
  EXPECT_TRUE(p.set("reverb_character", character));
  EXPECT_TRUE(p.set("reverb_decay", 0.4));
  return p;
}

// With the default parameters there is no reverb: the key is "off" and no room is made. Otherwise
// rate and seed count along with the reverb values, while a knob outside the reverb, such as
// mic_inside, leaves the key unchanged.
TEST(RoomKey, NamesTheReverbRateAndSeed) {
  EXPECT_EQ(key(Params(), kRate, 3), "off");
  EXPECT_FALSE(Room::create(Params(), kRate, 3));
  Params p = with_reverb(0.3, 15);
  EXPECT_EQ(key(p, 44100.0, 7),
            "ReverbSpec { amount: 0.3, decay: 0.4, size: 0.5, predelay: 0.012, brightness: 0.5, character: 15 } at "
            "44100 seed 7");
  Params other = p;
  ASSERT_TRUE(other.set("mic_inside", 0.5));
  EXPECT_EQ(key(other, 44100.0, 7), key(p, 44100.0, 7));
  EXPECT_NE(key(p, 48000.0, 7), key(p, 44100.0, 7));
  EXPECT_NE(key(p, 44100.0, 8), key(p, 44100.0, 7));
}

// The real responses of a named type (four) and of the generic generator (pair) ring and settle.
TEST(Room, ReverbResponsesRingAndSettle) {
  for (double character : {1.0, 0.0}) {
    SCOPED_TRACE(character);
    auto room = Room::create(with_reverb(0.3, character), kRate, 5);
    ASSERT_TRUE(room);
    EXPECT_FALSE(room->busy());
    std::vector<float> l(kBlock), r(kBlock);
    l[0] = r[0] = 1.0f;
    room->run(l, r, false);
    EXPECT_TRUE(room->busy());
    double wet = 0.0;
    std::size_t blocks = 0;
    for (; blocks < 1000 && room->busy(); ++blocks) {
      std::fill(l.begin(), l.end(), 0.0f);
      std::fill(r.begin(), r.end(), 0.0f);
      room->run(l, r, false);
      // The block with the impulse is not summed, so the energy comes from the tail alone.
      for (float v : l) wet += static_cast<double>(v) * v;
    }
    EXPECT_GT(wet, 0.0);
    EXPECT_FALSE(room->busy());
    EXPECT_LT(blocks, 1000u);
  }
}

}  // namespace
