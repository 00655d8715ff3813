// The editor's frame at 1200 x 704 on llvmpipe, under Xvfb, as the host's run loop drives it:
// each frame is asked for with an Expose (as the server sends one) and timed around the loop's
// call; p50, p99 and the worst frame are reported. Beside it the state save the host makes
// (getState: the state text written out), which is what each frame's fingerprint is made of.
// LP_NUM_THREADS is 8 unless set.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "tests/support/xvfb.hpp"
#include "tests/vst/test_host.hpp"

namespace {

using namespace sorvane_test;
using namespace sorvane_test::vsthost;

constexpr unsigned char kClassId[16] = {0x16, 0x29, 0xCB, 0xF5, 0x15, 0xF3, 0x54, 0x46,
                                        0xBC, 0xB0, 0xE6, 0xA9, 0x9B, 0x86, 0xBE, 0xFD};

// The editor open in a 1200 x 704 parent, for all the benchmarks of the program.
struct Open {
  std::unique_ptr<Xvfb> xvfb;
  Display* x = nullptr;
  ::Window parent = 0, child = 0;
  std::unique_ptr<Module> module;
  RunLoop loop;
  HostApp host{&loop};
  Frame frame{&loop};
  vst::IComponent* component = nullptr;
  vst::IEditController* controller = nullptr;
  vst::IPlugView* view = nullptr;
  std::string error;

  Open() {
    auto started = Xvfb::start(1600, 1000, std::filesystem::temp_directory_path() / "bench_vst_xvfb.log");
    if (!started) {
      error = started.error();
      return;
    }
    xvfb = std::move(*started);
    ::setenv("DISPLAY", xvfb->display().c_str(), 1);
    x = XOpenDisplay(xvfb->display().c_str());
    parent = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1200, 704, 0, 0, 0);
    XMapWindow(x, parent);
    XSync(x, False);
    module = std::make_unique<Module>();
    void* obj = nullptr;
    vst::IPluginFactory* factory = module->get_factory();
    factory->createInstance(reinterpret_cast<const char*>(kClassId), vst::kIComponent.raw(), &obj);
    factory->release();
    component = static_cast<vst::IComponent*>(obj);
    component->queryInterface(vst::kIEditController.raw(), reinterpret_cast<void**>(&controller));
    component->initialize(&host);
    view = controller->createView("editor");
    view->setFrame(&frame);
    if (view->attached(reinterpret_cast<void*>(parent), "X11EmbedWindowID") != vst::kResultOk) {
      error = "the editor did not attach";
      return;
    }
    ::Window root = 0, up = 0, *kids = nullptr;
    unsigned n = 0;
    XQueryTree(x, parent, &root, &up, &kids, &n);
    if (n == 1) child = kids[0];
    if (kids) XFree(kids);
    for (int i = 0; i < 20; ++i) frame_now();  // the fonts baked, the first frames behind
  }
  // One frame: an Expose to the editor's window, then the loop's call that reads and paints it.
  void frame_now() {
    XClearArea(x, child, 0, 0, 1, 1, True);
    XSync(x, False);
    loop.fire();
  }
};

Open& open() {
  static Open o;
  return o;
}

void report(benchmark::State& state, std::vector<double>& ms) {
  std::sort(ms.begin(), ms.end());
  if (ms.empty()) return;
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  state.counters["worst_ms"] = ms.back();
}

void BM_EditorFrame1200x704(benchmark::State& state) {
  Open& o = open();
  if (!o.error.empty() || !o.child) {
    state.SkipWithError(o.error.empty() ? "no editor window" : o.error.c_str());
    return;
  }
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    o.frame_now();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  report(state, ms);
}
BENCHMARK(BM_EditorFrame1200x704)->Iterations(300)->Unit(benchmark::kMillisecond);

void BM_StateTextSaved(benchmark::State& state) {
  Open& o = open();
  if (!o.error.empty()) {
    state.SkipWithError(o.error.c_str());
    return;
  }
  std::vector<double> ms;
  for (auto _ : state) {
    Stream s;
    const auto t0 = std::chrono::steady_clock::now();
    o.component->getState(&s);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    benchmark::DoNotOptimize(s.bytes.data());
  }
  report(state, ms);
}
BENCHMARK(BM_StateTextSaved)->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("LP_NUM_THREADS", "8", 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The editor goes before the server: the host closes it, then the instance, then the module.
  Open& o = open();
  if (o.view) {
    o.view->removed();
    o.view->release();
  }
  if (o.component) {
    o.component->terminate();
    if (o.controller) o.controller->release();
    o.component->release();
  }
  return 0;
}
