#pragma once
// A headless Dear ImGui context at the design size, with the window's style and faces: what the
// UI-build benches draw into. The pointer rests at `pointer`, so that the hover paths run too.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <chrono>
#include <vector>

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

// One timed UI build per iteration: NewFrame, `draw` inside the full-window main area, Render.
// The microseconds of each.
template <typename Draw>
std::vector<double> timed_main_area(benchmark::State& state, Draw&& draw) {
  std::vector<double> us;
  us.reserve(1 << 16);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("main", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    draw();
    ImGui::End();
    ImGui::Render();
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  return us;
}

}  // namespace bench_gui
