// Offline rendering and the engine interface's shared pieces, driven by a small engine of our
// own that records what it was told and when.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tessaline-core/stream/engine.hpp"
#include "tessaline-core/stream/offline.hpp"
#include "tests/support/engine_stub.hpp"

namespace ts = tessaline_core::stream;
namespace midi = tessaline_core::midi;

namespace {

// Writes the block number into every sample; goes idle `idle_after` blocks after its last
// note-on (never, when negative); records each event with its absolute sample position.
class ProbeEngine final : public sorvane_test::EngineStub {
 public:
  struct Seen {
    std::size_t at;  // block start + offset
    std::uint8_t channel;
    midi::EventKind kind;
  };
  std::vector<Seen> seen;
  std::size_t blocks = 0;
  long idle_after = 0;
  long since_note = 1 << 30;

  void event(std::size_t offset, const midi::EventKind& kind) override { event_on(offset, 0, kind); }
  void event_on(std::size_t offset, std::uint8_t channel, const midi::EventKind& kind) override {
    seen.push_back({blocks * ts::kBlock + std::min<std::size_t>(offset, 1023), channel, kind});
    if (std::holds_alternative<midi::NoteOn>(kind)) since_note = -1;
  }
  void process(std::span<float> l, std::span<float> r) override {
    for (std::size_t i = 0; i < ts::kBlock; ++i) l[i] = r[i] = static_cast<float>(blocks);
    ++blocks;
    ++since_note;
  }
  bool idle() const override { return idle_after >= 0 && since_note >= idle_after; }
  std::size_t active_voices() const override { return idle() ? 0 : 3; }
};

midi::Event note_on(double t, std::uint8_t ch = 0) { return {midi::NoteOn{60, 100}, t, ch}; }
midi::Event note_off(double t, std::uint8_t ch = 0) { return {midi::NoteOff{60}, t, ch}; }

}  // namespace

TEST(OfflineRender, DeliversEventsAtTheirSampleWithChannel) {
  ProbeEngine e;
  // 0.5 / 48000 rounds half away from zero to sample 1; 1500.4 samples to 1500.
  std::vector<midi::Event> evs = {note_on(0.5 / 48000.0, 3), note_off(1500.4 / 48000.0, 5),
                                  {midi::Sustain{127}, 2048.0 / 48000.0, 15}};
  auto r = ts::render_offline_timed(e, evs, 48000.0, 0.0, nullptr);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(e.seen.size(), 3u);
  EXPECT_EQ(e.seen[0].at, 1u);
  EXPECT_EQ(e.seen[0].channel, 3);
  EXPECT_EQ(e.seen[1].at, 1500u);
  EXPECT_EQ(e.seen[1].channel, 5);
  EXPECT_EQ(e.seen[2].at, 2048u);
  EXPECT_TRUE(std::holds_alternative<midi::Sustain>(e.seen[2].kind));
}

TEST(OfflineRender, EventBehindTheBlockComesAtOffsetZero) {
  ProbeEngine e;
  // Out of order: the second event's sample is already behind when the first one is delivered.
  std::vector<midi::Event> evs = {note_on(3000.0 / 48000.0), note_off(10.0 / 48000.0)};
  ASSERT_TRUE(ts::render_offline_timed(e, evs, 48000.0, 0.1, nullptr).has_value());
  ASSERT_EQ(e.seen.size(), 2u);
  EXPECT_EQ(e.seen[0].at, 2048u + (3000 - 2048));
  EXPECT_EQ(e.seen[1].at, 2048u);
}

TEST(OfflineRender, LengthTailAndIdleStop) {
  struct Case {
    const char* what;
    double last;
    double tail;
    long idle_after;
    std::size_t samples;
  };
  const Case cases[] = {
      // N = 508800, L = 480000: 497 blocks, cut to N + 1.
      {"never idle runs to the tail", 10.0, 0.6, -1, 508801},
      // Idle 2 blocks after the note-on in block 468 (which holds sample 480000): the first
      // block end beyond L at which it is idle.
      {"idle engine stops early", 10.0, 0.6, 2, 471 * 1024},
      {"no events and never idle: tail + 1", -1.0, 0.05, -1, 2401},
      {"no events and idle: one block", -1.0, 0.6, 0, 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProbeEngine e;
    e.idle_after = c.idle_after;
    std::vector<midi::Event> evs;
    if (c.last >= 0) evs.push_back(note_on(c.last));
    auto r = ts::render_offline_timed(e, evs, 48000.0, c.tail, nullptr);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->left.size(), c.samples);
    EXPECT_EQ(r->right.size(), c.samples);
    // Blocks are appended in order, widened to f64.
    EXPECT_EQ(r->left[1023], 0.0);
    if (c.samples > 1024) {
      EXPECT_EQ(r->right[1024], 1.0);
    }
  }
}

TEST(OfflineRender, WatcherStopsWhereItStands) {
  ProbeEngine e;
  e.idle_after = -1;
  std::vector<midi::Event> evs = {note_on(10.0)};
  std::vector<double> progress;
  auto r = ts::render_offline_watched(e, evs, 48000.0, 0.6, nullptr, [&](double p) {
    progress.push_back(p);
    return progress.size() < 3;
  });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->left.size(), 3u * 1024);
  ASSERT_EQ(progress.size(), 3u);
  EXPECT_DOUBLE_EQ(progress[0], 1024.0 / 480000.0);

  ProbeEngine short_one;
  short_one.idle_after = -1;
  auto first = ts::render_offline_watched(short_one, {}, 48000.0, 0.001, nullptr, [](double) { return false; });
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->left.size(), 49u);  // min(1024, N + 1) with N = 48
}

// The 32-bit twin stops, reports and keeps the same samples as the 64-bit render, and holds a
// song's whole length from its first block: its channels never grow by copying.
TEST(OfflineRender, WatchedThirtyTwoBitTwinMatchesAndReservesTheSongAtOnce) {
  std::vector<midi::Event> evs = {note_on(10.0)};
  for (const std::size_t stop_after : {std::size_t{3}, std::size_t{1000}}) {
    ProbeEngine wide, narrow;
    wide.idle_after = narrow.idle_after = -1;
    std::vector<double> seen_wide, seen_narrow;
    auto a = ts::render_offline_watched(wide, evs, 48000.0, 0.6, nullptr, [&](double p) {
      seen_wide.push_back(p);
      return seen_wide.size() < stop_after;
    });
    auto b = ts::render_offline_watched_f32(narrow, evs, 48000.0, 0.6, [&](double p) {
      seen_narrow.push_back(p);
      return seen_narrow.size() < stop_after;
    });
    ASSERT_TRUE(a && b);
    EXPECT_EQ(seen_narrow, seen_wide);
    ASSERT_EQ(b->left.size(), a->left.size());
    for (std::size_t i = 0; i < a->left.size(); ++i) ASSERT_EQ(static_cast<double>(b->left[i]), a->left[i]) << i;
    EXPECT_EQ(b->at_limit, a->at_limit);
    EXPECT_GE(b->left.capacity(), static_cast<std::size_t>(10.6 * 48000.0));
  }
  ProbeEngine e;
  EXPECT_FALSE(ts::render_offline_watched_f32(e, std::vector<midi::Event>{note_on(7200.0)}, 48000.0, 1.0,
                                              [](double) { return false; }));
}

TEST(OfflineRender, CostsPerBlock) {
  ProbeEngine e;
  e.idle_after = 1;
  std::vector<midi::Event> evs = {note_on(0.0), note_on(0.001), note_off(0.01)};
  std::vector<ts::BlockCost> costs;
  ASSERT_TRUE(ts::render_offline_timed(e, evs, 48000.0, 1.0, &costs).has_value());
  ASSERT_EQ(costs.size(), 2u);
  EXPECT_EQ(costs[0].note_ons, 2);
  EXPECT_EQ(costs[0].voices, 3);
  EXPECT_EQ(costs[1].note_ons, 0);
  EXPECT_EQ(costs[1].voices, 0);
  EXPECT_GE(costs[0].load, 0.0f);
}

// A stray event hours away must neither reserve its whole length nor run for hours.
TEST(OfflineRender, RefusesPerformancesBeyondTwoHours) {
  for (double last : {7200.5, 1e12, double(INFINITY), double(NAN)}) {
    ProbeEngine e;
    std::vector<midi::Event> evs = {note_on(0.0), note_off(last)};
    auto r = ts::render_offline_timed(e, evs, 48000.0, 0.0, nullptr);
    ASSERT_FALSE(r.has_value()) << last;
    EXPECT_NE(r.error().find("2 hours"), std::string::npos) << r.error();
    EXPECT_EQ(e.blocks, 0u);
  }
  ProbeEngine e;
  std::vector<midi::Event> evs = {note_on(7199.0)};
  auto r = ts::render_offline_watched(e, evs, 48000.0, 1.0, nullptr, [](double) { return false; });
  ASSERT_TRUE(r.has_value());
  // Only a bounded amount is reserved up front, however long the performance.
  EXPECT_LE(r->left.capacity(), std::size_t{1} << 22);
}

TEST(EngineInterface, PartsAddKeepsLargestBlockCount) {
  ts::Parts a, b;
  a.blocks = 3;
  b.blocks = 5;
  a.voices = 2;
  b.voices = 4;
  a.misses = 1;
  a.add(b);
  EXPECT_EQ(a.blocks, 5u);
  EXPECT_EQ(a.voices, 6u);
  EXPECT_EQ(a.misses, 1u);
  b.add(ts::Parts{});
  EXPECT_EQ(b.blocks, 5u);
}

namespace {
int hook_calls = 0;
void first_hook() { hook_calls += 1; }
void second_hook() { hook_calls += 100; }
}  // namespace

TEST(EngineInterface, SoundThreadHookIsSetOnce) {
  ts::run_sound_thread_start();  // empty slot: nothing happens
  EXPECT_EQ(hook_calls, 0);
  ts::on_sound_thread_start(first_hook);
  ts::on_sound_thread_start(second_hook);
  ts::run_sound_thread_start();
  EXPECT_EQ(hook_calls, 1);
}

TEST(EngineInterface, MeasuringSwitch) {
  EXPECT_FALSE(ts::measuring());
  ts::set_measuring(true);
  EXPECT_TRUE(ts::measuring());
  ts::set_measuring(false);
  EXPECT_FALSE(ts::measuring());
}

TEST(OfflineRender, PackageTrimsTheSilentTailButKeepsTheMinimum) {
  std::vector<double> l(4800, 0.0), r(4800, 0.0);
  l[100] = 0.5;
  r[200] = -0.25;
  auto a = ts::package(l, r, 0.0, 7, 48000);
  EXPECT_EQ(a.left.size(), 201u);
  EXPECT_EQ(a.notes, 7u);
  EXPECT_NEAR(a.peak_db, 20.0 * std::log10(0.5), 1e-9);
  auto b = ts::package(l, r, 0.05, 0, 48000);
  EXPECT_EQ(b.left.size(), 2400u);
  EXPECT_DOUBLE_EQ(b.seconds, 0.05);
}
