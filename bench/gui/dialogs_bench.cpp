// The boxes' UI build on a headless context (NewFrame, the box as Gui::dialog draws it, Render):
// a preset list of 500 rows (rows outside the scroll area are skipped), the compare box with
// every slider differing and the seed row, the help table; and whole frames of the compare box
// over the main screen at 1600 x 992 on llvmpipe. Targets p99: 2, 2, 1 and 12 ms.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include <fmt/format.h>

#include "bench/gui/gl_window.hpp"
#include "bench/gui/headless_context.hpp"
#include "bench/live/bench_app.hpp"
#include "tessaline/live/gui/fonts.hpp"
#include "tessaline/live/gui/gui.hpp"
#include "tessaline/live/gui/style.hpp"

namespace {

using namespace tessaline::live;
using namespace tessaline::live::gui;
using Clock = std::chrono::steady_clock;

ListBox presets_of(std::size_t rows) {
  ListBox box{.title = "Preset", .items = {}, .selected = 250, .purpose = ListPurpose::Presets};
  for (std::size_t i = 0; i < rows; ++i) {
    if (i % 25 == 0) box.items.push_back({fmt::format("heading:group {}", i / 25), fmt::format("Group {}", i / 25)});
    box.items.push_back({fmt::format("set:{}", i), fmt::format("Preset number {}\tA warm sound for the evening, {}", i, i)});
  }
  return box;
}

// Every parameter of the table differs, each under its tenth as a heading, and the seed.
void compare_all(App& app) {
  Params other = app.sound().params();
  const auto& table = tessaline_core::params::catalogue();
  Compare c;
  c.own = app.sound().params();
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto& s = table[i];
    other.values[i] = s.min + (s.max - s.min) * 0.7;
    c.differing.emplace_back(fmt::format("Panel {}", i / 10), std::string(s.name));
  }
  c.other = other;
  c.other_name = "Other";
  c.own_name = app.sound().preset_name();
  c.hidden_differences = true;
  app.sound().start_compare(std::move(c));
  app.view().open(CompareBox{});
}

void box_build(benchmark::State& state, const std::function<void(App&)>& open) {
  bench_live::BenchApp b(0);
  if (!b.app) return state.SkipWithError(b.error.c_str());
  ImGuiContext* context = bench_gui::headless_context(ImVec2(800.0f, 400.0f));  // over the box: the hover paths run too
  Gui gui(std::move(b.app));
  open(*gui.app);
  std::vector<double> us;
  us.reserve(1 << 16);
  for (auto _ : state) {
    const auto t0 = Clock::now();
    ImGui::NewFrame();
    gui.dialog();
    ImGui::Render();
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  b.app = std::move(gui.app);
  ImGui::DestroyContext(context);
  bench_live::percentiles(state, us);
}

void PresetList500Build(benchmark::State& state) {
  box_build(state, [](App& a) { a.view().open(presets_of(500)); });
}
BENCHMARK(PresetList500Build)->Unit(benchmark::kMicrosecond)->Iterations(3000);

void CompareAllSlidersBuild(benchmark::State& state) { box_build(state, compare_all); }
BENCHMARK(CompareAllSlidersBuild)->Unit(benchmark::kMicrosecond)->Iterations(3000);

void HelpTableBuild(benchmark::State& state) {
  box_build(state, [](App& a) { a.open_dialog(ActionKind::Help, 0); });
}
BENCHMARK(HelpTableBuild)->Unit(benchmark::kMicrosecond)->Iterations(3000);

// Whole frames: input, tick, the main screen, the compare box, drawing and finishing.
void CompareWholeFrame(benchmark::State& state) {
  bench_gui::GlWindow gl(1600, 992);
  bench_live::BenchApp made(0);
  if (!gl.ok() || !made.app) return state.SkipWithError("no OpenGL window or no App");
  Gui gui(std::move(made.app));
  gui.backend = gl.backend;
  compare_all(*gui.app);
  std::vector<double> ms;
  double t = 0.0;
  for (auto _ : state) {
    FrameInput input;
    input.time = t += 0.033;
    input.events.emplace_back(PointerMoved{800.0f, 400.0f});
    const auto t0 = Clock::now();
    ImGui_ImplOpenGL3_NewFrame();
    gui.frame(input);
    gl.draw();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::ranges::sort(ms);
  if (!ms.empty()) {
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  }
  state.counters["load_1min"] = bench_gui::load_average();
  (void)gui.app->sound().end_compare();
  gui.drop();
}
BENCHMARK(CompareWholeFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
