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
#include "tests/support/processes.hpp"
#include "tests/support/temp_home.hpp"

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
  for (const auto& [name, seen] : t) {
    s += name + " policy " + std::to_string(seen.policy) + " priority " + std::to_string(seen.priority) + "\n";
  }
  return s;
}

std::unique_ptr<tessaline_core::stream::Engine> live_piano() {
  tessaline::SoundArgs args;
  args.quality = tessaline_core::render::QualityLevel::Draft;
  auto layers = tessaline::chosen(args);
  auto params = layers ? tessaline::sound_params(args, *layers) : std::unexpected(layers.error());
  if (!params) {
    ADD_FAILURE() << params.error();
    return nullptr;
  }
  auto engine = tessaline::sound_engine(args, *layers, *params, 48000.0, tessaline::EngineUse::Live);
  EXPECT_TRUE(engine) << engine.error();
  return engine ? std::move(*engine) : nullptr;
}

// Plays chords until the four prefetch workers run at `workers` (each takes its place at its
// first job), at most 20 s; answers the threads as they then are.
std::multimap<std::string, Seen> play_until_settled(pl::Player& p, int workers) {
  auto settled = [&](const std::multimap<std::string, Seen>& t) {
    const auto [first, last] = t.equal_range("note-ahead");
    std::size_t n = 0;
    for (auto i = first; i != last; ++i) n += i->second.policy == SCHED_FIFO && i->second.priority == workers;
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
  EXPECT_TRUE(settled(seen)) << "the prefetch workers at " << workers << "\n" << listing(seen);
  return seen;
}

TEST(Priorities, TheOutputOutranksTheRenderThreadWhichOutranksTheNotePrefetch) {
  unsetenv("TESSALINE_NO_REALTIME");
  if (!realtime_allowed()) GTEST_SKIP() << "real-time scheduling is refused here";
  auto engine = live_piano();
  ASSERT_NE(engine, nullptr);
  auto started = pl::Player::start(std::move(engine), 0.02, 2, 0);
  ASSERT_TRUE(started) << started.error();
  const auto seen = play_until_settled(**started, platform::kDevicePriority - 2);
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

// A real-time JACK server runs our callback at a priority of its choosing, below its own thread:
// the callback is left there, and the render thread and the workers go below it, so that no
// thread of ours outranks the server's.
class PrioritiesUnderJack : public sorvane_test::TempHome {};

TEST_F(PrioritiesUnderJack, OursStayBelowTheCallbackTheServerRuns) {
  unsetenv("TESSALINE_NO_REALTIME");
  if (!realtime_allowed()) GTEST_SKIP() << "real-time scheduling is refused here";
  sorvane_test::JackTurn turn;
  const std::string name = sorvane_test::unique_name("sorvane_rt");
  const std::vector<std::string> env = {"JACK_DEFAULT_SERVER=" + name, "JACK_NO_AUDIO_RESERVATION=1"};
  sorvane_test::Child server(
      {"jackd", "-R", "-P", "40", "-t", "10000", "-n", name, "-d", "dummy", "-r", "48000", "-p", "128"}, env,
      root() / "jackd.log");
  bool ready = false;
  for (int i = 0; i < 20 && !ready; ++i) {
    sorvane_test::Child wait(sorvane_test::with_deadline({"jack_wait", "-w", "-t", "1"}), env, root() / "jack_wait.log");
    ready = wait.wait() == 0;
    if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  ASSERT_TRUE(ready) << "no JACK server";
  setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
  setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
  auto engine = live_piano();
  ASSERT_NE(engine, nullptr);
  auto started = pl::Player::start(std::move(engine), 0.02, 0, 0);
  ASSERT_TRUE(started) << started.error();
  ASSERT_NE((*started)->name().find("JACK"), std::string::npos) << (*started)->name();
  // The callback thread is JACK's: the one real-time thread that is not ours by name.
  auto device = [](const std::multimap<std::string, Seen>& t) {
    int found = 0;
    for (const auto& [n, s] : t) {
      if (n != "sound" && n != "note-ahead" && s.policy == SCHED_FIFO) found = found == 0 ? s.priority : -1;
    }
    return found;
  };
  const int callback = device(threads());
  ASSERT_GT(callback, 2) << "one callback thread, real-time\n" << listing(threads());
  EXPECT_LT(callback, 40) << "below the server's own thread";
  const auto seen = play_until_settled(**started, callback - 2);
  EXPECT_EQ(device(seen), callback) << "the callback is left where the server put it";
  const auto render = seen.find("sound");
  ASSERT_NE(render, seen.end());
  EXPECT_EQ(render->second.policy, SCHED_FIFO);
  EXPECT_EQ(render->second.priority, callback - 1);
}

}  // namespace
