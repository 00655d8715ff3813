// The changes the application sends the layer mix, applied to a real mix: an engine goes in
// silent or heard, moves, retires and is silenced as the record says.
#include <gtest/gtest.h>

#include <vector>

#include "tessaline-core/stream/layers/layer_mix.hpp"
#include "tessaline/live/layer_cmd.hpp"
#include "tests/support/engine_stub.hpp"

namespace {

using namespace tessaline::live;
namespace midi = tessaline_core::midi;
using tessaline_core::stream::layers::LayerMix;

constexpr double kRate = 48000.0;

// A steady level while a key is held.
class Held : public sorvane_test::EngineStub {
 public:
  void event(std::size_t, const midi::EventKind& kind) override {
    if (std::holds_alternative<midi::NoteOn>(kind)) held_ = true;
    if (std::holds_alternative<midi::NoteOff>(kind)) held_ = false;
  }
  void process(std::span<float> l, std::span<float> r) override {
    std::fill(l.begin(), l.end(), held_ ? 0.5f : 0.0f);
    std::fill(r.begin(), r.end(), held_ ? 0.5f : 0.0f);
  }
  bool idle() const override { return !held_; }

 private:
  bool held_ = false;
};

// The peak of eight blocks with a key held, leaving out the first `skip` (a change of gain
// glides over one block).
float loudest_block(LayerMix& mix, int skip = 0) {
  mix.use_pool(nullptr);
  mix.event_on(0, 0, midi::NoteOn{60, 100});
  std::vector<float> l(1024), r(1024);
  float peak = 0.0f;
  for (int b = 0; b < 8; ++b) {
    mix.process(l, r);
    if (b < skip) continue;
    for (float v : l) peak = std::max(peak, std::abs(v));
  }
  return peak;
}

LayerSettings every_channel() { return LayerSettings{.level = 0.0f, .delay = 0.0f, .channels = 0xFFFF, .octave = 0}; }

TEST(LayerCmd, AnInstalledEngineIsHeardUnlessMarkedSilentNotEvenInItsFirstBlock) {
  for (bool silent : {false, true}) {
    LayerMix mix(kRate);
    // A heard engine there before: a silent one replacing it must not start at its gain.
    LayerCmd before = Install{2, LayerMix::prepare(std::make_unique<Held>()), every_channel(), false};
    apply(mix, before);
    LayerCmd cmd = Install{2, LayerMix::prepare(std::make_unique<Held>()), every_channel(), silent};
    apply(mix, cmd);
    EXPECT_TRUE(mix.holds(2));
    EXPECT_EQ(loudest_block(mix) > 0.1f, !silent) << (silent ? "silent" : "heard");
  }
}

TEST(LayerCmd, MovingRetiringAndSilencingDoWhatTheyName) {
  LayerMix mix(kRate);
  LayerCmd install = Install{0, LayerMix::prepare(std::make_unique<Held>()), every_channel(), false};
  apply(mix, install);
  LayerCmd move = MoveLayer{0, 3, every_channel()};
  apply(mix, move);
  EXPECT_FALSE(mix.holds(0));
  EXPECT_TRUE(mix.holds(3));
  LayerCmd quiet = SilenceLayer{3, true};
  apply(mix, quiet);
  EXPECT_LT(loudest_block(mix, 1), 1e-6f);
  LayerCmd loud = SilenceLayer{3, false};
  apply(mix, loud);
  EXPECT_GT(loudest_block(mix, 1), 0.1f);
  LayerCmd retire = RetireLayer{3, true};
  apply(mix, retire);
  EXPECT_FALSE(mix.holds(3));
}

}  // namespace
