// The save-preset dialog, the questions and the audio-saved dialog.
#include <algorithm>

#include "tessaline/live/gui/dialog_parts.hpp"

namespace tessaline::live::gui {

double name_scroll(double caret_x, double inner) { return std::max(0.0, caret_x - inner + 2.0); }

}  // namespace tessaline::live::gui
