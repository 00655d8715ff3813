/*
 * Joins a Renderer to the channels, counters and key display it works with, and keeps a share of
 * each so a test can put events or commands in and read the results. An event passed to send waits
 * in its channel until the next block takes it, and that block then renders and reports the same
 * number of frames. What the engine was given shows up in log, unless the test brings an engine of
 * its own.
 */
#pragma once
// A renderer on its own, driven block by block by the test (exact frames, no device).
#include <memory>

#include "tessaline/player/renderer.hpp"
#include "tests/support/recording_engine.hpp"

namespace player_test {

namespace pl = tessaline::player;
namespace midi = tessaline_core::midi;

inline constexpr double kRate = 48000.0;

// stats comes first because both channels are built with it, and renderer last, so it is destroyed
// before the rig lets go of what it is linked to.
struct Rig {
  explicit Rig(bool pieces = true, std::unique_ptr<tessaline_core::stream::Engine> engine = nullptr)
      : stats(std::make_shared<pl::Stats>()),
        events(std::make_shared<pl::EventChannel>(pl::kEventCapacity, stats)),
        commands(std::make_shared<pl::CommandChannel>(pl::kCommandCapacity, stats)),
        keys(std::make_shared<pl::Keys>()),
        takes(std::make_shared<pl::TakeChannel>(512)),
        disposal(std::make_shared<tessaline_core::util::Disposal>()),
        log(std::make_shared<sorvane_test::RecordingLog>()) {
    // The recording engine shares log with the rig; an engine passed in is used as it is and knows
    // nothing of log.
    if (!engine) engine = std::make_unique<sorvane_test::RecordingEngine>(log, true);
    renderer = std::make_unique<pl::Renderer>(std::move(engine), pl::Renderer::Links{events, commands, stats, keys, takes, disposal},
                                              kRate, pieces);
  }
  // One block of n frames: commands and events, render, done.
  void block(std::size_t n = 128) {
    // take must come before render, or an event sent just before would miss this block.
    renderer->take();
    renderer->render(n);
    renderer->done(n);
  }
  void send(std::uint64_t time, std::uint8_t channel, midi::EventKind kind) {
    // A failed ASSERT leaves only this function; the test goes on, marked as failed.
    ASSERT_EQ(events->send({time, channel, kind}), pl::Sent::Ok);
  }

  std::shared_ptr<pl::Stats> stats;
  std::shared_ptr<pl::EventChannel> events;
  std::shared_ptr<pl::CommandChannel> commands;
  std::shared_ptr<pl::Keys> keys;
  std::shared_ptr<pl::TakeChannel> takes;
  std::shared_ptr<tessaline_core::util::Disposal> disposal;
  std::shared_ptr<sorvane_test::RecordingLog> log;
  std::unique_ptr<pl::Renderer> renderer;
};

}  // namespace player_test
