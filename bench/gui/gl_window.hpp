#pragma once
// What the window's benchmarks draw into: a GLFW window with an OpenGL 3.2 context and Dear
// ImGui's OpenGL 3 renderer, on the display given or on an Xvfb of its own (Mesa's llvmpipe).
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "tessaline/live/gui/gui.hpp"
#include "tessaline/live/gui/style.hpp"
#include "tessaline/live/window/window.hpp"
#include "tests/support/xvfb.hpp"

namespace bench_gui {

// The machine's load over the last minute, from /proc/loadavg.
inline double load_average() {
  std::ifstream in("/proc/loadavg");
  double one = 0.0;
  in >> one;
  return one;
}

// An Xvfb for the run when no display is set; DISPLAY then names it.
inline std::unique_ptr<sorvane_test::Xvfb>& bench_display() {
  static std::unique_ptr<sorvane_test::Xvfb> x;
  if (!x && !std::getenv("DISPLAY")) {
    auto started = sorvane_test::Xvfb::start(1600, 992, std::filesystem::temp_directory_path() / "bench_gui_xvfb.log");
    if (started) {
      x = std::move(*started);
      ::setenv("DISPLAY", x->display().c_str(), 1);
    }
  }
  return x;
}

class GlWindow {
 public:
  GlWindow(int width, int height) {
    bench_display();
    if (!glfwInit()) return;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    window = glfwCreateWindow(width, height, "bench", nullptr, nullptr);
    if (!window) return;
    glfwMakeContextCurrent(window);
    glfwSwapInterval(0);
    context = ImGui::CreateContext();
    tessaline::live::gui::set_style();
    ImGui_ImplOpenGL3_Init("#version 150");
    backend = tessaline::live::gui::opengl_backend();
    ImGui::GetIO().UserData = &backend;
  }
  ~GlWindow() {
    if (context) {
      ImGui_ImplOpenGL3_Shutdown();
      ImGui::DestroyContext(context);
    }
    if (window) glfwDestroyWindow(window);
    glfwTerminate();
  }
  bool ok() const { return window && context; }
  // The draw data of the frame just built onto the window, waited for until the GPU is done.
  void draw() {
    tessaline::live::gui::paint_window(window);
    glFinish();
  }

  GLFWwindow* window = nullptr;
  ImGuiContext* context = nullptr;
  tessaline::live::gui::Backend backend;
};

}  // namespace bench_gui
