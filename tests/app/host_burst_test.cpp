// A host's buffer that strikes every key on every channel, through the plug-in's own application
// and host side at the default piano, driven as the plug-in's process call drives them: the call
// starts what the pace lets a buffer start, every key-up and the pedal end what started, and what
// was dropped is said in the reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tessaline/live/hosted.hpp"
#include "tests/support/temp_home.hpp"

namespace {

namespace midi = tessaline_core::midi;
using Clock = std::chrono::steady_clock;

class HostBurst : public sorvane_test::TempHome {};

TEST_F(HostBurst, EveryKeyOnEveryChannelInOneBufferStartsAtThePaceTheRestCountedAndEveryKeyUpEndsWhatStarted) {
  auto made = tessaline::live::hosted::Hosted::create(48000, std::string("{}"), root() / "home");
  ASSERT_TRUE(made) << made.error();
  tessaline::player::HostRender& host = made->second;
  tessaline::player::Stats& stats = host.renderer->stats();
  std::vector<float> l(512), r(512);
  const auto every_key = [&](auto make) {
    for (std::uint8_t c = 0; c < 16; ++c)
      for (std::uint8_t k = 21; k <= 108; ++k) host.event(0, c, make(k));
  };
  // Reports come once a second of the wall clock and each replaces the one before it until it is
  // taken: every call here takes it, so that a slow machine's early reports are not lost.
  std::uint64_t said = 0;
  const auto render = [&] {
    host.render(l, r);
    if (const auto report = stats.take_report()) said += report->parts.refused;
  };
  for (int i = 0; i < 10; ++i) render();

  // The 1,408 key-downs and the sustain pedal in one buffer: no more voices start than the pace
  // lets a buffer start, in that call or in the next ones as their models come from the workers.
  every_key([](std::uint8_t k) { return midi::EventKind{midi::NoteOn{k, 100}}; });
  host.event(0, tessaline::player::kEveryLayer, midi::Sustain{127});
  std::uint64_t started = 0;
  const auto start_end = Clock::now() + std::chrono::seconds(60);
  for (int i = 0; i < 41 || (started == 0 && Clock::now() < start_end); ++i) {
    render();
    started = std::max<std::uint64_t>(started, stats.voices.load());
  }
  EXPECT_GT(started, 0u) << "no voice started within 60 s";
  EXPECT_LE(started, tessaline::player::kHostStartBurst);

  // Every key up and the pedal lifted: nothing is left sounding.
  every_key([](std::uint8_t k) { return midi::EventKind{midi::NoteOff{k}}; });
  host.event(0, tessaline::player::kEveryLayer, midi::Sustain{0});
  std::uint64_t voices = 0, blocks = 0;
  const auto end = Clock::now() + std::chrono::seconds(60);
  for (; Clock::now() < end && blocks < 48000 * 20 / 512; ++blocks) {
    render();
    voices = stats.voices.load();
    if (voices == 0) break;
  }
  EXPECT_EQ(voices, 0u) << "voices still sounding " << static_cast<double>(blocks * 512) / 48000.0
                        << " s of sound after the keys and the pedal went up";

  // What was dropped is said in the reports: all but the pace's burst, whose notes may start over
  // the next blocks as their models come from the workers.
  const std::uint64_t dropped = 1408 - tessaline::player::kHostStartBurst;
  const auto report_end = Clock::now() + std::chrono::seconds(20);
  while (said < dropped && Clock::now() < report_end) {
    render();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(said, dropped) << "key-downs said dropped in the reports";
}

}  // namespace
