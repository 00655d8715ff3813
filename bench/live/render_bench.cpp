// Render to audio from the App with the real engines, against the render command on the same
// preset and file: the seconds each takes (target: the same), and the App render's peak memory
// over the frames it wrote (target <= 10 bytes a stereo frame). And a burst of 64 render requests
// of the companion program while a part renders: one answered "busy" a tick, each tick's cost
// (target <= 1 ms).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/live/bench_app.hpp"
#include "platform/udp.hpp"
#include "tessaline/osc/server.hpp"

namespace {

namespace fs = std::filesystem;

// The frames of a FLAC file, as metaflac reads them; 0 when it cannot.
double flac_frames(const fs::path& flac) {
  const std::string cmd = "metaflac --show-total-samples '" + flac.string() + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return 0.0;
  char buf[64] = {};
  const bool got = std::fgets(buf, sizeof buf, p) != nullptr;
  ::pclose(p);
  return got ? std::stod(buf) : 0.0;
}

// The render command's seconds for `song` at its defaults, or -1.
double cli_seconds(const fs::path& song, const fs::path& out) {
  const fs::path cli = fs::path(SORVANE_SOURCE_DIR) / "build" / "sorvane-cli" / "sorvane-cli";
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(cli.c_str(), "sorvane-cli", "render", song.c_str(), "-o", out.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return -1.0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void FileRenderAgainstTheRenderCommand(benchmark::State& state) {
  bench_live::BenchApp b(0);
  if (!b.app) return state.SkipWithError(b.error.c_str());
  tessaline::live::App& app = *b.app;
  const fs::path song = fs::path(SORVANE_SOURCE_DIR) / "data" / "demo" / "swing.mid";
  app.load_file(song, false);
  if (!app.file_transport().is_open()) return state.SkipWithError(app.status().c_str());
  for (auto _ : state) {
    bench_live::reset_peak();
    const double before = bench_live::status_bytes("VmRSS");
    const auto t0 = std::chrono::steady_clock::now();
    app.render_file();
    while (app.background_jobs().rendering()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(33));
      app.tick();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!app.status().starts_with("Rendered ")) return state.SkipWithError(app.status().c_str());
    const double peak = bench_live::status_bytes("VmHWM") - before;
    fs::path written;
    for (const auto& e : fs::directory_iterator(app.session().recordings_folder())) written = e.path();
    const double frames = flac_frames(written);
    const fs::path out = app.session().recordings_folder() / "cli.flac";
    state.counters["app_s"] = seconds;
    state.counters["cli_s"] = cli_seconds(song, out);
    state.counters["bytes_per_frame"] = frames > 0.0 ? peak / frames : -1.0;
    state.counters["audio_s"] = frames / 48000.0;
    fs::remove_all(app.session().recordings_folder());
  }
}
BENCHMARK(FileRenderAgainstTheRenderCommand)->Unit(benchmark::kSecond)->Iterations(1);

void BusyBurstOfRenderRequests(benchmark::State& state) {
  bench_live::BenchApp b(0);
  if (!b.app) return state.SkipWithError(b.error.c_str());
  tessaline::live::App& app = *b.app;
  app.osc_listener().set_port(0);
  if (auto up = app.try_osc(); !up) return state.SkipWithError(up.error().c_str());
  auto answers = platform::net::UdpSocket::bind_loopback(0);
  if (!answers) return state.SkipWithError("no answer socket");
  const platform::net::Address to{platform::net::kLoopback, answers->local_port().value_or(0)};
  std::vector<double> us;
  std::size_t ticks = 0;
  for (auto _ : state) {
    app.background_jobs().hold_part_render(true);  // a part renders
    for (int i = 0; i < 64; ++i) {
      tessaline::osc::RenderAsk ask;
      ask.midi = "/nowhere/part.mid";
      ask.output = "/nowhere/part.wav";
      ask.id = i;
      ask.to = to;
      app.osc_listener().server()->requests().renders.push(std::move(ask));
    }
    std::size_t got = 0;
    std::vector<std::uint8_t> buf(2048);
    for (int i = 0; i < 64; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      app.tick();
      us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
      ++ticks;
      platform::net::Address from;
      if (answers->receive_within(buf, from, 100)) ++got;
    }
    state.counters["answered"] = static_cast<double>(got);
    app.background_jobs().hold_part_render(false);
  }
  std::ranges::sort(us);
  state.counters["tick_p50_us"] = us[us.size() / 2];
  state.counters["tick_max_us"] = us.back();
  state.counters["ticks"] = static_cast<double>(ticks);
}
BENCHMARK(BusyBurstOfRenderRequests)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
