#pragma once
// The App's calls into the desktop: the MIDI file chooser and its answer, the details copied,
// files shown in the file manager or opened, a text copied.
// The window's thread.
#include <functional>
#include <string>
#include <string_view>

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

// What a desktop call asks for: the target opened with the program the desktop chose for it, or
// shown in the file manager.
enum class DesktopAsk : unsigned char { Open, Show };

// A failure's words on the status line, made from the desktop's message.
using DesktopWording = std::function<std::string(std::string_view error)>;

// The App's one way to open or show through the desktop, for the window and its boxes alike. It
// returns at once: the desktop's helper runs on, and nothing waits for it, not the tick and not
// the end of the program. A failure at once goes on the status line in the words of `now`; one
// that comes later, taken by the tick, in the words of `later` (empty: the desktop's message as it
// is). Whether it failed at once.
bool desktop_call(App& app, DesktopAsk ask, std::string_view target, const DesktopWording& now,
                  DesktopWording later = {});

// Once a tick: the messages of desktop calls that failed in the background.
void take_desktop_later(App& app);

// Puts `text` on the clipboard; nothing, or the clipboard's error.
std::string copy_text(App& app, std::string_view text);

}  // namespace tessaline::live
