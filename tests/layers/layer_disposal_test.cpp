// A finished ringing layer and its silent room leave the mix inside a block without being freed
// there: they go to the disposal, for its owner to free off the sound thread.
#include <gtest/gtest.h>

#include "tessaline-core/util/disposal.hpp"
#include "tests/layers/harness.hpp"
#include "tests/support/alloc_counter.hpp"

namespace {

using namespace layers_test;

TEST(LayerDisposal, FinishedLayersAndRoomsGoToTheOwnerInsteadOfBeingFreedInABlock) {
  tessaline_core::util::Disposal disposal;
  LayerMix mix(kRate);
  mix.use_pool(nullptr);
  mix.use_disposal(&disposal);
  auto log = std::make_shared<Log>();
  mix.set(0, std::make_unique<ToneEngine>(ToneSpec{.room_seed = 3, .key = "a"}, log), on_channels(1));
  mix.event(0, midi::NoteOn{60, 100});
  (void)blocks(mix, 4);
  // A new sound in the slot with another room: the old layer rings out, then both go.
  mix.set(0, std::make_unique<ToneEngine>(ToneSpec{.room_seed = 4, .key = "b"}), on_channels(1));
  mix.event(0, midi::NoteOff{60});
  std::vector<float> l(kBlock), r(kBlock);
  std::size_t frees = 0;
  for (int i = 0; i < 400 && mix.ringing_count() > 0; ++i) {
    sorvane_test::AllocationCount count;
    mix.process(l, r);
    frees += count.frees() + count.count();
  }
  for (int i = 0; i < 100; ++i) {
    sorvane_test::AllocationCount count;
    mix.process(l, r);
    frees += count.frees() + count.count();
  }
  EXPECT_EQ(mix.ringing_count(), 0u);
  EXPECT_EQ(frees, 0u) << "nothing allocated or freed inside the blocks";
  EXPECT_EQ(disposal.collect(), 2u) << "the ringing layer and its room";
}

}  // namespace
