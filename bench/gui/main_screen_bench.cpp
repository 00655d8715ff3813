// The UI build of the whole main screen on a headless context in the All mode with the piano's
// panels (about 100 slider rows), data/demo/swing.mid playing and eight keys held beside the
// file's: one iteration is NewFrame, Gui::screen, Render. Target p99 2 ms.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <chrono>
#include <vector>

#include "bench/gui/headless_context.hpp"
#include "bench/gui/playing_screen.hpp"
#include "bench/live/bench_app.hpp"
#include "tessaline/live/gui/fonts.hpp"
#include "tessaline/live/gui/gui.hpp"
#include "tessaline/live/gui/sound_picture.hpp"
#include "tessaline/live/gui/style.hpp"

namespace {

using namespace tessaline::live::gui;

void MainScreenAllModeBuild(benchmark::State& state) {
  bench_live::BenchApp b(0);
  if (!b.app) return state.SkipWithError(b.error.c_str());
  ImGuiContext* context = bench_gui::headless_context(ImVec2(700.0f, 400.0f));  // over the Strings panel: hover paths run too
  if (const auto failed = bench_gui::playing_all(*b.app)) return state.SkipWithError(failed->c_str());
  Gui gui(std::move(b.app));
  auto us = bench_gui::timed_main_area(state, [&] {
    gui.screen({0.0f, 0.0f, 1600.0f, 992.0f});
  });
  state.counters["vertices"] = static_cast<double>(ImGui::GetDrawData()->TotalVtxCount);
  b.app = std::move(gui.app);
  ImGui::DestroyContext(context);
  bench_live::percentiles(state, us);
}
BENCHMARK(MainScreenAllModeBuild)->Unit(benchmark::kMicrosecond)->Iterations(3000);

// A picture's first use without the upload: decoded from the PNG carried inside the program and
// shrunk, at the renderer's limit of llvmpipe (16384: no shrink) and at 2048 (by 2). Target
// 150 ms.
void SoundPictureFirstUse(benchmark::State& state) {
  const int limit = static_cast<int>(state.range(0));
  std::vector<double> us;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const auto p = decode_picture(sound_picture_png(0));
    if (!p) return state.SkipWithError("the picture does not decode");
    const Pixels small = shrunk(*p, shrink_factor(p->width, p->height, limit));
    benchmark::DoNotOptimize(small.rgba.data());
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  bench_live::percentiles(state, us);
}
BENCHMARK(SoundPictureFirstUse)->Arg(16384)->Arg(2048)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
