// Engines prepared off the rendering thread enter the mix, and every control operation runs,
// without allocating or freeing there: what the mix needs was made with it or with the engine.
#include <gtest/gtest.h>

#include "tessaline-core/util/disposal.hpp"
#include "tests/layers/harness.hpp"
#include "tests/support/alloc_counter.hpp"

namespace layers_test {
namespace {

using tessaline_core::stream::layers::kRingingCapacity;
using tessaline_core::stream::layers::kSlots;

struct Counted {
  std::size_t allocations = 0, frees = 0;
};

// Engines with rooms of three keys, and some without a room, so that sets keep rooms, make halls
// and ring old ones out.
std::vector<LayerMix::Prepared> prepared(std::size_t n, const std::shared_ptr<Log>& log) {
  std::vector<LayerMix::Prepared> list;
  for (std::size_t i = 0; i < n; ++i) {
    ToneSpec spec;
    if (i % 4 != 3) {
      spec.room_seed = 10 + i % 3;
      spec.key = "room " + std::to_string(i % 3);
    } else {
      spec.take_gives_nothing = true;
    }
    list.push_back(LayerMix::prepare(std::make_unique<ToneEngine>(spec, log)));
  }
  return list;
}

// A serial mix whose spent layers go to a disposal, with 100 engines prepared for it.
struct Live {
  Live() {
    mix.use_pool(nullptr);
    mix.use_disposal(&disposal);
  }
  tessaline_core::util::Disposal disposal{4096};
  LayerMix mix{kRate};
  std::shared_ptr<Log> log = std::make_shared<Log>();
  std::vector<LayerMix::Prepared> engines = prepared(100, log);
  std::vector<float> l = std::vector<float>(kBlock), r = std::vector<float>(kBlock);
};

TEST(LayerPrepared, InstallsAndEveryControlOperationAllocateAndFreeNothing) {
  Live live;
  auto& [disposal, mix, log, engines, l, r] = live;
  Counted c;
  std::size_t most_ringing = 0, most_halls = 0;
  for (std::size_t i = 0; i < engines.size(); ++i) {
    const std::size_t slot = i % 4;
    const auto note = static_cast<std::uint8_t>(40 + i % 40);
    sorvane_test::AllocationCount count;
    mix.set(slot, std::move(engines[i]), on_channels(0xFFFF, -3.0f, i % 2 ? 20.0f : 0.0f));
    most_ringing = std::max(most_ringing, mix.ringing_count());
    most_halls = std::max(most_halls, mix.hall_count());
    mix.event(0, midi::Sustain{i % 3 == 0 ? std::uint8_t{127} : std::uint8_t{0}});
    mix.event(7, midi::NoteOn{note, 100});
    mix.process(l, r);
    switch (i % 6) {
      case 0: mix.mix(slot, on_channels(0x0003, -6.0f, 5.0f, 1)); break;
      case 1: mix.move_layer(slot, 4, on_channels(0xFFFF)); break;
      case 2: mix.retire(slot, i % 4 == 0); break;
      case 3: mix.silence(slot, i % 8 == 3); break;
      case 4: mix.share_rooms(0x0F, slot); break;
      default: mix.clear((slot + 1) % kSlots); break;
    }
    mix.event(300, midi::NoteOff{note});
    mix.process(l, r);
    c.allocations += count.count();
    c.frees += count.frees();
  }
  EXPECT_EQ(c.allocations, 0u);
  EXPECT_EQ(c.frees, 0u);
  EXPECT_GE(most_ringing, 1u) << "replaced layers rang out";
  EXPECT_GE(most_halls, 3u) << "rooms of several keys ran";
  EXPECT_GT(disposal.collect(), 50u) << "finished layers and rooms came back to the owner";
  for (int i = 0; i < 2000 && !mix.idle(); ++i) mix.process(l, r);
  EXPECT_TRUE(mix.idle());
}

TEST(LayerPrepared, ABurstOfChangesWithHeldNotesKeepsTheRingingListBoundedWithoutAllocating) {
  Live live;
  auto& [disposal, mix, log, engines, l, r] = live;
  Counted c;
  std::size_t ringing = 0;
  {
    sorvane_test::AllocationCount count;
    for (std::size_t i = 0; i < engines.size(); ++i) {
      // Every other one held: the held ones are kept longest.
      mix.set(0, std::move(engines[i]), on_channels(1));
      mix.event(0, midi::NoteOn{static_cast<std::uint8_t>(30 + i % 60), 90});
      if (i % 2) mix.event(0, midi::NoteOff{static_cast<std::uint8_t>(30 + i % 60)});
    }
    ringing = mix.ringing_count();
    mix.process(l, r);
    c.allocations = count.count();
    c.frees = count.frees();
  }
  EXPECT_EQ(c.allocations, 0u);
  EXPECT_EQ(c.frees, 0u);
  EXPECT_EQ(ringing, kRingingCapacity);
  EXPECT_LE(mix.hall_count(), 2 * kSlots + kRingingCapacity + 4);
  // All but three were cut to fade within 250 ms (the released ones went at once); the three
  // held ones ring on while held.
  for (int i = 0; i < 12; ++i) mix.process(l, r);
  EXPECT_EQ(mix.ringing_count(), 3u);
  EXPECT_GT(disposal.collect(), 90u);
}

TEST(LayerPrepared, ARoomTheSlotAlreadyRunsStaysWithThePreparedEngine) {
  LayerMix mix(kRate);
  mix.use_pool(nullptr);
  std::shared_ptr<Log> log;
  mix.set(0, tone(ToneSpec{.room_seed = 4, .key = "hall"}, log), on_channels(1));
  LayerMix::Prepared same = LayerMix::prepare(tone(ToneSpec{.room_seed = 5, .key = "hall"}, log));
  {
    sorvane_test::AllocationCount count;
    mix.set(0, std::move(same), on_channels(1));
    EXPECT_EQ(count.frees(), 0u) << "the unused room is freed with the prepared engine, by its owner";
  }
  EXPECT_TRUE(same.empty());
  EXPECT_EQ(mix.hall_count(), 1u);
  // An empty one retires the slot.
  mix.set(0, LayerMix::Prepared{}, on_channels(1));
  EXPECT_FALSE(mix.holds(0));
}

}  // namespace
}  // namespace layers_test
