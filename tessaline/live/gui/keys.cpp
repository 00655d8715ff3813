// The key dispatcher: a stand-in until the key table lands here.
#include "tessaline/live/gui/gui.hpp"

namespace tessaline::live::gui {

void Gui::key(const Key&, std::uint8_t) {}

}  // namespace tessaline::live::gui
