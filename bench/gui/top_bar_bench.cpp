// The UI build of the top bar and the status line (with the meters) on a headless context: one
// iteration is NewFrame, both groups, Render, as the main screen draws them every frame, with
// the App on the silent output and every text and meter live. Target p99 1 ms.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "bench/gui/headless_context.hpp"
#include "bench/live/bench_app.hpp"
#include "tessaline/live/gui/fonts.hpp"
#include "tessaline/live/gui/gui.hpp"
#include "tessaline/live/gui/screen_parts.hpp"
#include "tessaline/live/gui/style.hpp"

namespace {

using namespace tessaline::live::gui;

void TopBarAndStatusLineBuild(benchmark::State& state) {
  bench_live::BenchApp b(0);
  if (!b.app) return state.SkipWithError(b.error.c_str());
  ImGuiContext* context = bench_gui::headless_context(ImVec2(700.0f, 17.0f));  // over the bar: the hover paths run too
  Gui gui(std::move(b.app));
  // Peaks of 0.6 and 1.0 held, the levels fallen below them.
  gui.app->meters().take({.left = 0.6f, .right = 1.0f}, gui.app->services().now());
  gui.app->meters().take({.left = 0.4f, .right = 0.5f}, gui.app->services().now());
  const ScreenFrame frame = screen_frame({0.0f, 0.0f, 1600.0f, 992.0f}, tessaline::live::Capabilities{});
  auto us = bench_gui::timed_main_area(state, [&] {
    top_bar(gui, frame);
    status_group(gui, frame);
  });
  b.app = std::move(gui.app);
  ImGui::DestroyContext(context);
  bench_live::percentiles(state, us);
}
BENCHMARK(TopBarAndStatusLineBuild)->Unit(benchmark::kMicrosecond)->Iterations(5000);

}  // namespace
