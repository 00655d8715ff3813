// Note prefetch: records computed ahead equal those computed in line, and the prefetcher's
// bookkeeping of announcements.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "tests/support/alloc_counter.hpp"
#include "tests/synth/synth_harness.hpp"

using namespace synth_test;

namespace {

namespace model = tessaline_core::model;

std::shared_ptr<const model::Model> piano_model() {
  return std::make_shared<const model::Model>(preset("default").resolved(), kRate, 5);
}

// Waits (at most 20 s, for slow sanitizer builds) until the workers have delivered `n` records.
bool settle(ss::Ahead& a, std::size_t n) {
  for (int i = 0; i < 4000; ++i) {
    a.collect();
    if (a.ready() >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST(NotePrefetch, PrefetchedRecordsEqualTheInlineOnesFieldForField) {
  const auto m = piano_model();
  const auto opts = model::NoteOptions::of(QualityLevel::Draft);
  const std::uint64_t seed = 5;
  ss::Ahead a(m, opts, seed);
  const struct {
    std::uint8_t note, velocity;
    bool soft;
  } notes[] = {{60, 100, false}, {21, 1, false}, {108, 127, true}, {60, 100, false}};
  for (const auto& n : notes) a.announce(n.note, n.velocity, n.soft, 0);
  EXPECT_EQ(a.announced(), 4u);
  ASSERT_TRUE(settle(a, 4));
  for (std::uint64_t seq = 0; seq < 4; ++seq) {
    const auto& n = notes[seq];
    model::NoteSpec got;
    ASSERT_TRUE(a.claim(n.note, n.velocity, n.soft, seq, got)) << "seq " << seq;
    EXPECT_TRUE(got == m->note(n.note, n.velocity, n.soft, opts, seed * 1099511628211ULL + seq)) << "seq " << seq;
  }
  EXPECT_EQ(a.hits(), 4u);
  EXPECT_EQ(a.ready(), 0u);
}

TEST(NotePrefetch, AnnouncementsAreNumberedAfterTheQueuedOnesAndCappedAt128) {
  ss::Ahead a(piano_model(), model::NoteOptions::of(QualityLevel::Draft), 1);
  a.announce(60, 90, false, 0);
  a.announce(62, 90, false, 0);
  // Three note-ons applied since: the next seq is max(note_count, last + 1).
  a.announce(64, 90, false, 1);
  EXPECT_EQ(a.announced(), 3u);
  ASSERT_TRUE(settle(a, 3));
  model::NoteSpec got;
  // At note-on 2 the first two are stale; the third was numbered 2 (not 1).
  EXPECT_TRUE(a.claim(64, 90, false, 2, got));
  EXPECT_EQ(a.announced(), 0u);
  // Three note-ons later with the queue empty: seq is note_count.
  a.announce(65, 90, false, 5);
  ASSERT_TRUE(settle(a, 1));
  EXPECT_TRUE(a.claim(65, 90, false, 5, got));
  a.forget();
  EXPECT_EQ(a.announced(), 0u);
  for (int i = 0; i < 129; ++i) a.announce(60, 10, false, 100);
  EXPECT_EQ(a.announced(), 128u);
  a.forget();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  a.keep({0, 0, {}});  // a record of the old generation
  EXPECT_EQ(a.ready(), 0u);
}

TEST(NotePrefetch, ANonMatchingNoteOnIsComputedInLineAndLeavesTheEntry) {
  ss::Ahead a(piano_model(), model::NoteOptions::of(QualityLevel::Draft), 1);
  a.announce(60, 90, false, 0);
  model::NoteSpec got;
  EXPECT_FALSE(a.claim(60, 91, false, 0, got));
  EXPECT_EQ(a.announced(), 1u);
  EXPECT_FALSE(a.claim(60, 90, true, 0, got));
  EXPECT_EQ(a.hits(), 0u);
}

TEST(NotePrefetch, NotesOutsideTheKeyboardAreNotAnnounced) {
  ss::SynthEngine e(preset("default"), kRate, QualityLevel::Draft, 1, ss::Prefetch::On);
  e.prefetch(20, 100);
  e.prefetch_on(3, 109, 100);
  ASSERT_NE(e.ahead(), nullptr);
  EXPECT_EQ(e.ahead()->announced(), 0u);
  EXPECT_EQ(e.notes_ahead(), 0u);
}

// The live player announces from its sound thread: no thread is started and nothing allocated
// there, and the announced notes are still computed.
TEST(NotePrefetch, AnnouncingAllocatesNothingAndStartsNoThread) {
  ss::SynthEngine e(preset("default"), kRate, QualityLevel::Draft, 1, ss::Prefetch::On);
  {
    sorvane_test::AllocationCount n;
    for (std::uint8_t i = 0; i < 100; ++i) e.prefetch_on(0, static_cast<std::uint8_t>(21 + i % 88), 90);
    EXPECT_EQ(n.count(), 0u);
    EXPECT_EQ(n.frees(), 0u);
  }
  ASSERT_NE(e.ahead(), nullptr);
  EXPECT_EQ(e.ahead()->announced(), 100u);
  EXPECT_TRUE(settle(*e.ahead(), 100));
}

TEST(NotePrefetch, APrefetchedNoteSoundsAtTheSameSampleAsAnInlineOne) {
  const std::vector<midi::Event> song = {on(0.0, 48, 70), on(0.0133, 64, 90), on(0.05, 67, 110), off(0.2, 48),
                                         off(0.2, 64), off(0.25, 67)};
  auto run = [&](bool ahead) -> std::pair<ts::OfflineRender, std::size_t> {
    ss::SynthEngine e(preset("default"), kRate, QualityLevel::Draft, 9, ahead ? ss::Prefetch::On : ss::Prefetch::Off);
    if (ahead) {
      for (const auto& ev : song) {
        if (const auto* n = std::get_if<midi::NoteOn>(&ev.kind)) e.prefetch(n->key, n->velocity);
      }
      // Give the workers time, so that the note-ons find their records.
      EXPECT_TRUE(e.ahead() != nullptr && settle(*e.ahead(), 3));
    }
    auto r = render(e, song, 0.1);
    return {std::move(r), e.notes_ahead()};
  };
  const auto [a, hits_a] = run(false);
  const auto [b, hits_b] = run(true);
  EXPECT_EQ(hits_a, 0u);
  EXPECT_GT(hits_b, 0u);
  ASSERT_EQ(a.left.size(), b.left.size());
  EXPECT_EQ(std::memcmp(a.left.data(), b.left.data(), a.left.size() * sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(a.right.data(), b.right.data(), a.right.size() * sizeof(double)), 0);
}

// Only an engine built for live playing has workers; announcing to any other does nothing.
TEST(NotePrefetch, OnlyALiveEngineHasWorkersAndOthersIgnoreAnnouncements) {
  ss::SynthEngine offline(preset("default"), kRate, QualityLevel::Draft, 1);
  EXPECT_EQ(offline.ahead(), nullptr);
  offline.prefetch(60, 90);
  EXPECT_EQ(offline.ahead(), nullptr) << "an announcement starts nothing";
  EXPECT_EQ(offline.notes_ahead(), 0u);
  ss::SynthEngine live(preset("default"), kRate, QualityLevel::Draft, 1, ss::Prefetch::On);
  ASSERT_NE(live.ahead(), nullptr);
}

// The workers hold the model; once the prefetcher is gone they have all ended (joined), even
// with jobs queued and one being computed.
TEST(NotePrefetch, DroppingThePrefetcherEndsItsWorkers) {
  const auto m = piano_model();
  {
    ss::Ahead a(m, model::NoteOptions::of(QualityLevel::Draft), 1);
    EXPECT_EQ(m.use_count(), 1 + static_cast<long>(ss::Ahead::kWorkers));
    for (int i = 0; i < 100; ++i) a.announce(static_cast<std::uint8_t>(21 + i % 88), 90, false, 0);
  }
  EXPECT_EQ(m.use_count(), 1) << "a worker outlived its prefetcher";
}

}  // namespace
