#include "tessaline/standalone/window_hooks.hpp"

#include <GLFW/glfw3.h>

#include "tessaline/browse/browse.hpp"
#include "tessaline/desktop/desktop.hpp"

// GLFW's X11 call, declared as glfw3native.h does (an X Window is an unsigned long), without the
// X extension headers that header pulls in.
extern "C" unsigned long glfwGetX11Window(GLFWwindow* window);

namespace tessaline {

// The clipboard and the choosers' owner are the open window's: the one whose context is current
// on the window's thread, where both are asked.
void set_desktop_hooks() {
  desktop::set_clipboard([](const std::string& text) -> std::expected<void, std::string> {
    GLFWwindow* window = glfwGetCurrentContext();
    if (window == nullptr) return std::unexpected("no window is open to hold it");
    glfwSetClipboardString(window, text.c_str());
    return {};
  });
  browse::set_owner([]() -> std::optional<unsigned long> {
    GLFWwindow* window = glfwGetCurrentContext();
    if (window == nullptr) return std::nullopt;
    const unsigned long x = glfwGetX11Window(window);
    if (x == 0) return std::nullopt;
    return x;
  });
}

}  // namespace tessaline
