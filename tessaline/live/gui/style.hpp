#pragma once
// The window's look: the dark theme whatever the desktop's, and what the stock widgets share.

namespace tessaline::live::gui {

// On the current context: the dark colours, rounded frames, no settings file.
void set_style();

}  // namespace tessaline::live::gui
