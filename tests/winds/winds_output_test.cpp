// The wind engine's output chain: equaliser, room, gain, and handing the room over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tessaline-core/stream/room/room.hpp"
#include "tests/winds/winds_harness.hpp"

using namespace winds_test;

namespace {
double peak(const std::vector<double>& x) {
  double m = 0;
  for (double v : x) m = std::max(m, std::abs(v));
  return m;
}
}  // namespace

TEST(WindsOutput, RoomRingsOnAfterTheVoicesAndKeepsTheEngineAwake) {
  auto p = knobs({{"wind_inst", 9}, {"reverb_amount", 0.4}, {"reverb_decay", 1.2}});
  tw::WindsEngine e(p, kRate, 5);
  EXPECT_EQ(e.room_label(), tessaline_core::stream::room::key(p.resolved(), kRate, 5));
  EXPECT_NE(e.room_label(), "off");
  EXPECT_TRUE(e.idle());  // a room that has heard nothing is not busy
  const auto r = render(e, {on(0.0, 72), off(0.3, 72)}, 6.0);
  // The render went on past the voices while the room rang, then stopped once it settled.
  EXPECT_GT(r.left.size(), static_cast<std::size_t>(1.0 * kRate));
  EXPECT_LT(r.left.size(), static_cast<std::size_t>(6.0 * kRate));
  EXPECT_TRUE(e.voices().empty());
  EXPECT_TRUE(e.idle());
  // Half a second after the note's end there is still reverberation.
  EXPECT_GT(energy(r.left, static_cast<std::size_t>(0.8 * kRate), 4800), 0.0);
}

TEST(WindsOutput, TakeRoomLeavesTheEngineDryAndWithoutItsGain) {
  auto p = knobs({{"wind_inst", 9}, {"reverb_amount", 0.4}});
  tw::WindsEngine wet(p, kRate, 5), handed(p, kRate, 5);
  auto h = handed.take_room();
  ASSERT_TRUE(h.has_value());
  EXPECT_TRUE(h->room.has_value());
  EXPECT_EQ(h->label, wet.room_label());
  EXPECT_FLOAT_EQ(h->gain, wet.gain());
  auto dry_p = knobs({{"wind_inst", 9}});
  tw::WindsEngine dry(dry_p, kRate, 5);
  const std::vector<midi::Event> evs = {on(0.0, 72), off(0.3, 72)};
  const auto rh = render(handed, evs, 0.2), rd = render(dry, evs, 0.2);
  // Without room and gain it is the dry engine's sound divided by the gain.
  ASSERT_GE(rh.left.size(), 9600u);
  for (std::size_t i = 0; i < 9600; ++i) ASSERT_NEAR(rh.left[i] * dry.gain(), rd.left[i], 1e-6);
  // A second hand-over has no room left to give.
  auto again = handed.take_room();
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(again->room.has_value());
}

TEST(WindsOutput, EqualiserShapesTheOutput) {
  auto flat = knobs({{"wind_inst", 0}});
  auto cut = knobs({{"wind_inst", 0}, {"eq_500", -12.0}, {"eq_1k", -12.0}, {"eq_2k", -12.0}});
  tw::WindsEngine a(flat, kRate, 2), b(cut, kRate, 2);
  const std::vector<midi::Event> evs = {on(0.0, 69), off(0.6, 69)};
  const auto ra = render(a, evs, 0.2), rb = render(b, evs, 0.2);
  const double fa = magnitude(ra.left, 9600, 14400, 880.0), fb = magnitude(rb.left, 9600, 14400, 880.0);
  EXPECT_LT(20 * std::log10(fb / fa), -9.0);
  EXPECT_GT(peak(rb.left), 0.0);
}
