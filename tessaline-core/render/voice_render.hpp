#pragma once
// One note's whole voice for the exact offline render: its partials as exponentially decaying
// sinusoids, sample by sample from complex recursive oscillators whose decay bends at segment
// boundaries, then the fade-in and onset rise, the contact noise burst and the attack residual.
// Any thread; allocates the voice once (again only for a longer residual).
#include <cstdint>
#include <span>
#include <vector>

#include "tessaline-core/model/note_spec.hpp"
#include "tessaline-core/render/segments.hpp"

namespace tessaline_core::render {

// Where each partial has fallen 120 dB below its start (by |amplitude|), or the segments' end
// when it never does; seconds after the onset.
std::vector<double> partial_ends(std::span<const model::Partial> partials, std::span<const Segment> segments);

// The voice from the onset until every partial has fallen 120 dB (at least one sample), longer
// when the residual is. `seed` (the note's) feeds only the noise burst.
std::vector<float> render_voice(const model::NoteSpec& spec, std::span<const Segment> segments, double sample_rate,
                                std::uint64_t seed);

}  // namespace tessaline_core::render
