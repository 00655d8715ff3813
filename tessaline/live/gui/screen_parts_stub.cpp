// Stand-ins for the main screen's lower groups until their own files land.
#include "tessaline/live/gui/screen_parts.hpp"

namespace tessaline::live::gui {

void sound_area(Gui&, const ScreenFrame&) {}

}  // namespace tessaline::live::gui
