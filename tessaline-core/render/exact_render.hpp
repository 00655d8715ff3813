#pragma once
// The exact offline render of a whole performance of the piano in one pass, without blocks:
// every note an independent voice (rendered in chunks of 64 on the process-wide worker pool,
// mixed in note order on the calling thread), then knock, body, soundboard, sympathetic strings,
// EQ and reverb over whole-song 64-bit buffers. The samples do not depend on the thread count.
// Any thread but the sound thread; it allocates whole-song buffers.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "tessaline-core/midi/performance.hpp"
#include "tessaline-core/params/params.hpp"
#include "tessaline-core/render/quality_level.hpp"
#include "tessaline-core/render/rendered.hpp"

namespace tessaline_core::render {

struct RenderOptions {
  double tail = 0.0;  // s after the last event, at least 0
  std::uint64_t seed = 1;
  std::uint32_t sample_rate = 48000;
  QualityLevel quality = QualityLevel::Final;
  // Told how many of the notes are rendered after each chunk of them, on the calling thread, so
  // that a long render can show how far it is; may be empty.
  std::function<void(std::size_t done, std::size_t notes)> progress = nullptr;
};

// The performance's piano notes (keys 21 to 108; others are passed over) rendered with `params`.
// `extra` of the result counts the partials.
Rendered render(const midi::Performance& performance, const params::Params& params, const RenderOptions& options);

// About how many bytes the render of `seconds` (last event plus tail) at `sample_rate` holds at
// its peak with `threads` workers: its whole-song buffers and convolution results, and the
// voices of one chunk.
double working_set_bytes(double seconds, std::uint32_t sample_rate, std::size_t threads) noexcept;

}  // namespace tessaline_core::render
