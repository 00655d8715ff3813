// The exact render's edges: no events at all, and a note struck as the render ends.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tessaline-core/model/model.hpp"
#include "tessaline-core/render/exact_render.hpp"
#include "tessaline-core/render/voice_render.hpp"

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

namespace {

// With the body, soundboard, strings and reverb off, the render is the note's own voice panned
// and scaled, plus a share of its knock: built here from the model and the voice directly, with
// the voice straddling the mixer's window boundaries.
TEST(ExactRender, ALoneNoteIsItsVoicePannedAtItsOnset) {
  tessaline_core::params::Params params;
  for (const char* off : {"body", "soundboard", "reverb_amount", "resonance", "string_ring"})
    ASSERT_TRUE(params.set(off, 0.0).has_value()) << off;
  midi::Performance p;
  p.events = {{.kind = midi::NoteOn{72, 100}, .time = 0.5, .channel = 0},
              {.kind = midi::NoteOff{72}, .time = 1.5, .channel = 0}};
  const render::RenderOptions o = draft(0.5);
  const auto got = render::render(p, params, o);

  const tessaline_core::params::Params resolved = params.resolved();
  const tessaline_core::model::Model model(resolved, 48000.0, o.seed);
  const std::uint64_t seed = 0 + o.seed * 0x100000001b3ULL;
  const auto spec =
      model.note(72, 100, false, tessaline_core::model::NoteOptions::of(render::QualityLevel::Draft), seed);
  const std::vector<render::Segment> segs = {{0.0, 1.0, false}, {1.0, 1.5, true}};
  const auto voice = render::render_voice(spec, segs, 48000.0, seed);
  const double gain = std::pow(10.0, resolved.output_gain_db() / 20.0) * 0.08;
  const double theta = (spec.stereo_pos + 0.5) * M_PI / 2.0;
  const std::size_t onset = 24000, knock = std::max<std::size_t>(2, std::llround(spec.thump_len * 48000.0));
  ASSERT_GT(voice.size(), 40000u);  // past the first window boundary at 32768
  ASSERT_GE(got.left.size(), onset + 40000);
  double worst = 0.0, peak = 0.0;
  for (std::size_t t = 0; t < onset + 40000; ++t) {
    double l = 0.0;
    if (t >= onset) {
      const std::size_t k = t - onset;
      l = std::sqrt(2.0) * std::cos(theta) * voice[k];
      if (k < knock) l += 0.15 * spec.thump_amp * std::sin(M_PI * static_cast<double>(k) / static_cast<double>(knock));
    }
    worst = std::fmax(worst, std::fabs(got.left[t] - gain * l));
    peak = std::fmax(peak, std::fabs(gain * l));
  }
  ASSERT_GT(peak, 1e-3);
  EXPECT_LT(worst, 1e-6 * peak);
}

}  // namespace
