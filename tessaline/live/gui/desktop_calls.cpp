// The boxes' desktop calls.
#include "tessaline/live/gui/desktop_calls.hpp"

namespace tessaline::live::gui {

// FIXME: through tessaline::desktop (open, show_in_folder, copy) once it lands.
std::string open_target(std::string_view) { return "Opening files is not available in this build"; }
std::string show_target(const std::filesystem::path&) { return "The file manager is not available in this build"; }
std::string copy_text(std::string_view) { return "The clipboard is not available in this build"; }

}  // namespace tessaline::live::gui
