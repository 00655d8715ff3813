/*
 * Both functions cut a span after an onset at each real change of state and close with a segment
 * that reaches the span's end. They differ in the start: one takes it as undamped, the other reads
 * it from the changes up to the onset.
 */
#include "tessaline-core/render/segments.hpp"

namespace tessaline_core::render {

std::vector<Segment> key_segments(std::span<const DamperChange> timeline, double onset, double span) {
  std::vector<Segment> out;
  bool damped = false;
  double start = 0.0;
  for (const DamperChange& c : timeline) {
    const double d = c.time - onset;
    if (d <= 0.0) continue;
    if (d >= span) break;
    if (c.damped == damped) continue;
    out.push_back({start, d, damped});
    start = d;
    damped = c.damped;
  }
  // With onset 2, span 3 and a damped change at 2.5, the list is 0 to 0.5 undamped, then 0.5 to 3
  // damped.
  out.push_back({start, span, damped});
  return out;
}

}  // namespace tessaline_core::render

namespace tessaline_core::sympathetic {

std::vector<render::Segment> pedal_segments(std::span<const PedalChange> timeline, double onset, double span) {
  bool down = false;
  std::size_t next = 0;
  for (; next < timeline.size() && timeline[next].time <= onset; ++next) down = timeline[next].down;
  std::vector<render::Segment> out;
  double start = 0.0;
  for (; next < timeline.size(); ++next) {
    const double d = timeline[next].time - onset;
    if (d >= span) break;
    if (timeline[next].down == down) continue;
    out.push_back({start, d, !down});
    start = d;
    down = timeline[next].down;
  }
  out.push_back({start, span, !down});
  return out;
}

}  // namespace tessaline_core::sympathetic
