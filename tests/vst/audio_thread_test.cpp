// The process call as the host's audio thread meets it: it goes on while a host thread is stopped
// anywhere in its own calls into the plug-in, while the sound is rebuilt beside it.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "tests/vst/instance.hpp"

namespace {

using namespace sorvane_test::vsthost;
using Clock = std::chrono::steady_clock;

// A host thread stopped where a signal finds it, as a thread the scheduler put aside: the handler
// holds it until it is let go. Only atomics, so that the handler is safe wherever it lands.
std::atomic<bool> g_held{false};
std::atomic<bool> g_let_go{false};
void hold_here(int) {
  g_held.store(true);
  while (!g_let_go.load()) {
    const timespec pause{0, 100'000};
    nanosleep(&pause, nullptr);
  }
  g_held.store(false);
}

// Waits until `done` answers true, `patience` at most, without allocating (another thread may be
// stopped inside the allocator).
bool wait_for(const std::function<bool()>& done, std::chrono::seconds patience) {
  const auto end = Clock::now() + patience;
  while (!done()) {
    if (Clock::now() > end) return false;
    const timespec pause{0, 200'000};
    nanosleep(&pause, nullptr);
  }
  return true;
}

TEST(AudioThread, ProcessGoesOnWhileAHostThreadIsStoppedAnywhereInItsCalls) {
  Module module;
  ASSERT_TRUE(module) << module.error;
  struct sigaction action {};
  action.sa_handler = hold_here;
  sigemptyset(&action.sa_mask);
  const int kHold = SIGRTMIN + 3;
  struct sigaction before {};
  ASSERT_EQ(sigaction(kHold, &action, &before), 0);

  struct Case {
    const char* what;
    std::function<void(Instance&, std::uint64_t)> host_call;
    int rounds;
  };
  const Case cases[] = {
      {"asking the latency", [](Instance& p, std::uint64_t) { (void)p.processor->getLatencySamples(); }, 300},
      {"building the sound again at another rate",
       [](Instance& p, std::uint64_t i) { (void)p.setup(i % 2 == 0 ? 44100 : 48000, 256); }, 12},
  };
  std::mt19937 random(20270101);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Instance p(module);
    ASSERT_EQ(p.setup(48000, 256), vst::kResultOk);
    ASSERT_EQ(p.component->setActive(1), vst::kResultOk);

    // The audio thread: buffers of 256 frames, a chord struck and let go every few of them.
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> calls{0};
    std::atomic<bool> finite{true};
    std::thread audio([&] {
      std::vector<float> l(256), r(256);
      float* ptrs[2] = {l.data(), r.data()};
      vst::AudioBusBuffers bus{};
      bus.numChannels = 2;
      bus.channelBuffers32 = ptrs;
      Events strike, release;
      for (const std::int16_t key : {48, 55, 64}) {
        strike.note_on(10, key, 0.8f);
        release.note_off(200, key);
      }
      vst::ProcessData d{};
      d.numSamples = 256;
      d.symbolicSampleSize = vst::kSample32;
      d.numOutputs = 1;
      d.outputs = &bus;
      for (std::uint64_t i = 0; !stop.load(); ++i) {
        d.inputEvents = i % 8 == 0 ? &strike : i % 8 == 4 ? &release : nullptr;
        p.processor->process(&d);
        for (std::size_t s = 0; s < l.size(); ++s)
          if (!std::isfinite(l[s]) || !std::isfinite(r[s])) finite.store(false);
        calls.fetch_add(1);
      }
    });
    std::atomic<bool> host_stop{false};
    std::atomic<std::uint64_t> host_calls{0};
    std::thread host([&] {
      for (std::uint64_t i = 0; !host_stop.load(); ++i) {
        c.host_call(p, i);
        host_calls.fetch_add(1);
      }
    });

    // Stopped at a random moment of its loop, round after round; the audio thread must go on
    // through a few calls each time.
    int stalled_in = -1;
    std::uint64_t calls_seen = 0;
    for (int round = 0; round < c.rounds && stalled_in < 0; ++round) {
      const std::uint64_t was = host_calls.load();
      ASSERT_TRUE(wait_for([&] { return host_calls.load() > was; }, std::chrono::seconds(60)))
          << "the host thread made no call in a minute, round " << round;
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
      g_let_go.store(false);
      pthread_kill(host.native_handle(), kHold);
      ASSERT_TRUE(wait_for([] { return g_held.load(); }, std::chrono::seconds(10))) << "the signal never held the host thread";
      const std::uint64_t from = calls.load();
      if (!wait_for([&] { return calls.load() >= from + 4; }, std::chrono::seconds(10))) {
        stalled_in = round;
        calls_seen = calls.load() - from;
      }
      g_let_go.store(true);
      ASSERT_TRUE(wait_for([] { return !g_held.load(); }, std::chrono::seconds(10)));
    }
    host_stop.store(true);
    host.join();
    stop.store(true);
    audio.join();
    EXPECT_EQ(stalled_in, -1) << "with the host thread held in round " << stalled_in << ", the audio thread made "
                              << calls_seen << " process calls in 10 s";
    EXPECT_TRUE(finite.load());
    std::printf("%s: %llu host calls, %llu process calls\n", c.what, static_cast<unsigned long long>(host_calls.load()),
                static_cast<unsigned long long>(calls.load()));
  }
  sigaction(kHold, &before, nullptr);
}

}  // namespace
