// Note prefetch: records computed ahead equal those computed in line, and the prefetcher's
// bookkeeping of announcements.
#include <gtest/gtest.h>

#include <algorithm>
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

// A voice maker of the model alone (no body, no level law, no dynamics).
std::shared_ptr<const ss::VoiceMaker> maker_of(std::shared_ptr<const model::Model> m, model::NoteOptions opts,
                                               std::uint64_t seed) {
  ss::VoiceMaker v;
  v.model = std::move(m);
  v.note_opts = opts;
  v.seed = seed;
  return std::make_shared<const ss::VoiceMaker>(std::move(v));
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
  ss::Ahead a(maker_of(m, opts, seed));
  const struct {
    std::uint8_t note, velocity;
    bool soft;
  } notes[] = {{60, 100, false}, {21, 1, false}, {108, 127, true}, {60, 100, false}};
  for (const auto& n : notes) a.announce(n.note, n.velocity, n.soft, 0);
  EXPECT_EQ(a.announced(), 4u);
  ASSERT_TRUE(settle(a, 4));
  for (std::uint64_t seq = 0; seq < 4; ++seq) {
    const auto& n = notes[seq];
    ss::NoteStart got;
    ASSERT_TRUE(a.claim(n.note, n.velocity, n.soft, seq, got)) << "seq " << seq;
    EXPECT_TRUE(got.spec == m->note(n.note, n.velocity, n.soft, opts, seed * 1099511628211ULL + seq)) << "seq " << seq;
  }
  EXPECT_EQ(a.hits(), 4u);
  EXPECT_EQ(a.ready(), 0u);
}

TEST(NotePrefetch, AnnouncementsAreNumberedAfterTheQueuedOnesAndCappedAt128) {
  ss::Ahead a(maker_of(piano_model(), model::NoteOptions::of(QualityLevel::Draft), 1));
  a.announce(60, 90, false, 0);
  a.announce(62, 90, false, 0);
  // Three note-ons applied since: the next seq is max(note_count, last + 1).
  a.announce(64, 90, false, 1);
  EXPECT_EQ(a.announced(), 3u);
  ASSERT_TRUE(settle(a, 3));
  ss::NoteStart got;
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
  ss::Ahead a(maker_of(piano_model(), model::NoteOptions::of(QualityLevel::Draft), 1));
  a.announce(60, 90, false, 0);
  ss::NoteStart got;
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

// The workers hold the voice maker; once the prefetcher is gone they have all ended (joined),
// even with jobs queued and one being made.
TEST(NotePrefetch, DroppingThePrefetcherEndsItsWorkers) {
  const auto maker = maker_of(piano_model(), model::NoteOptions::of(QualityLevel::Draft), 1);
  {
    ss::Ahead a(maker);
    EXPECT_EQ(maker.use_count(), 1 + static_cast<long>(ss::Ahead::kWorkers));
    for (int i = 0; i < 100; ++i) a.announce(static_cast<std::uint8_t>(21 + i % 88), 90, false, 0);
  }
  EXPECT_EQ(maker.use_count(), 1) << "a worker outlived its prefetcher";
}

}  // namespace

namespace {

// The live player's steady state at every built-in preset, at final quality (the resonance
// bank, the level law, stereo and even keys where the preset has them): key-downs of announced
// notes, with and without the soft pedal, and pedal lifts and drops over many sounding voices
// allocate and free nothing on the engine's thread.
TEST(NotePrefetch, KeyDownsOfAnnouncedNotesAndPedalChangesAllocateNothingAtEveryPreset) {
  for (const auto& info : tessaline_core::params::builtin_presets()) {
    SCOPED_TRACE(std::string(info.name));
    ss::SynthEngine e(preset(info.name), kRate, QualityLevel::Final, 4, ss::Prefetch::On);
    std::vector<float> l(1024), r(1024);
    // Warm-up: a note not announced, the pedal down and up, so that every lazily made table
    // exists. The note waits for a worker to make its record: until it has started, that record
    // would be counted among the announced ones' below (a loaded machine makes it late).
    e.event(0, midi::NoteOn{60, 80});
    e.event(100, midi::Sustain{127});
    e.event(600, midi::Sustain{0});
    for (int b = 0; b < 4; ++b) e.process(l, r);
    ASSERT_NE(e.ahead(), nullptr);
    for (int i = 0; i < 4000 && e.ahead()->owed() > 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      e.process(l, r);
    }
    ASSERT_EQ(e.ahead()->owed(), 0u) << "the warm-up note never started";
    std::size_t played = 0;
    for (bool soft : {false, true}) {
      SCOPED_TRACE(soft ? "soft pedal down" : "soft pedal up");
      if (soft) {
        sorvane_test::AllocationCount n;
        e.event(0, midi::Soft{127});
        e.process(l, r);
        EXPECT_EQ(n.count(), 0u);
        EXPECT_EQ(n.frees(), 0u);
      }
      // 72 notes: more landing voices than a block's ramps were once reserved for.
      constexpr std::size_t kNotes = 72;
      auto note_of = [](std::size_t i) { return static_cast<std::uint8_t>(28 + (i * 7) % 70); };
      for (std::size_t i = 0; i < kNotes; ++i) e.prefetch(note_of(i), static_cast<std::uint8_t>(40 + i % 80));
      ASSERT_TRUE(settle(*e.ahead(), kNotes)) << "ready " << e.ahead()->ready();
      const std::size_t hits = e.notes_ahead();
      sorvane_test::AllocationCount n;
      e.event(0, midi::Sustain{127});
      for (std::size_t i = 0; i < kNotes; ++i) {
        e.event((i % 8) * 120, midi::NoteOn{note_of(i), static_cast<std::uint8_t>(40 + i % 80)});
        if (i % 8 == 7) e.process(l, r);
      }
      for (int b = 0; b < 24; ++b) {
        if (b % 6 == 0) e.event(200, midi::Sustain{0});  // every voice lands lower
        if (b % 6 == 1) e.event(50, midi::Sustain{127});  // every voice rings the strings
        if (b == 9) e.event(0, midi::Sostenuto{100});
        if (b == 15) e.event(0, midi::Sostenuto{0});
        e.process(l, r);
      }
      EXPECT_EQ(n.count(), 0u);
      EXPECT_EQ(n.frees(), 0u);
      EXPECT_EQ(e.notes_ahead() - hits, kNotes);
      played += kNotes;
      e.event(0, midi::Sustain{0});
      for (std::size_t i = 0; i < kNotes; ++i) e.event(0, midi::NoteOff{note_of(i)});
      e.process(l, r);
    }
    EXPECT_EQ(e.note_count(), played + 1);
  }
}

}  // namespace

namespace {

// Under the soft pedal a note is levelled against the same note without it: the prefetch job
// makes both, and the key-down sounds as one made in line, sample for sample.
TEST(NotePrefetch, ASoftPedalNoteMadeAheadSoundsAsOneMadeInLine) {
  const std::uint8_t notes[] = {48, 60, 64, 79};
  ss::SynthEngine in_line(preset("default"), kRate, QualityLevel::Final, 9);
  ss::SynthEngine ahead(preset("default"), kRate, QualityLevel::Final, 9, ss::Prefetch::On);
  ASSERT_TRUE(in_line.law().has_value());
  std::vector<float> l1(1024), r1(1024), l2(1024), r2(1024);
  for (ss::SynthEngine* e : {&in_line, &ahead}) {
    e->event(0, midi::Soft{127});
    e->process(l1, r1);
  }
  for (std::uint8_t n : notes) ahead.prefetch(n, 90);
  ASSERT_TRUE(settle(*ahead.ahead(), std::size(notes)));
  for (int b = 0; b < 12; ++b) {
    if (b == 1) {
      for (std::size_t i = 0; i < std::size(notes); ++i) {
        in_line.event(100 * i, midi::NoteOn{notes[i], 90});
        ahead.event(100 * i, midi::NoteOn{notes[i], 90});
      }
    }
    in_line.process(l1, r1);
    ahead.process(l2, r2);
    ASSERT_EQ(std::memcmp(l1.data(), l2.data(), l1.size() * sizeof(float)), 0) << "block " << b;
    ASSERT_EQ(std::memcmp(r1.data(), r2.data(), r1.size() * sizeof(float)), 0) << "block " << b;
  }
  EXPECT_EQ(ahead.notes_ahead(), std::size(notes));
  EXPECT_GT(std::fabs(l1[500]), 0.0f);
}

}  // namespace

namespace {

// Key-downs the workers did not make in time, never announced or announced otherwise than
// played (another velocity, the soft pedal down since): a live engine makes none of them on its
// own thread. Each waits for its record and sounds from the block it comes in, with the note's
// own key.
TEST(NotePrefetch, AKeyDownWhoseRecordIsLateAllocatesNothingAndSoundsWhenItComes) {
  ss::SynthEngine live(preset("default"), kRate, QualityLevel::Final, 3, ss::Prefetch::On);
  ASSERT_NE(live.ahead(), nullptr);
  std::vector<float> l(1024), r(1024);
  live.prefetch(64, 80);
  live.prefetch(67, 30);
  sorvane_test::AllocationCount n;
  live.event(0, midi::NoteOn{60, 100});  // never announced
  live.event(10, midi::NoteOn{64, 81});  // announced at another velocity
  live.event(20, midi::Soft{127});
  live.event(30, midi::NoteOn{67, 30});  // announced before the soft pedal went down
  live.process(l, r);
  const std::size_t waiting = live.ahead()->owed();
  EXPECT_FALSE(live.idle()) << "key-downs wait for their records";
  std::size_t blocks = 1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (live.voices().size() < 3 && std::chrono::steady_clock::now() < deadline) {
    live.process(l, r);
    ++blocks;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(n.count(), 0u);
  EXPECT_EQ(n.frees(), 0u);
  ASSERT_EQ(live.voices().size(), 3u) << "after " << blocks << " blocks, " << live.ahead()->owed()
                                      << " still waiting (" << waiting << " after the first)";
  EXPECT_EQ(live.ahead()->owed(), 0u);
  EXPECT_EQ(live.note_count(), 3u);
  std::vector<std::size_t> keys;
  for (const ss::Voice& v : live.voices()) keys.push_back(v.key);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::size_t>{60 - 21, 64 - 21, 67 - 21}));
}

}  // namespace
