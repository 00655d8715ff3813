// The open box: a stand-in until the boxes land here.
#include "tessaline/live/gui/gui.hpp"

namespace tessaline::live::gui {

void Gui::dialog() {}

}  // namespace tessaline::live::gui
