// Takes through the App on the player's silent output: the Record button in each recorder state,
// an audio take recorded, ended and written in the background (a whole FLAC file with its MIDI
// file), a take written when the App goes, the drop waiting for a writer, writes that fail; the
// keyboard take from the screen keys with Rec, Stop and Play, and screen keys on a through port.
#include <gtest/gtest.h>

#include <FLAC/metadata.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numbers>

#include "tessaline-core/midi/smf_reader.hpp"
#include "tessaline/player/recorder.hpp"
#include "tests/app/app_fixture.hpp"
#include "tests/support/alloc_counter.hpp"
#include "tests/support/run_program.hpp"

namespace {

namespace fs = std::filesystem;
namespace midi = tessaline_core::midi;
namespace pl = tessaline::player;
using namespace tessaline::live;

// Every sound thread of this program counts its allocations (the hook is taken before any player
// starts).
const bool marked = (tessaline_core::stream::on_sound_thread_start(&sorvane_test::mark_realtime_thread), true);

class RecordingPort final : public pl::Port {
 public:
  explicit RecordingPort(std::shared_ptr<std::vector<std::vector<std::uint8_t>>> sent) : sent_(std::move(sent)) {}
  bool send_raw(std::span<const std::uint8_t> b) override {
    sent_->emplace_back(b.begin(), b.end());
    return true;
  }

 private:
  std::shared_ptr<std::vector<std::vector<std::uint8_t>>> sent_;
};

class AppTakes : public sorvane_test::AppTest {
 protected:
  App& begin() {
    AppConfig args;
    args.home = root() / "home";
    args.osc_port = 0;
    return start(args);
  }
  fs::path folder() const { return root() / "home" / "recordings"; }
  std::uint8_t recorder() const { return app->player()->stats()->record.load(); }
  // Ticks until `pred` holds; fails with what was seen after 30 s.
  void tick_to(const std::function<bool()>& pred, const char* what) {
    ASSERT_TRUE(tick_until(pred)) << "no " << what << " within 30 s; status: " << app->status();
  }
  // Where an event sent now is placed: the play position and the lead.
  std::uint64_t stamp_now() const { return app->player()->clock()->position() + app->player()->lead(); }
  // The frames the sound thread has rendered so far, on the same clock.
  std::uint64_t rendered() const { return app->player()->stats()->rendered.load(); }
  // Ticks until the play position has moved `ms` milliseconds of sound on (at 48 kHz); fails with
  // what was seen after 30 s.
  void tick_for(int ms) {
    const std::uint64_t from = app->player()->clock()->position();
    const auto until = from + static_cast<std::uint64_t>(ms) * 48;
    ASSERT_TRUE(tick_until([&] { return app->player()->clock()->position() >= until; }))
        << "the play position moved " << app->player()->clock()->position() - from << " of " << until - from
        << " frames within 30 s";
  }
  // Ticks until the sound thread has rendered well past `frame` and past the blocks that took
  // what was sent before now, however late a loaded machine lets it run.
  void tick_past(std::uint64_t frame) {
    const std::uint64_t until = std::max(frame, rendered()) + 2048;
    ASSERT_TRUE(tick_until([&] { return rendered() >= until; }))
        << "the sound thread rendered to frame " << rendered() << " of " << until << " within 30 s";
  }
  // The seconds of a saved take's status text, "(m:ss.s, ..."; none when it has no such figure.
  static std::optional<double> said_length(const std::string& status) {
    const auto open = status.find(" folder (");
    if (open == std::string::npos) return std::nullopt;
    unsigned minutes = 0;
    double seconds = 0;
    char comma = 0;
    if (std::sscanf(status.c_str() + open + 9, "%u:%lf%c", &minutes, &seconds, &comma) != 3 || comma != ',')
      return std::nullopt;
    return 60.0 * minutes + seconds;
  }
  std::vector<fs::path> files(std::string_view ext) const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder(), ec)) {
      if (e.path().extension() == ext) out.push_back(e.path());
    }
    return out;
  }
  std::vector<std::string> all_files() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder(), ec)) out.push_back(e.path().filename().string());
    return out;
  }
  static bool flac_tests_whole(const fs::path& p) {
    return sorvane_test::run_program("/usr/bin/flac", {"-t", "-s", p.string()}, environ, true) == 0;
  }
  static std::uint64_t flac_frames(const fs::path& p) {
    FLAC__StreamMetadata info;
    if (!FLAC__metadata_get_streaminfo(p.c_str(), &info)) return 0;
    return info.data.stream_info.total_samples;
  }
  // The channel messages of a MIDI file as (tick, status, key, value).
  static std::vector<std::array<std::uint64_t, 4>> messages(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto smf = midi::read_smf(bytes);
    EXPECT_TRUE(smf) << p << ": " << (smf ? "" : smf.error());
    std::vector<std::array<std::uint64_t, 4>> out;
    if (!smf) return out;
    for (const auto& e : smf->events) {
      if (e.type == midi::SmfEvent::Type::Channel) out.push_back({e.tick, e.status, e.data1, e.data2});
    }
    return out;
  }
  // A take of `seconds` of a quiet tone with one note collected, as the recorder would have sent it.
  void collect_tone(double seconds) {
    std::vector<float> interleaved;
    const auto frames = static_cast<std::size_t>(seconds * 48000.0);
    for (std::size_t i = 0; i < frames; ++i) {
      const float v = 0.2f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 220.0 * static_cast<double>(i) / 48000.0));
      interleaved.push_back(v);
      interleaved.push_back(v);
    }
    Takes& t = app->takes();
    t.begin_audio(48000.0);
    t.add_audio(interleaved);
    t.add_event({0, 0, midi::NoteOn{60, 90}});
  }
};

TEST_F(AppTakes, RecordSaysWhatItDoesInEachRecorderState) {
  struct Case {
    std::uint8_t ending;
    const char* ready;
  };
  const Case cases[] = {
      {0, "Record is ready. The first note starts the take, and it ends by itself when the sound has died, or faded "
          "out 8 s after the last note. Press Record again to switch it off."},
      {1, "Record is ready. The first note starts the take, and it ends by itself when the sound has died. Press "
          "Record again to switch it off."},
  };
  App& a = begin();
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.ending));
    a.output().set_file_ending(c.ending);
    a.record();
    EXPECT_EQ(a.status(), c.ready);
    tick_to([&] { return recorder() == 1; }, "armed recorder");
    a.record();
    EXPECT_EQ(a.status(), "Record is off.");
    tick_to([&] { return recorder() == 0; }, "recorder off");
  }
  // Recording: the first Record lets the take run on, the second ends it at once.
  a.record();
  tick_to([&] { return recorder() == 1; }, "armed recorder");
  a.hold_key_at(true, 60, 100);
  tick_to([&] { return recorder() == 2; }, "take under way");
  a.record();
  EXPECT_EQ(a.status(), "Ending the take. It fades out over 4 s; press Record again to end it at once.");
  a.record();
  tick_to([&] { return a.status().starts_with("Recorded "); }, "saved take");
  EXPECT_EQ(recorder(), 0);
}

TEST_F(AppTakes, ATakeFromTheSilentOutputIsAWholeFlacWithItsMidiFile) {
  ASSERT_TRUE(marked);
  App& a = begin();
  a.output().set_file_ending(1);
  // The sound thread records, ends and hands over the take without allocating or freeing.
  sorvane_test::RealtimeWatch watch;
  a.record();
  tick_to([&] { return recorder() == 1; }, "armed recorder");
  // The note lands here or later.
  const std::uint64_t pressed = stamp_now();
  a.hold_key_at(true, 60, 100);
  tick_to([&] { return a.status() == "Recording. It ends by itself when the sound has died; Record ends it now."; },
          "the take's start");
  tick_for(300);
  a.hold_key_at(false, 0, 0);
  // The release is timed a lead ahead: it is in the take once the sound thread has rendered it,
  // here with a fifth of a second of quiet after it.
  tick_past(stamp_now() + 9600);
  a.record();
  a.record();
  tick_to([&] { return a.status() == "Writing the take."; }, "the writer's start");
  // The take ended before this.
  const std::uint64_t ended_by = rendered();
  tick_to([&] { return a.status().starts_with("Recorded "); }, "saved take");
  EXPECT_EQ(watch.allocations(), 0u);
  EXPECT_EQ(watch.frees(), 0u);
  EXPECT_NE(a.status().find("_1_notes.flac and its MIDI file in the recordings folder ("), std::string::npos)
      << a.status();
  EXPECT_NE(a.status().find(", 1 note"), std::string::npos) << a.status();
  EXPECT_EQ(a.background_jobs().writes_waiting(), 0u);

  const auto flacs = files(".flac");
  ASSERT_EQ(flacs.size(), 1u) << testing::PrintToString(all_files());
  EXPECT_TRUE(flac_tests_whole(flacs[0]));
  // The second before the first note, the note held for 0.3 s at least; no more than the
  // second and the frames rendered from the press to the take's end. The text says the file's
  // length.
  const std::uint64_t frames = flac_frames(flacs[0]);
  EXPECT_GE(frames, 48000u + 14400u);
  EXPECT_LE(frames, 48000u + ended_by - pressed);
  const auto said = said_length(a.status());
  ASSERT_TRUE(said) << a.status();
  EXPECT_NEAR(*said, static_cast<double>(frames) / 48000.0, 0.051) << a.status() << " for " << frames << " frames";
  const auto midi = messages(fs::path(flacs[0]).replace_extension(".mid"));
  ASSERT_EQ(midi.size(), 2u);
  // The note starts where the second of pre-roll ends (960 ticks a second), within a block.
  EXPECT_GE(midi[0][0], 960u);
  EXPECT_LT(midi[0][0], 1000u);
  EXPECT_EQ((std::array<std::uint64_t, 3>{midi[0][1], midi[0][2], midi[0][3]}), (std::array<std::uint64_t, 3>{0x90, 60, 100}));
  EXPECT_EQ(midi[1][1], 0x80u);
  EXPECT_GE(midi[1][0] - midi[0][0], 280u);
  EXPECT_EQ(a.player()->stats()->dropped.load(), 0u);
}

TEST_F(AppTakes, ATakeLongerThanTheBlockPoolLosesNothingWhileTheWindowTicks) {
  App& a = begin();
  // A recorder of its own feeds the App's take channel faster than real time: 30 s of sound, far
  // more blocks than the pool holds, with a tick every 1600 frames (a window at 30 Hz).
  auto stats = std::make_shared<pl::Stats>();
  pl::Recorder recorder(48000.0, stats, a.player()->takes());
  recorder.command(pl::Record{std::nullopt, true});
  recorder.on_event(0, 0, 0, midi::NoteOn{60, 90});
  std::array<float, pl::TakeBlocks::kFrames> left{}, right{};
  std::uint64_t frame = 0, next_tick = 1600;
  while (frame < 30 * 48000) {
    for (std::size_t j = 0; j < left.size(); ++j) left[j] = right[j] = (frame + j) % 2 ? 0.1f : -0.1f;
    recorder.on_block(left, right, frame);
    frame += left.size();
    if (frame >= next_tick) {
      next_tick += 1600;
      a.tick();
    }
  }
  recorder.on_event(frame, frame, 0, midi::NoteOff{60});
  recorder.command(pl::Record{std::nullopt, false});
  recorder.command(pl::Record{std::nullopt, false});
  tick_to([&] { return a.status().starts_with("Recorded "); }, "saved take");
  EXPECT_EQ(stats->dropped.load(), 0u);
  const auto flacs = files(".flac");
  ASSERT_EQ(flacs.size(), 1u) << testing::PrintToString(all_files());
  // Every frame sent, the second before the note included.
  EXPECT_EQ(flac_frames(flacs[0]), 48000u + frame);
  EXPECT_EQ(stats->take_frames.load(), 48000u + frame);
}

TEST_F(AppTakes, ClosingDuringATakeWritesWhatWasCollected) {
  App& a = begin();
  a.record();
  tick_to([&] { return recorder() == 1; }, "armed recorder");
  a.hold_key_at(true, 64, 90);
  tick_to([&] { return a.status().starts_with("Recording."); }, "the take's start");
  tick_for(200);
  app.reset();
  const auto flacs = files(".flac");
  ASSERT_EQ(flacs.size(), 1u) << testing::PrintToString(all_files());
  EXPECT_TRUE(flac_tests_whole(flacs[0]));
  EXPECT_GE(flac_frames(flacs[0]), 48000u);
  const auto midi = messages(fs::path(flacs[0]).replace_extension(".mid"));
  ASSERT_FALSE(midi.empty());
  EXPECT_EQ(midi[0][2], 64u);
}

TEST_F(AppTakes, DroppingTheAppWaitsForATakeStillBeingWritten) {
  App& a = begin();
  // A minute of sound: its writer is still encoding when the App goes.
  collect_tone(60.0);
  a.finish_take(0, false);
  EXPECT_EQ(a.status(), "Writing the take.");
  EXPECT_FALSE(a.takes().collecting_audio());
  app.reset();
  const auto flacs = files(".flac");
  ASSERT_EQ(flacs.size(), 1u) << testing::PrintToString(all_files());
  EXPECT_EQ(flac_frames(flacs[0]), 60u * 48000u);
  EXPECT_TRUE(flac_tests_whole(flacs[0]));
  EXPECT_TRUE(fs::exists(fs::path(flacs[0]).replace_extension(".mid")));
  EXPECT_EQ(all_files().size(), 2u) << testing::PrintToString(all_files());
}

TEST_F(AppTakes, AWriteThatFailsSaysWhy) {
  App& a = begin();
  fs::create_directories(folder().parent_path());
  std::ofstream(folder()) << "a file where the folder goes";
  collect_tone(0.1);
  a.finish_take(0, false);
  tick_to([&] { return a.status().starts_with("record: the recordings folder could not be made: "); },
          "the writer's failure");
  EXPECT_EQ(a.background_jobs().writes_waiting(), 0u);
  collect_tone(0.1);
  a.finish_take(0, true);
  EXPECT_TRUE(a.status().starts_with("The take could not be saved: the recordings folder could not be made: "))
      << a.status();
  EXPECT_TRUE(a.status().ends_with(".")) << a.status();
  EXPECT_FALSE(a.status().ends_with("..")) << a.status();
}

// -------------------------------------------------------------------------------------------

std::vector<std::string> listed(const pl::KeyTakeSong& t) {
  std::vector<std::string> out;
  for (const auto& [s, e] : t.events) {
    if (const auto* on = std::get_if<midi::NoteOn>(&e)) out.push_back("on " + std::to_string(on->key) + "/" + std::to_string(on->velocity));
    else if (const auto* off = std::get_if<midi::NoteOff>(&e)) out.push_back("off " + std::to_string(off->key));
    else out.push_back("other");
  }
  return out;
}

TEST_F(AppTakes, TheKeyboardTakeIsRecordedStoppedAndPlayed) {
  App& a = begin();
  a.take_play();
  EXPECT_EQ(a.status(), "No take yet: Rec, play a few keys, then Stop.");
  a.take_record();
  EXPECT_EQ(a.status(), "Recording the keyboard: play, then Stop. It starts at the first note.");
  a.take_record();
  EXPECT_EQ(a.status(), "Nothing was played: the take before is kept.");
  EXPECT_FALSE(a.takes().kept());

  // A second screen key lets go of the first before it sounds; velocity 0 plays as 1.
  a.take_record();
  a.hold_key_at(true, 60, 90);
  a.hold_key_at(true, 62, 0);
  a.hold_key_at(false, 0, 0);
  a.take_record();
  EXPECT_TRUE(a.status().starts_with("Took 2 notes, ")) << a.status();
  EXPECT_TRUE(a.status().ends_with(" s: Play plays it, round and round.")) << a.status();
  ASSERT_TRUE(a.takes().kept());
  EXPECT_EQ(listed(*a.takes().kept()), (std::vector<std::string>{"on 60/90", "off 60", "on 62/1", "off 62"}));
  ASSERT_EQ(a.takes().released_screen_keys().size(), 2u);
  EXPECT_EQ(a.takes().released_screen_keys()[0].first, 60);
  EXPECT_EQ(a.takes().released_screen_keys()[1].first, 62);
  EXPECT_FALSE(a.takes().screen_key());

  // Rec and Stop with only a pedal keeps the take before.
  const auto kept = a.takes().kept();
  a.take_record();
  a.player()->key_take()->played(a.player()->clock()->position(), midi::Sustain{127});
  a.take_record();
  EXPECT_EQ(a.status(), "Nothing was played: the take before is kept.");
  EXPECT_EQ(a.takes().kept(), kept);

  // Play, and Play again to stop it.
  a.take_play();
  EXPECT_TRUE(a.status().starts_with("Playing 2 notes, ")) << a.status();
  EXPECT_TRUE(a.status().ends_with(" s, round and round.")) << a.status();
  EXPECT_TRUE(a.takes().playing());
  a.take_play();
  EXPECT_EQ(a.status(), "The keyboard's take stopped.");
  EXPECT_FALSE(a.takes().playing());

  // Once through: the tick forgets it when it has played.
  a.takes().set_loops(false);
  a.take_play();
  EXPECT_TRUE(a.status().starts_with("Playing 2 notes, ") && a.status().ends_with(" s.")) << a.status();
  tick_to([&] { return !a.takes().playing(); }, "end of the take played once");

  // Rec stops a take that plays; Play while recording stops the recording and plays the new take.
  a.takes().set_loops(true);
  a.take_play();
  a.take_record();
  EXPECT_FALSE(a.takes().playing());
  a.hold_key_at(true, 64, 70);
  a.take_play();
  EXPECT_TRUE(a.status().starts_with("Playing 1 note, ")) << a.status();
  EXPECT_FALSE(a.player()->key_take()->recording());
  EXPECT_EQ(listed(*a.takes().kept()), (std::vector<std::string>{"on 64/70", "off 64"}));
  EXPECT_TRUE(a.takes().playing());
}

TEST_F(AppTakes, ScreenKeysPlayOnTheThroughPortAndNotOnTheInstrument) {
  App& a = begin();
  auto sent = std::make_shared<std::vector<std::vector<std::uint8_t>>>();
  {
    std::lock_guard lock(a.midi_ports().thru()->lock);
    a.midi_ports().thru()->port = std::make_unique<RecordingPort>(sent);
    a.midi_ports().thru()->active = true;
  }
  // An armed recorder tells whether a note reached the instrument: its first note-on starts a take.
  a.record();
  tick_to([&] { return recorder() == 1; }, "armed recorder");
  a.take_record();
  a.hold_key_at(true, 60, 90);
  a.hold_key_at(true, 62, 91);
  // Rendered past where the notes would land, had they gone to the instrument.
  tick_past(stamp_now());
  EXPECT_EQ(recorder(), 1) << "a screen key reached the instrument";
  a.hold_key_at(false, 0, 0);
  a.take_record();
  EXPECT_EQ(*sent, (std::vector<std::vector<std::uint8_t>>{{0x90, 60, 90}, {0x80, 60, 0}, {0x90, 62, 91}, {0x80, 62, 0}}));
  EXPECT_TRUE(a.takes().released_screen_keys().empty());
  ASSERT_TRUE(a.takes().kept());
  EXPECT_EQ(listed(*a.takes().kept()), (std::vector<std::string>{"on 60/90", "off 60", "on 62/91", "off 62"}));

  // Without the port the same key sounds, on the keyboard slot's lowest channel.
  {
    std::lock_guard lock(a.midi_ports().thru()->lock);
    a.midi_ports().thru()->port.reset();
    a.midi_ports().thru()->active = false;
  }
  a.layers().set_channels(0, (1u << 2) | (1u << 9));
  EXPECT_EQ(a.keyboard_channel(), 2);
  a.hold_key_at(true, 60, 90);
  tick_to([&] { return recorder() == 2; }, "the note on the instrument");
  a.hold_key_at(false, 0, 0);
}

}  // namespace
