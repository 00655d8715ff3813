// The program icon for the window system, from the picture the GUI carries.
#include <stb_image.h>

#include "tessaline/live/gui/widgets.hpp"
#include "tessaline/live/window/window.hpp"

namespace tessaline::live::gui {

bool with_program_icon(WindowOptions& options) {
  int w = 0, h = 0, channels = 0;
  const auto png = icon_png();
  unsigned char* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &channels, 4);
  if (!pixels) return false;
  options.icon_width = w;
  options.icon_height = h;
  options.icon_pixels.assign(pixels, pixels + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  stbi_image_free(pixels);
  return true;
}

}  // namespace tessaline::live::gui
