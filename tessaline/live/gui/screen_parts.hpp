#pragma once
// The main screen's groups below the status line, each drawn by its own file. Gui::screen
// (screen.cpp) calls them in this order, top to bottom; each runs the one action it picked
// before the next is drawn.
#include <array>
#include <string>

#include "tessaline/live/gui/gui.hpp"
#include "tessaline/live/gui/rect.hpp"

namespace tessaline::live::gui {

// The screen's frame, as Gui::screen worked it out from its rectangle (left L0, top T, right R0,
// bottom B).
struct ScreenFrame {
  Rect area;           // L0, T, R0, B
  float x0 = 0.0f;     // L0 + 8: the content's left edge
  float right = 0.0f;  // R0 - 8: the content's right edge (R)
  float bz = 0.0f;     // 54 without the file row, else 0: how far the slots and all below move up
  Capabilities capabilities = {};  // the front end's: the file row, the output and delay, the MIDI out box
};
ScreenFrame screen_frame(const Rect& area, const Capabilities& capabilities);

// The first two groups: the top bar (screen.cpp) and the status line with the meters
// (status_line.cpp).
void top_bar(Gui& gui, const ScreenFrame& s);
void status_group(Gui& gui, const ScreenFrame& s);

// With a transport: Play, Render, Make video, the times and the file strip (T + 88 to T + 134).
void file_row(Gui& gui, const ScreenFrame& s);
// The three-way settings switch, in `rect`.
void sliders_switch(Gui& gui, const Rect& rect);
// The buttons row, in `rect`.
void buttons_row(Gui& gui, const Rect& rect);
// The four slots and, with the machine's MIDI ports, the MIDI out box.
void slots_row(Gui& gui, const ScreenFrame& s);
// The selection row and the sound area.
void sound_area(Gui& gui, const ScreenFrame& s);
// The info line, the take row, the status message, the pedals, then the keyboard hand-off
// (gui.keyboard_rect).
void take_row(Gui& gui, const ScreenFrame& s);
// The take row's text of the band levels the companion program set per MIDI channel (0 for none),
// empty when none is set.
std::string band_levels_text(const std::array<float, 16>& levels);

}  // namespace tessaline::live::gui
