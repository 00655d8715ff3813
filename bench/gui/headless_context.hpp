#pragma once
// A headless Dear ImGui context at the design size, with the window's style and faces: what the
// UI-build benches draw into. The pointer rests at `pointer`, so that the hover paths run too.
#include <imgui.h>

#include "tessaline/live/gui/fonts.hpp"
#include "tessaline/live/gui/style.hpp"

namespace bench_gui {

inline ImGuiContext* headless_context(ImVec2 pointer) {
  ImGuiContext* context = ImGui::CreateContext();
  tessaline::live::gui::set_style();
  tessaline::live::gui::build_fonts(1.0f);
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(1600.0f, 992.0f);
  io.DeltaTime = 1.0f / 60.0f;
  io.MousePos = pointer;
  return context;
}

}  // namespace bench_gui
