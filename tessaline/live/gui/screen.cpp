// The main screen: a stand-in until the screen's own code lands here.
#include "tessaline/live/gui/gui.hpp"

namespace tessaline::live::gui {

void Gui::screen(const Rect&) {}

}  // namespace tessaline::live::gui
