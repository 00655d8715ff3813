#pragma once
// The render command's run: a MIDI file made into a finished audio file, with its reports.
// The main thread; everything it prints goes to standard error.
#include <expected>

#include "tessaline/cli/render_args.hpp"

namespace tessaline::cli {

// Checks the options, reads and parses the input, builds the sound, renders it, holds a
// variation at the preset's loudness, applies the band level, normalisation or levelling,
// writes the audio file and the reports. Status 2 for a file that cannot be written, else 1.
std::expected<void, render::RenderFailure> render_with(RenderArgs args);

}  // namespace tessaline::cli
