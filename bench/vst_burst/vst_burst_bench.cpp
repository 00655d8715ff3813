// A burst of note-ons in one host buffer through the plug-in's process call: every key on one
// channel (88) and on all sixteen (1,408) in one buffer of 512 frames at 48 kHz, for the default
// wind sound and the default piano. Prints the burst's call, the worst of the calls that follow it
// over two seconds, and how many of all those calls took longer than the buffer lasts.
// Usage: bench_vst_burst [REPEATS, 3]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/vst/instance.hpp"

namespace {

using namespace sorvane_test::vsthost;
using Clock = std::chrono::steady_clock;

constexpr std::int32_t kFrames = 512;
constexpr double kRate = 48000.0;

struct Figures {
  double burst_ms = 0.0, worst_after_ms = 0.0;
  int over = 0;
};

Figures burst(Module& module, const std::string& state, int channels) {
  Instance p(module);
  p.setup(kRate, kFrames);
  if (!state.empty()) p.load(state);
  p.component->setActive(1);
  (void)p.play(20, nullptr, kFrames);
  Events notes;
  for (std::int16_t c = 0; c < channels; ++c)
    for (std::int16_t k = 21; k <= 108; ++k) notes.note_on(0, k, 0.8f, c);
  const double block_ms = kFrames / kRate * 1000.0;
  Figures f;
  const auto timed = [&](Events* e) {
    const auto t0 = Clock::now();
    (void)p.process(kFrames, e);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (ms > block_ms) ++f.over;
    return ms;
  };
  f.burst_ms = timed(&notes);
  for (int i = 0; i < static_cast<int>(2.0 * kRate / kFrames); ++i) f.worst_after_ms = std::max(f.worst_after_ms, timed(nullptr));
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  Module module;
  if (!module) {
    std::fprintf(stderr, "%s\n", module.error.c_str());
    return 2;
  }
  std::printf("%-8s %-9s | %12s %16s %10s   (a buffer lasts %.2f ms)\n", "sound", "note-ons", "burst call", "worst after it",
              "calls over", kFrames / kRate * 1000.0);
  for (const auto& [name, state] : {std::pair<const char*, std::string>{"winds", ""}, {"piano", "{}"}}) {
    for (const int channels : {1, 16}) {
      for (int r = 0; r < repeats; ++r) {
        const Figures f = burst(module, state, channels);
        std::printf("%-8s %-9d | %10.2fms %14.2fms %10d\n", name, channels * 88, f.burst_ms, f.worst_after_ms, f.over);
        std::fflush(stdout);
      }
    }
  }
  return 0;
}
