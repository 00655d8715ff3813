#pragma once
// The gain that holds a varied sound at its preset's loudness: short excerpts of the song are
// rendered with the preset and with the variation, and their loudness compared. The renders are
// bounded whatever the song's length (at most six 4-second excerpts, or one of at most 19 s).
// The rendering thread; allocates.
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "tessaline-core/midi/performance.hpp"
#include "tessaline-core/ear/bands.hpp"
#include "tessaline/sound/sound_build.hpp"

namespace tessaline::render {

struct Window {
  double start = 0.0;  // seconds
  double length = 0.0;
  friend bool operator==(const Window&, const Window&) = default;
};

// Where the song is measured: one window over a short song, else up to six of 3 s spread over
// it, each starting at or near an onset and at least 3 s from the others. Empty without onsets.
std::vector<Window> song_windows(std::span<const tessaline_core::midi::Event> events);

// The excerpts laid end to end, 3 s apart, each with up to 1 s of pre-roll in which the pedals,
// controllers and bends in force are restated; notes still sounding at an excerpt's end are
// released there, with every pedal the excerpt met.
struct SliceSong {
  std::vector<tessaline_core::midi::Event> events;
  std::vector<Window> windows;  // the song windows as placed in the slice song
};
SliceSong slice_song(std::span<const tessaline_core::midi::Event> events, std::span<const Window> windows);

// The windows' samples of both channels (48 kHz), each window made into band frames of its own.
std::vector<tessaline_core::ear::BandFrame> slice_bands(std::span<const float> left, std::span<const float> right,
                                std::span<const Window> windows);

// The trim in dB for the variation set in `sound` (built from `layers`) on `song`: the preset and
// the variation each rendered over the same excerpts at 48 kHz, whatever the render's own rate.
std::expected<double, std::string> vary_trim(const SoundArgs& sound, const ChosenLayers& layers,
                                             const tessaline_core::midi::Performance& song);

}  // namespace tessaline::render
