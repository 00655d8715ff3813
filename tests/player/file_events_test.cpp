// A file's events reach the layers even when none of them listens to the file's channels.
#include "tessaline/player/file_events.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tessaline-core/stream/layers/layer_mix.hpp"
#include "tests/support/engine_stub.hpp"

namespace {

namespace midi = tessaline_core::midi;
namespace layers = tessaline_core::stream::layers;
using tessaline::player::route_file_events;

// Makes no sound and reports idle at once, so only routing can change anything in these tests.
// process still writes both buffers, since a caller may hand it old samples.
class Quiet final : public sorvane_test::EngineStub {
 public:
  void event(std::size_t, const midi::EventKind&) override {}
  void process(std::span<float> l, std::span<float> r) override {
    std::fill(l.begin(), l.end(), 0.0f);
    std::fill(r.begin(), r.end(), 0.0f);
  }
  bool idle() const override { return true; }
};

// Builds one layer per mask, in slots 0, 1, 2 and so on. Bit n of a mask stands for channel index
// n, so 0x0001 hears index 0 and 0x0200 hears index 9. An empty list gives a mix with no layer
// set.
std::unique_ptr<layers::LayerMix> mix_on(std::initializer_list<std::uint16_t> channel_masks) {
  auto mix = std::make_unique<layers::LayerMix>(48000.0);
  std::size_t slot = 0;
  for (auto mask : channel_masks) mix->set(slot++, std::make_unique<Quiet>(), layers::LayerSettings{.channels = mask});
  return mix;
}

// Each listed channel adds two events, a note-on and a note-off half a second later, and the next
// channel starts a full second on. Thus {9, 0} gives four events at 0, 0.5, 1 and 1.5 s.
std::vector<midi::Event> song(std::initializer_list<std::uint8_t> channels) {
  std::vector<midi::Event> events;
  double t = 0.0;
  for (auto c : channels) {
    events.push_back({midi::NoteOn{60, 90}, t, c});
    events.push_back({midi::NoteOff{60}, t + 0.5, c});
    t += 1.0;
  }
  return events;
}

std::vector<std::uint8_t> channels_of(const std::vector<midi::Event>& events) {
  std::vector<std::uint8_t> out;
  for (const auto& e : events) out.push_back(e.channel);
  return out;
}

// A marked event keeps its channel in the low bits and gains 0x80: 9 becomes 0x89. The level event
// on index 3 is marked along with the notes and becomes 0x83.
TEST(RouteFileEvents, EventsOnAChannelNoLayerHearsGoToEveryLayer) {
  auto mix = mix_on({0x0001});  // layer on channel 1 (index 0); the file uses channel 10 (index 9)
  auto events = song({9, 9});
  events.push_back({midi::Level{-6.0f}, 2.0, 3});
  route_file_events(events, *mix);
  EXPECT_EQ(channels_of(events), (std::vector<std::uint8_t>{0x89, 0x89, 0x89, 0x89, 0x83}));
}

// One heard channel is enough to leave the whole file as it was, including its unheard channels:
// with mask 0x0001 and channels {9, 0}, the events on 9 stay unmarked too.
TEST(RouteFileEvents, AnyHeardChannelLeavesEveryEventAlone) {
  struct Case {
    const char* name;
    std::initializer_list<std::uint16_t> layers;
    std::initializer_list<std::uint8_t> channels;
  };
  const Case cases[] = {
      {"a second layer hears channel 10", {0x0001, 0x0200}, {9, 9}},
      {"one of two channels is heard", {0x0001}, {9, 0}},
      {"an empty mix hears everything", {}, {4}},
  };
  for (const auto& c : cases) {
    auto mix = mix_on(c.layers);
    auto events = song(c.channels);
    // Copied first, because route_file_events changes the events in place.
    const auto before = channels_of(events);
    route_file_events(events, *mix);
    EXPECT_EQ(channels_of(events), before) << c.name;
  }
}

// The mask 0xFFFF hears all sixteen channels, yet both events are marked: a level event does not
// count as a channel being heard. Index 0 becomes 0x80 and index 5 becomes 0x85.
TEST(RouteFileEvents, OnlyLevelEventsAreAlwaysMarked) {
  auto mix = mix_on({0xFFFF});
  std::vector<midi::Event> events = {{midi::Level{-3.0f}, 0.0, 0}, {midi::Level{0.0f}, 1.0, 5}};
  route_file_events(events, *mix);
  EXPECT_EQ(channels_of(events), (std::vector<std::uint8_t>{0x80, 0x85}));
}

// Here the engine is passed bare instead of inside a LayerMix, so there are no channel masks to
// compare with and 9 stays 9.
TEST(RouteFileEvents, AnEngineWithoutLayersChangesNothing) {
  Quiet engine;
  auto events = song({9});
  route_file_events(events, engine);
  EXPECT_EQ(channels_of(events), (std::vector<std::uint8_t>{9, 9}));
}

}  // namespace
