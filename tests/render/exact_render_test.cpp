// The exact render's edges: no events at all, and a note struck as the render ends.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tessaline-core/render/exact_render.hpp"

namespace {

namespace midi = tessaline_core::midi;
namespace render = tessaline_core::render;

render::RenderOptions draft(double tail) {
  return {.tail = tail, .seed = 1, .sample_rate = 48000, .quality = render::QualityLevel::Draft};
}

TEST(ExactRender, NoEventsGiveNoSamples) {
  const auto r = render::render(midi::Performance{}, tessaline_core::params::Params{}, draft(0.5));
  EXPECT_TRUE(r.left.empty());
  EXPECT_TRUE(r.right.empty());
  EXPECT_EQ(r.notes, 0u);
  EXPECT_EQ(r.seconds, 0.0);
  EXPECT_EQ(r.peak_db, -std::numeric_limits<double>::infinity());
}

TEST(ExactRender, ANoteAtTheVeryEndCountsButHasNoSpan) {
  midi::Performance p;
  p.events = {{.kind = midi::NoteOn{60, 100}, .time = 0.0, .channel = 0},
              {.kind = midi::NoteOn{64, 100}, .time = 0.5, .channel = 0}};
  const auto r = render::render(p, tessaline_core::params::Params{}, draft(0.0));
  EXPECT_EQ(r.notes, 2u);
  EXPECT_GT(r.extra, 0u);
  // Never cut before the last event: 0.5 s at 48 kHz, plus the one sample at the end.
  EXPECT_GE(r.left.size(), 24000u);
  EXPECT_LE(r.left.size(), 24001u);
  EXPECT_TRUE(std::isfinite(r.peak_db));
}

}  // namespace
