// The live player's threads, read back from the system while a live piano plays: the output's
// thread highest, the render thread one below, the note-prefetch workers one below that, so that
// on a busy machine the callback never waits behind a block render, nor that behind a note model.
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "platform/thread_priority.hpp"
#include "tessaline/player/player.hpp"
#include "tessaline/sound/sound_build.hpp"
#include "tessaline/sound/sound_options.hpp"

namespace {

namespace pl = tessaline::player;
namespace midi = tessaline_core::midi;

struct Seen {
  int policy = -1, priority = -1;
};

// Every thread of this process by name (several of one name each get an entry), with its
// scheduling class and real-time priority.
std::multimap<std::string, Seen> threads() {
  std::multimap<std::string, Seen> out;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    const auto tid = static_cast<pid_t>(std::stol(task.path().filename().string()));
    Seen s;
    s.policy = sched_getscheduler(tid);
    sched_param p{};
    if (sched_getparam(tid, &p) == 0) s.priority = p.sched_priority;
    out.emplace(name, s);
  }
  return out;
}

bool realtime_allowed() {
  bool ok = false;
  std::thread([&] { ok = !platform::raise_to_realtime(1) && platform::realtime_priority() == 1; }).join();
  return ok;
}

std::string listing(const std::multimap<std::string, Seen>& t) {
  std::string s;
  for (const auto& [name, seen] : t) s += name + " policy " + std::to_string(seen.policy) + " priority " + std::to_string(seen.priority) + "\n";
  return s;
}

TEST(Priorities, TheOutputOutranksTheRenderThreadWhichOutranksTheNotePrefetch) {
  unsetenv("TESSALINE_NO_REALTIME");
  if (!realtime_allowed()) GTEST_SKIP() << "real-time scheduling is refused here";
  tessaline::SoundArgs args;
  args.quality = tessaline_core::render::QualityLevel::Draft;
  auto layers = tessaline::chosen(args);
  ASSERT_TRUE(layers) << layers.error();
  auto params = tessaline::sound_params(args, *layers);
  ASSERT_TRUE(params) << params.error();
  auto engine = tessaline::sound_engine(args, *layers, *params, 48000.0, tessaline::EngineUse::Live);
  ASSERT_TRUE(engine) << engine.error();
  auto started = pl::Player::start(std::move(*engine), 0.02, 2, 0);
  ASSERT_TRUE(started) << started.error();
  pl::Player& p = **started;

  // Each worker takes its place at its first job: chords until all four have had one.
  auto settled = [](const std::multimap<std::string, Seen>& t) {
    const auto [first, last] = t.equal_range("note-ahead");
    std::size_t n = 0;
    for (auto i = first; i != last; ++i) n += i->second.policy == SCHED_FIFO && i->second.priority == platform::kRenderPriority - 1;
    return n == 4;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto seen = threads();
  for (std::uint8_t round = 0; !settled(seen) && std::chrono::steady_clock::now() < deadline; ++round) {
    const std::uint64_t t = p.clock()->position() + p.lead();
    for (std::uint8_t k = 0; k < 8; ++k) {
      const auto key = static_cast<std::uint8_t>(36 + (round * 8 + k) % 60);
      (void)p.events()->send({t, 0, midi::NoteOn{key, 80}});
      (void)p.events()->send({t + 4800, 0, midi::NoteOff{key}});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    seen = threads();
  }
  EXPECT_TRUE(settled(seen)) << listing(seen);
  auto only = [&](const std::string& name) {
    EXPECT_EQ(seen.count(name), 1u) << name << "\n" << listing(seen);
    const auto i = seen.find(name);
    return i == seen.end() ? Seen{} : i->second;
  };
  const Seen out = only("silent-out"), render = only("sound");
  EXPECT_EQ(out.policy, SCHED_FIFO);
  EXPECT_EQ(out.priority, platform::kDevicePriority);
  EXPECT_EQ(render.policy, SCHED_FIFO);
  EXPECT_EQ(render.priority, platform::kDevicePriority - 1);
}

}  // namespace
