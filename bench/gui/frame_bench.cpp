// Whole frames at 1600 x 992 on llvmpipe: the window's (input, tick, screen, box, drawing), at
// rest and in the All mode with the piano's panels while data/demo/swing.mid plays and eight keys
// are held, and, in the same run, Dear ImGui's demo window for reference; the first frame of a
// fresh window; font bakes at three scales; the idle window's share of a core over 10 s.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/gui/gl_window.hpp"
#include "bench/gui/playing_screen.hpp"
#include "bench/live/bench_app.hpp"
#include "tessaline/live/gui/fonts.hpp"
#include "tessaline/live/gui/gui.hpp"
#include "tessaline/live/gui/widgets.hpp"
#include "tessaline/live/window/window.hpp"
#include "tessaline/player/player.hpp"

namespace bench_gui {
namespace {

using namespace tessaline::live::gui;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

void percentiles_ms(benchmark::State& state, std::vector<double>& ms, const std::string& prefix = "") {
  std::ranges::sort(ms);
  if (ms.empty()) return;
  state.counters[prefix + "p50_ms"] = ms[ms.size() / 2];
  state.counters[prefix + "p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  state.counters["load_1min"] = load_average();
}

FrameInput input_at(double time) {
  FrameInput input;
  input.pixel_width = 1600.0f;
  input.pixel_height = 992.0f;
  input.time = time;
  input.events.emplace_back(PointerMoved{800.0f, 500.0f});
  return input;
}

// One whole frame of `gui` at `time`, drawn and finished: its milliseconds, and those of its UI
// build (the frame before the drawing) into `build`.
double timed_frame(Gui& gui, GlWindow& gl, double time, std::vector<double>& build) {
  const auto t0 = Clock::now();
  ImGui_ImplOpenGL3_NewFrame();
  gui.frame(input_at(time));
  build.push_back(ms_since(t0));
  gl.draw();
  return ms_since(t0);
}

// The window's frames over a silent App, at rest or with `playing_all`; with `fresh`, each the
// first frame of a new context (the fonts baked and uploaded, the first layout).
void window_frames(benchmark::State& state, bool fresh, bool playing = false) {
  GlWindow gl(1600, 992);
  bench_live::BenchApp made(0);
  if (!gl.ok() || !made.app) return state.SkipWithError("no OpenGL window or no App");
  if (playing) {
    if (const auto failed = playing_all(*made.app)) return state.SkipWithError(failed->c_str());
  }
  Gui gui(std::move(made.app));
  gui.backend = gl.backend;
  std::vector<double> ms, build;
  double t = 0.0;
  for (auto _ : state) {
    if (fresh) {
      state.PauseTiming();
      ImGui_ImplOpenGL3_Shutdown();
      ImGui::DestroyContext(gl.context);
      gl.context = ImGui::CreateContext();
      set_style();
      ImGui_ImplOpenGL3_Init("#version 150");
      ImGui::GetIO().UserData = &gui.backend;
      gui.baked_scale = 0.0f;
      gui.baked_at.reset();
      gui.last_time = -1.0;
      state.ResumeTiming();
    }
    ms.push_back(timed_frame(gui, gl, t += 0.033, build));
  }
  percentiles_ms(state, ms);
  percentiles_ms(state, build, "build_");
  state.counters["vertices"] = static_cast<double>(ImGui::GetDrawData()->TotalVtxCount);
  if (playing) {
    const auto& p = *gui.app->player();
    state.counters["lit_keys"] = static_cast<double>(p.keys()->at(p.clock()->position()).held.count());
  }
  gui.drop();
}

void BM_WindowFrame(benchmark::State& state) { window_frames(state, false); }
BENCHMARK(BM_WindowFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Target p99 10 ms on a quiet machine (LP_NUM_THREADS 8).
void BM_WindowFramePlayingAll(benchmark::State& state) { window_frames(state, false, true); }
BENCHMARK(BM_WindowFramePlayingAll)->Unit(benchmark::kMillisecond)->Iterations(1000);

void BM_FirstFrame(benchmark::State& state) { window_frames(state, true); }
BENCHMARK(BM_FirstFrame)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_DemoWindowFrame(benchmark::State& state) {
  GlWindow gl(1600, 992);
  if (!gl.ok()) return state.SkipWithError("no OpenGL window");
  build_fonts(1.0f);
  gl.backend.upload_fonts();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(1600.0f, 992.0f);
  io.MousePos = ImVec2(800.0f, 500.0f);
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    io.DeltaTime = 0.033f;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowSize(ImVec2(1500.0f, 950.0f), ImGuiCond_Always);
    ImGui::ShowDemoWindow();
    ImGui::Render();
    gl.draw();
    ms.push_back(ms_since(t0));
  }
  percentiles_ms(state, ms);
}
BENCHMARK(BM_DemoWindowFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The three families baked at `scale` and uploaded.
void BM_FontBake(benchmark::State& state) {
  GlWindow gl(1600, 992);
  if (!gl.ok()) return state.SkipWithError("no OpenGL window");
  const float scale = static_cast<float>(state.range(0)) / 100.0f;
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    build_fonts(scale);
    gl.backend.upload_fonts();
    glFinish();
    ms.push_back(ms_since(t0));
  }
  percentiles_ms(state, ms);
  state.counters["atlas_px"] = static_cast<double>(ImGui::GetIO().Fonts->TexWidth) * ImGui::GetIO().Fonts->TexHeight;
}
BENCHMARK(BM_FontBake)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond)->Iterations(10);

double cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The real window left alone for 10 s: the process's processor time (the silent player's
// threads with it) as a share of one core, and the frames it drew.
void BM_IdleWindow(benchmark::State& state) {
  bench_display();
  for (auto _ : state) {
    bench_live::BenchApp made(0);
    if (!made.app) return state.SkipWithError(made.error.c_str());
    int frames = 0;
    double cpu0 = 0.0;
    Clock::time_point t0;
    auto ran = run(std::move(made.app), WindowOptions{}, [&](Gui& gui) {
      if (++frames == 5) {  // past the first frames and the maximize
        cpu0 = cpu_seconds();
        t0 = Clock::now();
      }
      if (frames > 5 && Clock::now() - t0 >= std::chrono::seconds(10)) gui.app->view().ask_to_quit();
    });
    if (!ran) return state.SkipWithError(ran.error().c_str());
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    state.counters["idle_cpu_percent"] = 100.0 * (cpu_seconds() - cpu0) / seconds;
    state.counters["frames_per_s"] = (frames - 5) / seconds;
    state.counters["load_1min"] = load_average();
  }
}
BENCHMARK(BM_IdleWindow)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace bench_gui
