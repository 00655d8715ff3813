// A song video made by the application state on a dense 3-minute song with the sound heard (the
// start preset on the silent output), ticked at 60 frames a second: the time from a cancel to
// the end of the video's thread, asked during the sound and during the frames, and the rate of
// the "progress" news read back over loopback for 20 s. Prints one table; no arguments.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "platform/udp.hpp"
#include "tessaline-core/midi/to_smf.hpp"
#include "tessaline/live/app.hpp"
#include "tessaline/osc/message.hpp"

namespace {

namespace fs = std::filesystem;
namespace video_ask = tessaline::video_ask;
namespace midi = tessaline_core::midi;
using Clock = std::chrono::steady_clock;
using tessaline::live::App;

constexpr auto kFrame = std::chrono::microseconds(16667);

fs::path dense_song(const fs::path& folder) {
  std::vector<midi::TakeEvent> events;
  std::mt19937 gen(11);
  std::uniform_int_distribution<int> key(36, 96), vel(40, 120);
  for (int step = 0; step < 180 * 8; ++step) {
    const double t = step * 0.125;
    for (int n = 0; n < 3; ++n) {
      const auto k = static_cast<std::uint8_t>(key(gen));
      events.push_back({t, 0, midi::NoteOn{k, static_cast<std::uint8_t>(vel(gen))}});
      events.push_back({t + 0.2, 0, midi::NoteOff{k}});
    }
  }
  std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
  const auto bytes = midi::to_smf(events);
  const fs::path p = folder / "dense.mid";
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<std::streamsize>(bytes.size()));
  return p;
}

video_ask::Request request(const fs::path& song, platform::net::Address to) {
  video_ask::Request r;
  r.midi = song;
  r.title = "Bench";
  video_ask::Choices c;
  c.card = false;
  r.choices = c;
  r.reply = to;
  return r;
}

// Ticks until the running video's progress passes `from`, cancels it and ticks until its thread
// has ended; the milliseconds between the cancel and the outcome.
double cancel_at(App& app, std::uint32_t from, std::uint32_t below) {
  while (app.videos().making() && app.videos().per_mille() <= from) {
    app.tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!app.videos().making()) return -1.0;
  const std::uint32_t at = app.videos().per_mille();
  if (at >= below) std::printf("  (the cancel came late, at %u per mille)\n", at);
  const auto t0 = Clock::now();
  app.videos().cancel();
  while (app.videos().making()) {
    app.tick();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

}  // namespace

int main() {
  char templ[] = "/tmp/sorvane-video-bench-XXXXXX";
  if (!::mkdtemp(templ)) return 1;
  const fs::path root = templ;
  for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
    ::setenv(v, (root / v).c_str(), 1);
  tessaline::live::AppConfig args;
  args.output = tessaline::live::OutputKind::Silent;
  args.osc_port = 0;
  args.home = root / "home";
  auto made = App::create(args);
  if (!made) {
    std::fprintf(stderr, "the application: %s\n", made.error().c_str());
    return 1;
  }
  App& app = **made;
  while (app.layers().building()) {
    app.tick_builds();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const fs::path song = dense_song(root);
  auto socket = platform::net::UdpSocket::bind_loopback(0);
  const platform::net::Address to{platform::net::kLoopback, socket->local_port().value_or(0)};

  // Progress news: 20 s at 60 ticks a second.
  app.open_video(request(song, to));
  std::vector<double> at;  // seconds since the start
  const auto start = Clock::now();
  std::vector<std::uint8_t> buffer(2048);
  platform::net::Address from;
  while (Clock::now() - start < std::chrono::seconds(20) && app.videos().making()) {
    const auto next = Clock::now() + kFrame;
    app.tick();
    while (auto n = socket->receive_within(buffer, from, 0)) {
      std::vector<tessaline::osc::Message> got;
      tessaline::osc::element(std::span(buffer).first(*n), tessaline::osc::Now{}, got);
      for (const auto& m : got)
        if (m.address == "/tl/video" && std::get<std::string>(m.args[0]) == "progress")
          at.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::this_thread::sleep_until(next);
  }
  std::size_t most_in_a_second = 0;
  double closest = 1e9;
  for (std::size_t i = 0; i < at.size(); ++i) {
    std::size_t in = 0;
    for (std::size_t j = i; j < at.size() && at[j] < at[i] + 1.0; ++j) ++in;
    most_in_a_second = std::max(most_in_a_second, in);
    if (i > 0) closest = std::min(closest, at[i] - at[i - 1]);
  }
  std::printf("progress news over 20 s: %zu, at most %zu in any second, closest %.3f s apart\n", at.size(),
              most_in_a_second, closest);
  const std::uint32_t reached = app.videos().making() ? app.videos().per_mille() : 1000;
  std::printf("  (%u per mille done after 20 s)\n", reached);
  if (app.videos().making()) app.videos().cancel();
  while (app.videos().making()) app.tick();

  app.open_video(request(song, to));
  std::printf("cancel to the thread's end during the sound:  %.1f ms\n", cancel_at(app, 20, 250));
  app.open_video(request(song, to));
  std::printf("cancel to the thread's end during the frames: %.1f ms\n", cancel_at(app, 300, 1000));
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
