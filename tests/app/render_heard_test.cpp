// The sound heard now rendered for a file or a part: the touch curve on the file's velocities only
// for all notes, the layers built in slot order with the room-only layer silent, and the memory
// refusal before anything is built.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <variant>
#include <vector>

#include "tessaline/live/renders.hpp"
#include "tessaline/live/slots.hpp"
#include "tests/support/engine_stub.hpp"

namespace {

namespace midi = tessaline_core::midi;
using tessaline::live::HeardLayers;
using tessaline::live::RenderSound;

// Plays its own level while a note is held, and writes down the velocities it got.
class VelocityProbe : public sorvane_test::EngineStub {
 public:
  VelocityProbe(float level, std::shared_ptr<std::vector<int>> seen) : level_(level), seen_(std::move(seen)) {}
  void event(std::size_t, const midi::EventKind& kind) override {
    if (const auto* on = std::get_if<midi::NoteOn>(&kind)) {
      seen_->push_back(on->velocity);
      held_ = on->velocity > 0;
    }
    if (std::holds_alternative<midi::NoteOff>(kind)) held_ = false;
  }
  void process(std::span<float> left, std::span<float> right) override {
    for (std::size_t i = 0; i < left.size(); ++i) left[i] = right[i] = held_ ? level_ : 0.0f;
  }
  bool idle() const override { return !held_; }

 private:
  float level_;
  std::shared_ptr<std::vector<int>> seen_;
  bool held_ = false;
};

struct Probe {
  std::shared_ptr<std::vector<int>> velocities = std::make_shared<std::vector<int>>();
  std::shared_ptr<std::size_t> builds = std::make_shared<std::size_t>(0);

  // Slot i's engine plays 0.1 x (i + 1): what is heard tells which layers sound.
  RenderSound sound(std::vector<std::size_t> slots, bool room_only = false) const {
    RenderSound s;
    for (const std::size_t slot : slots) {
      HeardLayers::Entry e;
      e.params.set("variation", static_cast<double>(slot)).value();
      e.slot = slot;
      e.settings = tessaline::live::kDefaultLayer;
      s.heard.layers.push_back(e);
    }
    s.heard.room_slot = slots.empty() ? 0 : slots.back();
    s.heard.room_only = room_only;
    s.build = [v = velocities, n = builds](const tessaline::EngineSpec&, const tessaline_core::params::Params& p, double)
        -> std::expected<std::unique_ptr<tessaline_core::stream::Engine>, std::string> {
      ++*n;
      return std::make_unique<VelocityProbe>(0.1f * static_cast<float>(p.get("variation") + 1.0), v);
    };
    return s;
  }
};

std::vector<midi::Event> notes(std::initializer_list<int> velocities) {
  std::vector<midi::Event> out;
  double t = 0.0;
  for (const int v : velocities) {
    out.push_back({midi::NoteOn{60, static_cast<std::uint8_t>(v)}, t, 0});
    out.push_back({midi::NoteOff{60}, t + 0.05, 0});
    t += 0.1;
  }
  return out;
}

TEST(RenderHeard, TheTouchCurveShapesTheFilesVelocitiesOnlyForAllNotes) {
  struct Case {
    bool all_notes;
    std::vector<int> want;
  };
  for (const Case& c : {Case{false, {1, 64, 127}}, Case{true, {20, 20, 20}}}) {
    Probe probe;
    RenderSound s = probe.sound({0});
    s.touch.shape = tessaline::touch::Shape::Fixed;  // every note at its loudest
    s.touch.loudest = 20;
    s.touch.all_notes = c.all_notes;
    auto r = tessaline::live::render_heard(s, notes({1, 64, 127}), 0.5, [](double) { return true; });
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*probe.velocities, c.want) << c.all_notes;
    EXPECT_EQ(r->notes, 3u);
  }
}

TEST(RenderHeard, LayersSoundTogetherAndTheRoomOnlyLayerIsSilent) {
  struct Case {
    std::vector<std::size_t> slots;
    bool room_only;
    float peak;
  };
  for (const Case& c : {Case{{0}, false, 0.1f}, Case{{0, 2}, false, 0.4f}, Case{{1, 3}, true, 0.2f}}) {
    Probe probe;
    auto r = tessaline::live::render_heard(probe.sound(c.slots, c.room_only), notes({100}), 0.5,
                                           [](double) { return true; });
    ASSERT_TRUE(r) << r.error();
    float peak = 0.0f;
    for (const float x : r->left) peak = std::max(peak, x);
    EXPECT_NEAR(peak, c.peak, 1e-5) << c.slots.size() << " layers, room only " << c.room_only;
    EXPECT_EQ(*probe.builds, c.slots.size());
  }
}

TEST(RenderHeard, MoreThanHalfOfTheMemoryIsRefusedBeforeAnyBuild) {
  Probe probe;
  RenderSound s = probe.sound({0});
  s.rate = 48000.0;
  // An hour at 48 kHz is 1.38 GB of samples.
  s.memory = 2'700'000'000;
  std::vector<midi::Event> hour = {{midi::NoteOn{60, 90}, 3599.5, 0}, {midi::NoteOff{60}, 3599.6, 0}};
  auto refused = tessaline::live::render_heard(s, hour, 0.5, [](double) { return false; });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "this render would need about 1.4 GB of memory, more than half of this machine's 2.7 GB: shorten the MIDI "
            "file or lower the sample rate");
  EXPECT_EQ(*probe.builds, 0u);
  // Twice as much memory, or none known: it starts (and is stopped at once here).
  for (const std::optional<std::uint64_t> memory : {std::optional<std::uint64_t>(5'600'000'000), std::optional<std::uint64_t>()}) {
    s.memory = memory;
    EXPECT_TRUE(tessaline::live::render_heard(s, hour, 0.5, [](double) { return false; }));
  }
  EXPECT_EQ(*probe.builds, 2u);
}

}  // namespace
