#pragma once
// Reading the versions of one piece at the playback rate, matching their loudness, drawing their
// overviews, and building the clip engine that plays them. Calling thread (never the sound
// thread): reads files, allocates, plans FFTs.
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "tessaline-core/stream/engine.hpp"
#include "tessaline/clips/clip_engine.hpp"
#include "tessaline/compare/sets.hpp"

namespace tessaline::compare {

inline constexpr std::size_t kOverviewColumns = 600;

using Overview = std::vector<float>;

struct LoadedSet {
  std::vector<Overview> overviews;  // per clip; with a MIDI file one more over all clips
  std::unique_ptr<tessaline_core::stream::Engine> engine;  // a ClipEngine owning the clips
  tessaline::clips::ClipControl control;
  std::vector<double> offsets_db;  // the gain matching applied; 0 for the silent MIDI version
};

// Every call reads the files again: once to measure them (measure.hpp), refusing a set that would
// take more than half of the machine's memory before holding any of it, then to hold them. With
// a MIDI file the clips end with a silent one.
std::expected<LoadedSet, std::string> load(const Set& set, double rate, bool match);

// The RMS of each of 600 columns over the first `n` frames of `clips` together.
Overview overview(std::span<const tessaline::clips::Clip* const> clips, std::uint64_t n);

}  // namespace tessaline::compare
