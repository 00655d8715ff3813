// The wind engine's event queue has room for one block's flood and refuses the rest, counted,
// instead of growing on the sound thread.
#include <gtest/gtest.h>

#include "tessaline-core/stream/winds/winds_engine.hpp"
#include "tests/support/alloc_counter.hpp"
#include "tests/winds/winds_harness.hpp"

namespace {

using namespace winds_test;

TEST(WindsQueue, AFloodBeyondTheQueueIsRefusedWithoutAllocating) {
  tw::WindsEngine e(steady(0), kRate, 1);
  std::vector<float> l(1024), r(1024);
  e.process(l, r);
  const std::size_t extra = 100;
  {
    sorvane_test::AllocationCount count;
    for (std::size_t i = 0; i < tw::WindsEngine::kEventQueue + extra; ++i) e.event(i % 1024, midi::Controller{1, 64});
    e.process(l, r);
    EXPECT_EQ(count.count(), 0u);
    EXPECT_EQ(count.frees(), 0u);
  }
  EXPECT_EQ(e.refused_events(), extra);
  e.event(0, midi::NoteOn{60, 100});
  e.process(l, r);
  EXPECT_EQ(e.refused_events(), extra) << "the next block's queue is empty again";
  EXPECT_GT(e.active_voices(), 0u);
}

}  // namespace
