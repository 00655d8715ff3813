// The on-screen keyboard: a stand-in until the keyboard's own code lands here.
#include "tessaline/live/gui/gui.hpp"

namespace tessaline::live::gui {

void Gui::keyboard(const Rect&) {}

}  // namespace tessaline::live::gui
