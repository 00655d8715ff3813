#pragma once
// One frame of the main screen's body controls on the headless context, with the pointer, the
// wheel and the modifiers set by the test: what Gui::frame gives the screen (wheel steps, the
// pointer's activity), in a window over the whole design canvas.
#include <imgui.h>

#include <cfloat>
#include <functional>

#include "tests/gui/headless.hpp"

namespace sorvane_test {

struct Pointer {
  float x = -FLT_MAX;  // unknown by default
  float y = -FLT_MAX;
  bool down = false;
  int wheel = 0;
  bool moved = true;  // the pointer pressed or moved in this frame
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

inline Pointer at(float x, float y, bool down = false) { return {.x = x, .y = y, .down = down}; }

class BodyTest : public HeadlessGui {
 protected:
  // Draws `draw` in one frame with the pointer `p`.
  void body(const Pointer& p, const std::function<void(tessaline::live::gui::Gui&)>& draw) {
    tessaline::live::gui::Gui& g = gui();
    if (!baked_) {
      frame();  // bakes the faces and sets the canvas
      baked_ = true;
      // A frame with the body's window and no pointer first: ImGui finds the window under the
      // pointer among the windows of the frame before.
      body({}, draw);
    }
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = {1600.0f, 992.0f};
    io.DeltaTime = 0.05f;
    io.MousePos = {p.x, p.y};
    io.MouseDown[0] = p.down;
    io.MouseWheel = 0.0f;
    io.KeyShift = p.shift;
    io.KeyCtrl = p.ctrl;
    io.KeyAlt = p.alt;
    g.wheel_steps = p.wheel;
    g.pointer_active = p.moved;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos({0.0f, 0.0f});
    ImGui::SetNextWindowSize(io.DisplaySize);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollWithMouse |
                                   ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::Begin("body", nullptr, flags);
    draw(g);
    ImGui::End();
    ImGui::Render();
  }
  // Press at (x0, y0), drag to (x1, y1), let go there: three frames.
  void drag(float x0, float y0, float x1, float y1, const std::function<void(tessaline::live::gui::Gui&)>& draw) {
    body(at(x0, y0, true), draw);
    body(at(x1, y1, true), draw);
    body(at(x1, y1, false), draw);
  }

 private:
  bool baked_ = false;
};

}  // namespace sorvane_test
