#pragma once
// The render command's exact whole-song path (--legacy): what it can render, whether the machine
// can hold it, and the render. The main thread; the render spreads its notes over the worker pool.
#include <cstdint>
#include <expected>
#include <string>

#include "tessaline-core/midi/performance.hpp"
#include "tessaline-core/params/params.hpp"
#include "tessaline-core/render/rendered.hpp"
#include "tessaline/sound/sound_build.hpp"

namespace tessaline::cli {

// The exact renderer plays one piano layer as it is: a wind sound, several layers, or one layer
// whose level, delay, channels or octave the layer mix would change are refused.
std::expected<void, std::string> check_legacy_sound(const ChosenLayers& layers,
                                                    const tessaline_core::params::Params& params);

// Refuses a song beyond the offline render's 2 hours, or whose working buffers would take more
// than half of the machine's memory, before any work; else renders it with the sound's seed and
// quality at `rate`, `tail` s past the last event. On a terminal, standard error shows how many of
// the notes are done as it goes.
std::expected<tessaline_core::render::Rendered, std::string> render_legacy(
    const tessaline_core::midi::Performance& song, const tessaline_core::params::Params& params,
    const SoundArgs& sound, double tail, std::uint32_t rate);

}  // namespace tessaline::cli
