#pragma once
// The App's calls into the desktop: the MIDI file chooser and its answer, the details copied,
// files shown in the file manager or opened.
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

// The desktop's show in folder and open for the App: the first failures come back now, for the
// caller's own wording; a failure of the later steps reaches the status line through the tick.
std::expected<void, std::string> show_in_folder(App& app, std::string_view path);
std::expected<void, std::string> open_with_desktop(App& app, std::string_view target);

// Once a tick: the messages of desktop calls that failed in the background.
void take_desktop_later(App& app);

}  // namespace tessaline::live
