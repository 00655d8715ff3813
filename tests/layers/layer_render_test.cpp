#include <gtest/gtest.h>

#include <cmath>

#include "tests/layers/harness.hpp"
#include "tests/support/alloc_counter.hpp"

namespace layers_test {
namespace {

using tessaline_core::stream::layers::LayerPool;

// Notes on at offset 100 of block 0, off at block 6; the engine's own room and gain.
void play_short_phrase(ts::Engine& e, std::size_t block) {
  if (block == 0) {
    e.event(100, midi::NoteOn{60, 100});
    e.event(101, midi::NoteOn{67, 90});
  }
  if (block == 6) {
    e.event(5, midi::NoteOff{60});
    e.event(900, midi::NoteOff{67});
  }
}

TEST(LayerRendering, OneLayerAtZeroDbIsTheEngineWithItsRoomAndGain) {
  for (const float gain : {1.0f, 0.3f}) {
    SCOPED_TRACE(gain);
    ToneSpec spec{.room_seed = 11, .key = "hall", .gain = gain};
    ToneEngine alone(spec);
    LayerMix mix(kRate);
    std::shared_ptr<Log> log;
    mix.set(0, tone(spec, log), on_channels(1));
    Stereo want, got;
    for (std::size_t b = 0; b < 20; ++b) {
      play_short_phrase(alone, b);
      play_short_phrase(mix, b);
      render_into(alone, want);
      render_into(mix, got);
    }
    ASSERT_EQ(want.left.size(), got.left.size());
    for (std::size_t i = 0; i < want.left.size(); ++i) {
      ASSERT_EQ(want.left[i], got.left[i]) << i;
      ASSERT_EQ(want.right[i], got.right[i]) << i;
    }
    // The room tail is heard after the notes ended (the mix ran the room, not nothing).
    EXPECT_NE(got.left[8 * kBlock], 0.0f);
  }
}

// A constant engine (1.0 while a note is held) shows the gain applied in each sample.
struct GainProbe {
  LayerMix mix{kRate};
  std::shared_ptr<Log> log;
  GainProbe() {
    mix.set(0, tone(ToneSpec{.constant = true, .take_gives_nothing = true}, log), on_channels(1));
    mix.event(0, midi::NoteOn{60, 100});
    blocks(mix, 2);
  }
};

TEST(LayerRendering, LevelChangesRampOverOneBlock) {
  struct Case {
    const char* what;
    void (*change)(LayerMix&);
    float to;
  };
  const float up6 = std::pow(10.0f, 6.0f / 20.0f);
  const Case cases[] = {
      {"settings level +6 dB", [](LayerMix& m) { m.mix(0, on_channels(1, 6.0f)); }, up6},
      {"channel level -6 dB", [](LayerMix& m) { m.event_on(0, 0, midi::Level{-6.0f}); }, 1.0f / up6},
      {"mute", [](LayerMix& m) { m.silence(0, true); }, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GainProbe p;
    c.change(p.mix);
    const Stereo s = blocks(p.mix, 2);
    const float step = (c.to - 1.0f) / static_cast<float>(kBlock);
    EXPECT_EQ(s.left[0], 1.0f);
    for (std::size_t i = 0; i < kBlock; ++i) ASSERT_EQ(s.left[i], 1.0f + static_cast<float>(i) * step) << i;
    for (std::size_t i = kBlock; i < 2 * kBlock; ++i) ASSERT_FLOAT_EQ(s.left[i], c.to) << i;
  }
}

TEST(LayerRendering, UnmuteRampsBackFromSilence) {
  GainProbe p;
  p.mix.silence(0, true);
  blocks(p.mix, 2);
  p.mix.silence(0, false);
  const Stereo s = blocks(p.mix, 1);
  EXPECT_EQ(s.left[0], 0.0f);
  EXPECT_FLOAT_EQ(s.left[kBlock - 1], 1023.0f / 1024.0f);
}

// Two layers of different rooms and levels, one delayed and an octave up, and a ringing layer:
// pieces of any size continue the same stream as blocks, serially or on the pool. (Level changes
// ramp over the block or piece they fall in, so they are left out here.)
Stereo phrase(bool in_pieces, LayerPool* pool) {
  LayerMix mix(kRate);
  mix.use_pool(pool);
  std::shared_ptr<Log> log;
  // Level 0 dB: a room left without users rings on at its hall gain alone, so an attenuated
  // layer's tail would step up at the moment its ringing engine is dropped, which depends on
  // where the pieces end.
  mix.set(0, tone(ToneSpec{.room_seed = 1, .key = "a", .gain = 0.5f}, log), on_channels(1));
  mix.set(1, tone(ToneSpec{.room_seed = 2, .key = "b", .gain = 0.8f}, log), on_channels(3, 0.0f, 7.0f, 1));
  mix.set(2, tone(ToneSpec{.fixed_voices = 1}, log), on_channels(2, -1.0f));
  if (in_pieces) {
    EXPECT_TRUE(mix.pieces());
  }
  // Events at absolute frames, handed over before the piece or block that holds them.
  struct At {
    std::uint64_t frame;
    std::uint8_t channel;
    midi::EventKind kind;
  };
  const std::vector<At> events = {
      {10, 0, midi::NoteOn{60, 100}},  {700, 1, midi::NoteOn{64, 80}},   {1500, 0, midi::Sustain{127}},
      {2100, 0, midi::NoteOff{60}},    {2600, 0, midi::Controller{1, 9}},  {3000, 1, midi::NoteOff{64}},
      {3100, 0x80, midi::NoteOn{72, 70}}, {4100, 0, midi::Sustain{0}}, {6000, 0x80, midi::NoteOff{72}},
  };
  const std::size_t sizes[] = {128, 7, 300, 1024, 64, 1, 500};
  const std::uint64_t total = 12 * kBlock;
  const std::uint64_t kSwap = 5 * kBlock;  // slot 0 gets another preset here
  Stereo out;
  std::uint64_t at = 0;
  std::size_t next = 0, k = 0;
  while (at < total) {
    const std::uint64_t stop = at < kSwap ? kSwap : total;
    const std::size_t n = in_pieces ? std::min<std::uint64_t>(sizes[k++ % std::size(sizes)], stop - at) : kBlock;
    for (; next < events.size() && events[next].frame < at + n; ++next) {
      mix.event_on(static_cast<std::size_t>(events[next].frame - at), events[next].channel, events[next].kind);
    }
    if (at == kSwap) mix.set(0, tone(ToneSpec{.room_seed = 3, .key = "c"}, log), on_channels(1));
    render_into(mix, out, n, in_pieces);
    at += n;
  }
  return out;
}

TEST(LayerRendering, PiecesContinueTheStreamOfBlocks) {
  const Stereo want = phrase(false, nullptr);
  LayerPool pool(3);
  for (LayerPool* p : {static_cast<LayerPool*>(nullptr), &pool}) {
    SCOPED_TRACE(p ? "pool" : "serial");
    const Stereo got = phrase(true, p);
    ASSERT_EQ(got.left.size(), want.left.size());
    double peak = 0.0;
    for (float v : want.left) peak = std::max(peak, std::fabs(static_cast<double>(v)));
    ASSERT_GT(peak, 0.1);
    for (std::size_t i = 0; i < want.left.size(); ++i) {
      ASSERT_NEAR(got.left[i], want.left[i], 1e-5) << i;
      ASSERT_NEAR(got.right[i], want.right[i], 1e-5) << i;
    }
  }
  EXPECT_GT(pool.scopes(), 0u);
}

TEST(LayerRendering, BusyLayersDecideWhatGoesToTheWorkers) {
  LayerPool pool(3);
  struct Case {
    std::size_t busy, idle;
    bool pieces;
    std::size_t spawned;
  };
  const Case cases[] = {{1, 4, true, 0}, {2, 0, true, 1}, {3, 2, true, 2}, {4, 1, true, 3}, {3, 0, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.busy << " busy, " << c.idle << " idle, pieces " << c.pieces);
    LayerMix mix(kRate);
    mix.use_pool(&pool);
    std::vector<std::shared_ptr<Log>> logs(c.busy + c.idle);
    // Idle layers first, so that the first busy engine is not the first engine.
    for (std::size_t i = 0; i < c.busy + c.idle; ++i) {
      mix.set(i, tone(ToneSpec{.fixed_voices = i >= c.idle ? 3u : 0u}, logs[i]), on_channels(1));
    }
    if (c.pieces) mix.pieces();
    Stereo s;
    render_into(mix, s, 128, true);
    EXPECT_EQ(mix.last_spawned(), c.spawned);
    // The idle engines and the first busy one render on the calling thread.
    for (std::size_t i = 0; i <= c.idle && i < logs.size(); ++i) {
      ASSERT_EQ(logs[i]->threads.size(), 1u);
      EXPECT_EQ(logs[i]->threads[0], std::this_thread::get_id()) << "engine " << i;
    }
  }
  // Without a pool everything is serial.
  LayerMix mix(kRate);
  mix.use_pool(nullptr);
  std::vector<std::shared_ptr<Log>> logs(3);
  for (std::size_t i = 0; i < 3; ++i) mix.set(i, tone(ToneSpec{.fixed_voices = 2}, logs[i]), on_channels(1));
  mix.pieces();
  Stereo s;
  render_into(mix, s, 128, true);
  EXPECT_EQ(mix.last_spawned(), 0u);
  for (const auto& log : logs) EXPECT_EQ(log->threads.at(0), std::this_thread::get_id());
}

TEST(LayerRendering, SteadyPiecesAllocateNothing) {
  LayerPool pool(3);
  LayerMix mix(kRate);
  mix.use_pool(&pool);
  std::shared_ptr<Log> log;
  mix.set(0, tone(ToneSpec{.room_seed = 5, .key = "a"}, log), on_channels(0xFFFF, 0.0f, 5.0f));
  mix.set(1, tone(ToneSpec{.room_seed = 6, .key = "b", .gain = 0.5f}, log), on_channels(0x0003, -6.0f));
  mix.set(2, tone(ToneSpec{.fixed_voices = 1}, log), on_channels(0x0001, -2.0f, 0.0f, -1));
  mix.pieces();
  mix.event_on(0, 0, midi::NoteOn{50, 90});
  mix.set(2, tone(ToneSpec{.fixed_voices = 1}, log), on_channels(0x0001, -2.0f));  // one rings on
  mix.share_rooms(0b11, 0);
  std::vector<float> l(kBlock), r(kBlock);
  for (int i = 0; i < 40; ++i) mix.process_piece(std::span(l).first(128), std::span(r).first(128));
  tessaline_core::stream::set_measuring(true);
  std::size_t allocations = 0;
  {
    sorvane_test::AllocationCount count;
    for (int i = 0; i < 400; ++i) {
      const std::uint8_t note = static_cast<std::uint8_t>(40 + i % 40);
      mix.event_on(3, static_cast<std::uint8_t>(i % 2), midi::NoteOn{note, 80});
      mix.event_on(60, 0, midi::Sustain{static_cast<std::uint8_t>(i % 3 ? 127 : 0)});
      if (i % 10 == 0) mix.event_on(0, 1, midi::Level{static_cast<float>(-(i % 7))});
      if (i % 50 == 25) mix.share_rooms(static_cast<std::uint8_t>(i % 100 == 25 ? 0 : 0b11), 0);
      mix.process_piece(std::span(l).first(128), std::span(r).first(128));
      mix.event_on(1, static_cast<std::uint8_t>(i % 2), midi::NoteOff{note});
      (void)mix.last_piece();
      (void)mix.idle();
    }
    (void)mix.take_parts();
    allocations = count.count();
  }
  tessaline_core::stream::set_measuring(false);
  EXPECT_EQ(allocations, 0u);
  EXPECT_GT(pool.scopes(), 0u);
}

}  // namespace
}  // namespace layers_test

namespace layers_test {
namespace {

// Two layers in rooms of the same responses (different keys, different output gains): sharing
// one room crossfades the second layer into it, and since the rooms are alike and the fade
// weights sum to one, the sound does not change; the second room keeps its hall while it rings.
Stereo two_rooms(bool share, std::size_t* halls_after) {
  LayerMix mix(kRate);
  std::shared_ptr<Log> log;
  mix.set(0, tone(ToneSpec{.room_seed = 8, .key = "a", .gain = 0.5f}, log), on_channels(1));
  // Both at 0 dB: a layer's level applies after its room while it has the room to itself and
  // before it through the sends, so an attenuated layer's stored tail changes level on the switch.
  mix.set(1, tone(ToneSpec{.room_seed = 8, .key = "b", .gain = 0.8f}, log), on_channels(1));
  mix.event(0, midi::NoteOn{57, 110});
  Stereo s = blocks(mix, 3);
  if (share) mix.share_rooms(0b11, 0);
  mix.event(300, midi::NoteOn{64, 90});
  Stereo rest = blocks(mix, 6);
  s.left.insert(s.left.end(), rest.left.begin(), rest.left.end());
  s.right.insert(s.right.end(), rest.right.begin(), rest.right.end());
  *halls_after = mix.hall_count();
  return s;
}

TEST(LayerRendering, SharingARoomCrossfadesIntoItWithoutAChange) {
  std::size_t halls_apart = 0, halls_shared = 0;
  const Stereo apart = two_rooms(false, &halls_apart);
  const Stereo shared = two_rooms(true, &halls_shared);
  EXPECT_EQ(halls_shared, 2u);
  for (std::size_t i = 0; i < apart.left.size(); ++i) {
    ASSERT_NEAR(shared.left[i], apart.left[i], 2e-5) << i;
    ASSERT_NEAR(shared.right[i], apart.right[i], 2e-5) << i;
  }
}

}  // namespace
}  // namespace layers_test

namespace layers_test {
namespace {

// A piece call writes inside what it is given, in or out of pieces mode (ASan shows a stray write).
TEST(LayerRendering, PiecesStayInsideTheirBuffers) {
  for (const bool pieces : {false, true}) {
    SCOPED_TRACE(pieces);
    LayerMix mix(kRate);
    std::shared_ptr<Log> log;
    mix.set(0, tone(ToneSpec{.room_seed = 3}, log), on_channels(1));
    if (pieces) mix.pieces();
    mix.event(0, midi::NoteOn{69, 100});
    std::vector<float> l(300, 7.0f), r(120, 7.0f);
    mix.process_piece(l, r);
    // Taken as a piece of the shorter channel: 120 frames, nothing after them.
    EXPECT_NE(l[119], 7.0f);
    EXPECT_EQ(l[120], 7.0f);
    mix.process_piece({}, {});
    EXPECT_EQ(log->threads.size(), 1u);  // an empty piece renders nothing
  }
}

}  // namespace
}  // namespace layers_test
