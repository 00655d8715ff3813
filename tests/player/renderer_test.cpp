// The renderer driven by a manual loop: events at their exact frames, late ones counted, engine
// changes with their fades, panic, song routing, and nothing allocated or freed while it runs.
#include <gtest/gtest.h>

#include <cmath>

#include "tessaline-core/stream/layers/layer_mix.hpp"
#include "tessaline/player/in_blocks.hpp"
#include "tests/player/player_fixture.hpp"
#include "tests/support/alloc_counter.hpp"

namespace {

using namespace player_test;
using sorvane_test::RecordingEngine;
using sorvane_test::RecordingLog;

// The log is shared with the test, so it can still be read after the renderer has handed the
// engine away and it was destroyed. `pieces` goes straight to the engine; the InBlocks test passes
// false to have it driven in whole blocks.
std::unique_ptr<RecordingEngine> recorder_engine(std::shared_ptr<RecordingLog> log, bool pieces = true) {
  return std::make_unique<RecordingEngine>(std::move(log), pieces);
}

TEST(Renderer, EventsReachTheEngineAtTheirExactFrame) {
  struct Case {
    std::uint64_t time;
    std::size_t block;
  };
  // Both edges of a block are covered: 0 and 127 are the first and last frame of block 0, 128 the
  // first of block 1. Inside a block, 1000 falls in block 7 at offset 104 (7 * 128 = 896), and
  // 5000 in the fifth block of 1024 at offset 904.
  for (const Case c : {Case{0, 128}, Case{127, 128}, Case{128, 128}, Case{1000, 128}, Case{5000, 1024}, Case{1023, 1024}}) {
    Rig rig(c.block == 128);
    rig.send(c.time, 0, midi::NoteOn{60, 100});
    // SIZE_MAX stands for "nothing heard yet", so only the first sounding frame is kept. It also
    // fails the comparison below if the impulse never comes out.
    std::size_t found = SIZE_MAX;
    for (std::size_t b = 0; b < 64; ++b) {
      rig.block(c.block);
      for (std::size_t j = 0; j < c.block; ++j) {
        if (rig.renderer->left()[j] != 0.0f && found == SIZE_MAX) found = b * c.block + j;
      }
    }
    ASSERT_EQ(rig.log->events.size(), 1u);
    EXPECT_EQ(rig.log->events[0].frame, c.time) << c.time;
    // The log holds the frame at which the engine got the event, the output the frame at which it
    // is heard. At 48 kHz 5 ms are 240 frames, so a note at 1000 sounds at 1240, well within the
    // 64 blocks rendered.
    EXPECT_EQ(found, c.time + 240) << "impulse after the limiter's 5 ms look-ahead";
    EXPECT_EQ(rig.stats->late.load(), 0u);
    EXPECT_EQ(rig.log->prefetches, (std::vector<std::uint8_t>{60})) << "a note is announced on arrival";
  }
}

TEST(Renderer, EqualTimesKeepTheirOrderAndLateEventsPlayAtOnce) {
  Rig rig;
  for (int i = 0; i < 4; ++i) rig.block();
  rig.send(600, 0, midi::NoteOn{60, 90});
  rig.send(600, 0, midi::NoteOff{60});
  // Sent last but played first: its time is moved up to the start of the block, 512, which is
  // before 600. The two events at 600 lie in the same block, at offset 88, and must keep the order
  // they were sent in, or the note would be released before it starts.
  rig.send(100, 0, midi::NoteOn{62, 90});  // already past: block 4 starts at 512
  rig.block();
  rig.block();
  ASSERT_EQ(rig.log->events.size(), 3u);
  EXPECT_EQ(rig.log->events[0].frame, 512u);
  EXPECT_EQ(rig.log->events[1].kind, midi::EventKind(midi::NoteOn{60, 90}));
  EXPECT_EQ(rig.log->events[2].kind, midi::EventKind(midi::NoteOff{60}));
  EXPECT_EQ(rig.log->events[1].frame, 600u);
  EXPECT_EQ(rig.stats->late.load(), 1u);
}

TEST(Renderer, PanicReleasesEverythingAndDropsWhatWasScheduled) {
  Rig rig;
  rig.send(0, 2, midi::Sustain{127});
  rig.send(50, 0, midi::NoteOn{60, 90});
  rig.send(100000, 0, midi::NoteOn{64, 90});
  rig.block();
  ASSERT_EQ(rig.commands->send(pl::Panic{}), pl::Sent::Ok);
  // The panic is only queued until the next block takes it, so clearing here drops the events of
  // the first block and leaves just what the panic itself produces.
  rig.log->events.clear();
  rig.block();
  // 1000 blocks are 128000 frames, past the note at 100000: had it stayed in the schedule, it
  // would have shown up in the log.
  for (int i = 0; i < 1000; ++i) rig.block();
  EXPECT_EQ(rig.log->events.size(), 88u + 3u) << "note offs 21-108 and three pedals up; the future note is gone";
  EXPECT_EQ(rig.log->events.front().kind, midi::EventKind(midi::NoteOff{21}));
  EXPECT_EQ(rig.log->events.back().kind, midi::EventKind(midi::Soft{0}));
  EXPECT_EQ(rig.log->forgets.load(), 1);
  EXPECT_EQ(rig.renderer->scheduled(), 0u);
  EXPECT_EQ(rig.keys->at(1 << 20).held.count(), 0u);
}

// A fade is read as a pair, the frame where it ends and its length in frames. Ending 6 s after the
// change with a length of 4 s means the older engine stays at full level for 2 s first.
TEST(Renderer, EngineChangesFadeTheOlderOnesAndHurryAThirdFade) {
  Rig rig;
  rig.send(0, 1, midi::Sustain{100});
  rig.send(0, 1, midi::Level{-6.0f});
  rig.block();
  auto second = std::make_shared<RecordingLog>();
  ASSERT_EQ(rig.commands->send(pl::NewEngine{recorder_engine(second)}), pl::Sent::Ok);
  rig.block();
  // A new engine knows nothing of what was played before it, so the channel state is sent to it
  // ahead of its first frame. Without that a held pedal would be lost at the change.
  ASSERT_EQ(second->events.size(), 2u) << "the held pedal and the channel level, at offset 0";
  EXPECT_EQ(second->events[0].kind, midi::EventKind(midi::Sustain{100}));
  EXPECT_EQ(second->events[1].kind, midi::EventKind(midi::Level{-6.0f}));
  EXPECT_EQ(second->events[0].channel, 1);

  ASSERT_EQ(rig.commands->send(pl::NewEngine{recorder_engine(std::make_shared<RecordingLog>())}), pl::Sent::Ok);
  rig.block();
  EXPECT_EQ(rig.renderer->engines(), 3u);
  const auto six = static_cast<std::uint64_t>(6 * kRate), four = static_cast<std::uint64_t>(4 * kRate);
  EXPECT_EQ(rig.renderer->fade(0), std::make_pair(128 + six, four)) << "two changes shorten nothing";
  EXPECT_EQ(rig.renderer->fade(1), std::make_pair(256 + six, four));

  for (int i = 0; i < 10; ++i) rig.block();
  ASSERT_EQ(rig.commands->send(pl::NewEngine{recorder_engine(std::make_shared<RecordingLog>())}), pl::Sent::Ok);
  rig.block();
  // Three blocks, then ten, came before this change: 384 + 1280 = 1664. The oldest engine's fade
  // would begin only at 128 + 2 s, so it is still at full level when it is cut to 12000 frames
  // starting now. The middle engine keeps the fade it had.
  const std::uint64_t now = 384 + 10 * 128;
  EXPECT_EQ(rig.renderer->engines(), 4u);
  EXPECT_EQ(rig.renderer->fade(0), std::make_pair(now + 12000, std::uint64_t{12000})) << "a quarter second, at full level";
  EXPECT_EQ(rig.renderer->fade(1), std::make_pair(256 + six, four));
  EXPECT_EQ(rig.renderer->fade(2), std::make_pair(now + six, four));
}

TEST(Renderer, AnIdleOlderEngineGoesToTheOwnerAtTheNextBlock) {
  auto first = std::make_shared<RecordingLog>();
  auto engine = recorder_engine(first);
  // Kept to switch the engine to idle after ownership has moved to the renderer. It is valid only
  // until collect() destroys the engine.
  RecordingEngine* raw = engine.get();
  Rig rig(true, std::move(engine));
  rig.block();
  ASSERT_EQ(rig.commands->send(pl::NewEngine{recorder_engine(std::make_shared<RecordingLog>())}), pl::Sent::Ok);
  rig.block();
  EXPECT_EQ(rig.renderer->engines(), 2u);
  raw->idle_ = true;
  // Only a few hundred frames have passed since the change, so it is being idle, not the end of
  // the 6 s fade, that takes the engine out.
  rig.block();
  EXPECT_EQ(rig.renderer->engines(), 1u);
  EXPECT_FALSE(first->destroyed) << "freed by its owner, not on the sound thread";
  EXPECT_EQ(rig.disposal->collect(), 1u);
  EXPECT_TRUE(first->destroyed);
}

// Bit n of a layer's mask is channel n counted from 0, so 0x0001 hears channel 0 and 0x0008
// channel 3, the one the song's notes use. The first note finds no listener and goes to every
// layer.
TEST(Renderer, ASongNoteNoLayerHearsGoesToEveryLayerAndSoDoesItsRelease) {
  auto first = std::make_shared<RecordingLog>(), second = std::make_shared<RecordingLog>();
  auto mix = std::make_unique<tessaline_core::stream::layers::LayerMix>(kRate);
  mix->use_pool(nullptr);
  mix->set(0, recorder_engine(first), {.channels = 0x0001});
  auto* raw = mix.get();
  Rig rig(true, std::move(mix));
  rig.stats->channels_in_use = 1u << 3;
  rig.send(0, pl::kFromSong | 3, midi::NoteOn{60, 90});
  rig.block();
  // The routing changes before the release: a second layer now listens to channel 4.
  raw->set(1, recorder_engine(second), {.channels = 0x0008});
  // By now a layer hears channel 3, so routing this release afresh would miss the first layer and
  // leave its note 60 sounding. It has to go where its note went; the second layer gets it too,
  // without ever having had the note.
  rig.send(200, pl::kFromSong | 3, midi::NoteOff{60});
  rig.send(300, pl::kFromSong | 3, midi::NoteOn{62, 90});
  rig.block();
  rig.block();
  // A layer on channel 1 hears channel 4 only through the every-layer bit.
  const auto seen = [](const RecordingLog& log) {
    std::vector<midi::EventKind> out;
    for (const auto& e : log.events) out.push_back(e.kind);
    return out;
  };
  using K = std::vector<midi::EventKind>;
  EXPECT_EQ(seen(*first), (K{midi::NoteOn{60, 90}, midi::NoteOff{60}}))
      << "the release follows its note to every layer; the later note stays on its channel";
  EXPECT_EQ(seen(*second), (K{midi::NoteOff{60}, midi::NoteOn{62, 90}}));
}

TEST(Renderer, KeysShowWhatTheLayersHear) {
  auto mix = std::make_unique<tessaline_core::stream::layers::LayerMix>(kRate);
  mix->use_pool(nullptr);
  auto log = std::make_shared<RecordingLog>();
  // Slot 0 stays empty, so a hit must be filed under the layer's own slot and not under the first
  // one in use.
  mix->set(1, recorder_engine(log), {.channels = 0x0001});
  Rig rig(true, std::move(mix));
  rig.send(10, 0, midi::NoteOn{60, 90});
  rig.send(20, 5, midi::NoteOn{62, 90});  // nobody hears channel 6: not shown
  rig.send(30, 0, midi::Sustain{90});
  rig.block();
  const auto heard = rig.keys->at(1000);
  EXPECT_TRUE(heard.held.test(60));
  EXPECT_FALSE(heard.held.test(62));
  EXPECT_EQ(heard.pedals[0], 90);
  // The hit carries the note's frame, not the start of the block it was played in.
  EXPECT_EQ(heard.layer_hits[1], std::optional<std::uint64_t>(10));
  EXPECT_FALSE(heard.layer_hits[0].has_value());
}

TEST(Renderer, ANewRendererStartsAtTheGainOfTheSetting) {
  Rig quiet(true);
  quiet.stats->gain_db = -26.0f;
  // A renderer built after the setting: its first block is already at -20 dB.
  auto log = std::make_shared<RecordingLog>();
  // It shares the queues of `quiet`, whose own renderer is never run here, so this one alone takes
  // the note.
  pl::Renderer r(recorder_engine(log), {quiet.events, quiet.commands, quiet.stats, quiet.keys, quiet.takes, quiet.disposal},
                 kRate, true);
  quiet.events->send({0, 0, midi::NoteOn{60, 127}});
  float peak = 0.0f;
  // Four blocks are 512 frames, enough for the impulse at frame 0 to pass the 240 frames of
  // look-ahead.
  for (int b = 0; b < 4; ++b) {
    r.take();
    r.render(128);
    for (float x : r.left()) peak = std::max(peak, std::fabs(x));
    r.done(128);
  }
  // At velocity 127 the engine's impulse is 1.0, so the peak is the gain itself: 0.1, or -20 dB,
  // for a setting of -26. A ramp down from full gain would let the early impulse through louder.
  EXPECT_NEAR(peak, std::pow(10.0f, -20.0f / 20.0f), 1e-5) << "no ramp from full gain in the first block";
}

TEST(InBlocks, RendersAWholeBlockEveryEighthPiece) {
  auto log = std::make_shared<RecordingLog>();
  pl::InBlocks blocks(recorder_engine(log, false));
  std::vector<float> l(128), r(128);
  blocks.process_piece(l, r);
  EXPECT_EQ(log->renders.load(), 1);
  for (int i = 0; i < 7; ++i) blocks.process_piece(l, r);
  EXPECT_EQ(log->renders.load(), 1);
  // The first block of 1024 lasts eight pieces of 128, so the ninth is the first to need another.
  blocks.process_piece(l, r);
  EXPECT_EQ(log->renders.load(), 2);
  std::vector<float> l2(200), r2(200);  // crosses the end of the buffered block
  blocks.event(77, midi::NoteOn{60, 127});
  // Six more pieces bring the second block to 896 frames used, leaving 128. The piece of 200 takes
  // those and then 72 from the third block, which starts at 2 * 1024 = 2048. The event's offset of
  // 77 is not kept: it sounds on that block's first frame.
  for (int i = 0; i < 6; ++i) blocks.process_piece(l, r);
  blocks.process_piece(l2, r2);
  EXPECT_EQ(log->renders.load(), 3);
  EXPECT_EQ(log->events.back().frame, 2048u) << "events reach the inner engine at its next block";
  EXPECT_EQ(l2[128], 1.0f) << "128 frames from the old block, then the new one";
}

TEST(Renderer, AllocatesAndFreesNothingWhileRunningSwappingAndPanicking) {
  auto mix = std::make_unique<tessaline_core::stream::layers::LayerMix>(kRate);
  mix->use_pool(nullptr);
  Rig rig(true, std::move(mix));
  std::vector<std::unique_ptr<tessaline_core::stream::Engine>> spares;
  for (int i = 0; i < 3; ++i) spares.push_back(recorder_engine(std::make_shared<RecordingLog>()));
  for (int i = 0; i < 3; ++i) rig.block();
  ASSERT_EQ(rig.commands->send(pl::Record{8.0, true}), pl::Sent::Ok);
  for (auto& e : spares) ASSERT_EQ(rig.commands->send(pl::NewEngine{std::move(e)}), pl::Sent::Ok);
  // The times run from 400 to 5153, all after the 384 frames rendered so far, so none is late. All
  // that needs memory is built and sent before counting starts.
  for (int i = 0; i < 50; ++i) rig.send(static_cast<std::uint64_t>(400 + i * 97), 0, midi::NoteOn{static_cast<std::uint8_t>(40 + i), 80});
  ASSERT_EQ(rig.commands->send(pl::Layers{std::make_unique<pl::LayersAction>([](auto&) {})}), pl::Sent::Ok);
  {
    sorvane_test::AllocationCount count;
    // 3000 blocks are 8 s, longer than a 6 s fade, so the replaced engines are gone by the end and
    // only the newest is left.
    for (int i = 0; i < 3000; ++i) {
      if (i == 1500) rig.commands->send(pl::Panic{});
      rig.block();
      pl::Rec m;
      while (rig.takes->ring.pop(m)) {
        // The take's blocks are returned as its owner would do, so that the recorder does not run
        // out of them during the run.
        if (m.kind == pl::Rec::Kind::Audio || m.kind == pl::Rec::Kind::Preroll) rig.takes->pool.give_back(m.block);
      }
    }
    EXPECT_EQ(count.count(), 0u);
    EXPECT_EQ(count.frees(), 0u);
  }
  EXPECT_EQ(rig.renderer->engines(), 1u);
  // The three engines are the first mix and two of the spares. Frees are counted above as well,
  // because destroying any of these within a block would be work on the sound thread.
  EXPECT_EQ(rig.disposal->collect(), 4u) << "three engines and the spent action";
  EXPECT_EQ(rig.stats->dropped.load(), 0u);
}

TEST(Renderer, AFullScheduleDropsAndCounts) {
  Rig rig;
  // No block runs, so nothing leaves the schedule: the first kScheduledCapacity events stay and
  // the last five are turned away.
  for (std::size_t i = 0; i < pl::Renderer::kScheduledCapacity + 5; ++i) rig.renderer->schedule(1 << 30, 0, midi::NoteOff{60});
  EXPECT_EQ(rig.renderer->scheduled(), pl::Renderer::kScheduledCapacity);
  EXPECT_EQ(rig.stats->dropped.load(), 5u);
}

}  // namespace
