#pragma once
// The App's calls into the desktop: the MIDI file chooser and its answer, the details copied.
// The window's thread.
#include "tessaline/live/app.hpp"

namespace tessaline::live {

// Opens the MIDI file chooser in the "midi_folder" setting or at the open file, unless one is
// open already; either way the status asks for the choice.
void browse_midi_file(App& app);

// Once a tick: the chooser's answer, when it came. A file: its folder kept as "midi_folder",
// then the file opened, not playing. A cancel: "No file chosen."; a chooser that could not be
// shown says why.
void take_midi_browse(App& app);

// The details on the clipboard, the About box (re)opened saying so; or the reason in the status.
void copy_details(App& app);

}  // namespace tessaline::live
