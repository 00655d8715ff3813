#pragma once
// The boxes on the headless context: clicks and keys into frames, the open pop-up window, and
// the texts the frame laid out (the toolkit's log of its text and buttons).
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "tessaline/live/gui/dialogs.hpp"
#include "tests/gui/headless.hpp"

namespace sorvane_test {

class DialogGui : public HeadlessGui {
 protected:
  using Events = std::vector<tessaline::live::gui::InputEvent>;
  // Two frames: a box is at its final size by its second.
  void settle(float w = 1600.0f, float h = 992.0f) {
    frame({}, w, h);
    frame({}, w, h);
  }
  // A press and release at (x, y) in one frame, then a frame to let the release land.
  void click_at(float x, float y, std::uint8_t modifiers = 0) {
    using namespace tessaline::live::gui;
    frame({PointerMoved{x, y}}, 1600.0f, 992.0f, modifiers);
    frame({PointerButton{0, true}}, 1600.0f, 992.0f, modifiers);
    frame({PointerButton{0, false}}, 1600.0f, 992.0f, modifiers);
  }
  void key(tessaline::live::gui::Key k, std::uint8_t modifiers = 0) { gui().key(k, modifiers); }
  // The pop-up of the open box (its window's name is its title and "##over the sheet").
  ImGuiWindow* popup() {
    const auto& a = the_app();
    if (!a.dialog) return nullptr;
    const std::string name = tessaline::live::gui::dialog_title(a, *a.dialog) + "##over the sheet";
    return ImGui::FindWindowByName(name.c_str());
  }
  // The texts of one frame as the toolkit logs them (text lines, buttons, hints).
  std::string logged_frame() {
    ImGuiContext& g = *GImGui;
    g.LogEnabled = true;
    g.LogType = ImGuiLogType_Buffer;
    g.LogBuffer.clear();
    g.LogDepthRef = 0;
    g.LogDepthToExpand = g.LogDepthToExpandDefault = 99;
    g.LogLinePosY = FLT_MAX;
    frame();
    const std::string text = g.LogBuffer.c_str();
    g.LogEnabled = false;
    g.LogBuffer.clear();
    return text;
  }
};

}  // namespace sorvane_test
