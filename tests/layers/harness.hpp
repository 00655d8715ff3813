#pragma once
// Driving a layer mix in the tests: blocks or pieces into growing stereo buffers.
#include <memory>
#include <span>
#include <vector>

#include "tessaline-core/stream/layers/layer_mix.hpp"
#include "tests/layers/tone_engine.hpp"

namespace layers_test {

using tessaline_core::stream::layers::LayerMix;
using tessaline_core::stream::layers::LayerSettings;

struct Stereo {
  std::vector<float> left, right;
};

// Appends one block (or a piece of n frames) rendered by `engine`.
inline void render_into(ts::Engine& engine, Stereo& out, std::size_t n = kBlock, bool piece = false) {
  std::vector<float> l(kBlock, 7.0f), r(kBlock, 7.0f);  // stale contents must be overwritten
  if (piece) {
    engine.process_piece(std::span(l).first(n), std::span(r).first(n));
  } else {
    engine.process(l, r);
  }
  out.left.insert(out.left.end(), l.begin(), l.begin() + static_cast<std::ptrdiff_t>(n));
  out.right.insert(out.right.end(), r.begin(), r.begin() + static_cast<std::ptrdiff_t>(n));
}

inline Stereo blocks(ts::Engine& engine, std::size_t count) {
  Stereo s;
  for (std::size_t i = 0; i < count; ++i) render_into(engine, s);
  return s;
}

inline LayerSettings on_channels(std::uint16_t channels, float level = 0.0f, float delay = 0.0f, std::int8_t octave = 0) {
  return LayerSettings{level, delay, channels, octave};
}

// A tone engine for a mix, with a handle on its log.
inline std::unique_ptr<ToneEngine> tone(ToneSpec spec, std::shared_ptr<Log>& log) {
  auto e = std::make_unique<ToneEngine>(std::move(spec));
  log = e->log();
  return e;
}

}  // namespace layers_test
