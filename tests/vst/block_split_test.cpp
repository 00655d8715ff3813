// A host cuts time into buffers of whatever sizes it likes. The engines render each buffer's
// length as it comes (a wind voice's control blocks and random walks follow the calls), so the
// samples after a note's start differ from one cutting to another; what must hold is the timing:
// every note starts at its frame, whatever the buffers around it.
#include <gtest/gtest.h>

#include <random>
#include <tuple>

#include "tests/vst/instance.hpp"

namespace {

using namespace sorvane_test::vsthost;

// One note at `frame` through a fresh instance, in buffers of the sizes `cut` gives until a block
// past its start and the latency; the first frame that is not silent, and the latency.
template <class Cut>
std::pair<std::size_t, std::size_t> first_sound(Module& module, bool piano, std::int64_t frame, Cut&& cut) {
  Instance p(module);
  EXPECT_EQ(p.setup(48000, 4096), vst::kResultOk);
  if (piano) {
    EXPECT_EQ(p.load("{}"), vst::kResultOk);
    // A live piano note whose model is not ready yet sounds late by design; an export waits for
    // it, so its start depends on nothing but the events.
    p.mode = vst::kOffline;
  }
  EXPECT_EQ(p.component->setActive(1), vst::kResultOk);
  const std::size_t latency = p.processor->getLatencySamples();
  const std::int64_t length = frame + static_cast<std::int64_t>(latency) + 2048;
  Rendered all;
  for (std::int64_t at = 0; at < length;) {
    const std::int64_t n = std::min(cut(), length - at);
    Events events;
    if (frame >= at && frame < at + n) events.note_on(static_cast<std::int32_t>(frame - at), 60, 0.8f);
    const Rendered r = p.process(static_cast<std::int32_t>(n), &events);
    all.left.insert(all.left.end(), r.left.begin(), r.left.end());
    at += n;
  }
  return {onset(all.left, 0.0f), latency};
}

TEST(BlockSplit, ANoteStartsAtItsFrameWhateverBuffersTheHostCutsTimeInto) {
  Module module;
  ASSERT_TRUE(module) << module.error;
  const std::uint32_t seed = std::random_device{}();
  std::mt19937 random(seed);
  // The piano's sound takes a few hundred milliseconds to build for each fresh instance: fewer
  // cuttings of the same host path.
  for (const auto& [what, piano, splits] : {std::tuple{"the winds", false, 200}, std::tuple{"the piano", true, 25}}) {
    SCOPED_TRACE(what);
    // Where a note at frame 1000 starts in one buffer that holds it all: the latency the host is
    // told of, and the silent samples an attack may begin with.
    const auto [whole, latency] = first_sound(module, piano, 1000, [] { return std::int64_t{1} << 20; });
    ASSERT_LT(whole, std::size_t{4000}) << "a note at frame 1000 never sounded";
    ASSERT_GE(whole, 1000 + latency) << "a note at frame 1000 sounded before the latency the host is told of";
    const std::size_t delay = whole - 1000;
    for (int split = 0; split < splits; ++split) {
      const std::int64_t frame = std::uniform_int_distribution<std::int64_t>(0, 8192)(random);
      std::mt19937 sizes(random());
      const std::size_t heard =
          first_sound(module, piano, frame, [&] { return std::uniform_int_distribution<std::int64_t>(1, 4096)(sizes); })
              .first;
      ASSERT_EQ(heard, static_cast<std::size_t>(frame) + delay)
          << "a note at frame " << frame << " in buffers of 1 to 4096 frames (split " << split << ", seed " << seed
          << ") started " << static_cast<long>(heard) - static_cast<long>(static_cast<std::size_t>(frame) + delay)
          << " frames from its place";
    }
  }
}

}  // namespace
