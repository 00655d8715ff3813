/*
 * Builds MIDI files in memory as byte lists and checks what mid::parse makes of them: the kept
 * events with their order, channels and times in seconds, the two counters for what is left out,
 * and the message when a file is refused. Tests of accepted files go through parse_ok and use
 * kinds() to compare content and order; the refusals call mid::parse directly, since there a
 * failure is the expected result. Tempo conversion and refusals are tables, with one test per row.
 * In the track bytes a delta time precedes every event, so a leading 0x00 puts an event on the
 * same tick as the one before it.
 */
#include "tessaline-core/midi/parse.hpp"
#include "tests/midi/print.hpp"
#include "tests/midi/smf_bytes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mid = tessaline_core::midi;
using midi_test::Bytes;
using midi_test::kEndOfTrack;
using midi_test::smf;

namespace {

// The failure is non-fatal: the test goes on with an empty Performance, so callers that index into
// events must first assert the size. The error text is streamed only when the expectation fails,
// so error() is not read from a successful result.
mid::Performance parse_ok(const Bytes& bytes, std::optional<std::uint8_t> channel = std::nullopt) {
  auto p = mid::parse(bytes, channel);
  EXPECT_TRUE(p.has_value()) << p.error();
  return p.value_or(mid::Performance{});
}

// Leaves out time and channel, so a comparison of kinds says nothing about either; tests that care
// check those fields separately.
std::vector<mid::EventKind> kinds(const mid::Performance& p) {
  std::vector<mid::EventKind> out;
  for (const auto& e : p.events) out.push_back(e.kind);
  return out;
}

}  // namespace

// The keyboard runs from key 21 to key 108, and both ends are used here: 21 and 108 are kept, 20
// and 109 are not. A Note On with velocity 0 is a release in every respect, so key 20 with
// velocity 0 vanishes without touching the counter.
TEST(ParseNotes, KeysOutsideTheKeyboardAreDroppedAndOnlyStruckOnesCounted) {
  const Bytes track = {
      0x00, 0x90, 60, 100,  // kept
      0x00, 0x90, 60, 0,    // velocity 0: a release
      0x00, 0x90, 20, 64,   // below the keyboard: dropped, counted
      0x00, 0x90, 109, 1,   // above: dropped, counted
      0x00, 0x90, 20, 0,    // a release below the keyboard: not counted
      0x00, 0x80, 109, 64,  // Note Off above: not counted
      0x00, 0x80, 21, 64,   0x00, 0x90, 108, 127,
      0x00, 0xFF, 0x2F, 0x00};
  const auto p = parse_ok(smf(96, {track}, 0));
  EXPECT_EQ(kinds(p), (std::vector<mid::EventKind>{mid::NoteOn{60, 100}, mid::NoteOff{60}, mid::NoteOff{21},
                                                   mid::NoteOn{108, 127}}));
  // Key 20 at velocity 64 and key 109 at velocity 1. The two releases outside the range add
  // nothing.
  EXPECT_EQ(p.dropped_notes, 2u);
  // The counters are separate: a dropped note is not also an ignored event.
  EXPECT_EQ(p.ignored_events, 0u);
  // Counts strikes only: four events are kept, but two of them are releases.
  EXPECT_EQ(p.note_count(), 2u);
}

// Pedal values are kept as sent, not reduced to on and off: 10 and 5 come through unchanged. Pitch
// bend has its low seven bits first and is centred on 8192, so 0x00 0x40 is 64 * 128 - 8192 = 0,
// 0x7F 0x7F is 16383 - 8192 = 8191, and two zero bytes give -8192.
TEST(ParseControllers, PedalsAndUsefulControllersAreKeptTheRestCounted) {
  const Bytes track = {0x00, 0xB0, 64, 127, 0x00, 0xB0, 66, 10,  0x00, 0xB0, 67, 5,   0x00, 0xB0, 1,  33,
                       0x00, 0xB0, 2,  3,   0x00, 0xB0, 11, 4,   0x00, 0xB0, 76, 76,  0x00, 0xB0, 77, 77,
                       0x00, 0xB0, 121, 0,  0x00, 0xB0, 7,  100,  // volume: ignored
                       0x00, 0xB0, 65, 127,                       // portamento switch: ignored
                       0x00, 0xA0, 60, 10,                        // key pressure
                       0x00, 0xC0, 5,                             // program change
                       0x00, 0xD0, 9,                             // channel pressure
                       0x00, 0xE0, 0x00, 0x00, 0x00, 0xE0, 0x7F, 0x7F, 0x00, 0xE0, 0x00, 0x40,
                       0x00, 0xFF, 0x2F, 0x00};
  const auto p = parse_ok(smf(96, {track}, 0));
  EXPECT_EQ(kinds(p), (std::vector<mid::EventKind>{
                          mid::Sustain{127}, mid::Sostenuto{10}, mid::Soft{5}, mid::Controller{1, 33},
                          mid::Controller{2, 3}, mid::Controller{11, 4}, mid::Controller{76, 76},
                          mid::Controller{77, 77}, mid::Controller{121, 0}, mid::PitchBend{-8192},
                          mid::PitchBend{8191}, mid::PitchBend{0}}));
  // Controllers 7 and 65, key pressure, program change and channel pressure, one each.
  EXPECT_EQ(p.ignored_events, 5u);
  EXPECT_EQ(p.dropped_notes, 0u);
}

// Channels are numbered from 0, straight from the low four bits of the status byte: 0x93 is
// channel 3 and 0x9F is channel 15.
TEST(ParseChannels, EachEventKeepsItsChannelAndAFilterSkipsOthersUncounted) {
  const Bytes track = {0x00, 0x93, 60, 90, 0x00, 0x9F, 61, 91, 0x00, 0xB3, 7, 1, 0x00, 0xBF, 7, 1,
                       0x00, 0x9F, 10, 91, 0x00, 0xE3, 0, 0x40, 0x00, 0xFF, 0x2F, 0x00};
  const auto all = parse_ok(smf(96, {track}, 0));
  ASSERT_EQ(all.events.size(), 3u);
  EXPECT_EQ(all.events[0].channel, 3);
  EXPECT_EQ(all.events[1].channel, 15);
  EXPECT_EQ(all.events[2].channel, 3);
  EXPECT_EQ(all.ignored_events, 2u);
  // Key 10 on channel 15. With the filter set to 3 below, the count falls to 0, so the filter has
  // to act before the keyboard range is checked.
  EXPECT_EQ(all.dropped_notes, 1u);

  const auto only3 = parse_ok(smf(96, {track}, 0), 3);
  EXPECT_EQ(kinds(only3), (std::vector<mid::EventKind>{mid::NoteOn{60, 90}, mid::PitchBend{0}}));
  // Only the volume change on channel 3 is left to count; the same message on channel 15 is
  // filtered out first.
  EXPECT_EQ(only3.ignored_events, 1u);
  EXPECT_EQ(only3.dropped_notes, 0u);
  // No status byte can carry channel 16, so the filter matches nothing. That is an empty
  // performance, not an error.
  EXPECT_TRUE(parse_ok(smf(96, {track}, 0), 16).events.empty());
}

TEST(ParseRunningStatus, DataBytesReuseTheLastChannelStatus) {
  const Bytes track = {0x00, 0x90, 60, 100, 0x10, 62, 90,  // running Note On
                       0x00, 0xFF, 0x01, 0x01, 'x',         // a meta event between: many writers keep running status
                       0x00, 64,   80,                      // still Note On
                       0x00, 0xC1, 3,    0x00, 4,           // running program change, one data byte each
                       0x00, 0x91, 65, 70,  0x00, 0xFF, 0x2F, 0x00};
  const auto p = parse_ok(smf(96, {track}, 0));
  EXPECT_EQ(kinds(p), (std::vector<mid::EventKind>{mid::NoteOn{60, 100}, mid::NoteOn{62, 90}, mid::NoteOn{64, 80},
                                                   mid::NoteOn{65, 70}}));
  // The two program changes. The second has no status byte of its own, and taking two data bytes
  // for it would swallow the next delta time and put the rest of the track out of step.
  EXPECT_EQ(p.ignored_events, 2u);
  // A new status byte replaces the running one, channel included.
  EXPECT_EQ(p.events[3].channel, 1);
}

// The payloads must be skipped by their stated length: the escape event holds 0xF8 and 0xFA, which
// would be refused as status bytes if they were read as events.
TEST(ParseMeta, MetaSysExAndEscapeEventsAreSkippedUncountedButTakeTheirTime) {
  const Bytes track = {0x00, 0xFF, 0x03, 0x04, 'n', 'a', 'm', 'e',  // track name
                       0x00, 0xF0, 0x03, 0x7E, 0x09, 0xF7,        // system exclusive
                       0x60, 0xF7, 0x02, 0xF8, 0xFA,              // escape with real-time bytes
                       0x00, 0xFF, 0x58, 0x04, 4, 2, 24, 8,       // time signature
                       0x60, 0x90, 60, 1,  0x00, 0xFF, 0x2F, 0x00,
                       0x00, 0x90, 61, 1};  // after the end of track: not part of the track
  const auto p = parse_ok(smf(96, {track}, 0));
  ASSERT_EQ(p.events.size(), 1u);
  // The escape event's 96 ticks and the note's own 96 make 192 ticks, two quarter notes at the
  // default 0.5 s. Losing the skipped event's delta would give 0.5.
  EXPECT_EQ(p.events[0].time, 1.0);
  EXPECT_EQ(p.ignored_events + p.dropped_notes, 0u);
}

TEST(ParseStructure, FormatsUnknownChunksAndTrailingBytesAreAccepted) {
  const Bytes t1 = {0x00, 0x90, 60, 1, 0x00, 0xFF, 0x2F, 0x00};
  // The format does not limit the number of tracks: even format 0 is read with two, and both notes
  // are expected.
  for (std::uint16_t format : {0, 1, 2}) {
    Bytes f = midi_test::header(format, 2, 96);
    // Not counted towards the two tracks the header announces; otherwise the second MTrk would
    // never be read and only one note found.
    midi_test::append(f, midi_test::chunk("XFIH", {1, 2, 3}));  // unknown chunks are skipped
    midi_test::append(f, midi_test::chunk("MTrk", t1));
    // Running out of bytes right after a complete event ends the track as well as an end-of-track
    // event does.
    midi_test::append(f, midi_test::chunk("MTrk", {0x00, 0x90, 61, 1}));  // no end of track
    // Reading stops once the announced number of tracks is reached. These two bytes could not hold
    // a chunk header, so going on would end in a refusal.
    midi_test::append(f, {0xDE, 0xAD});                                  // after the last track
    EXPECT_EQ(parse_ok(f).note_count(), 2u) << "format " << format;
  }
  // A header longer than 6 bytes keeps its extra bytes to itself.
  Bytes f = midi_test::chunk("MThd", {0, 0, 0, 1, 0, 96, 9, 9});
  // The track starts at byte 16 here, so the reader has to move on by the header's stated length
  // and not by a fixed 6.
  midi_test::append(f, midi_test::chunk("MTrk", t1));
  EXPECT_EQ(parse_ok(f).note_count(), 1u);
}

// At 96 ticks per quarter note, key 70 falls on tick 48, key 73 on tick 144 and the other five on
// tick 96. That tie is settled by track, then by position in the track: 60 and 61, then 71 and 72,
// then 80.
TEST(ParseMerge, TracksAreMergedByTickThenTrackThenOrderWithinTrack) {
  const Bytes t1 = {0x60, 0x90, 60, 1, 0x00, 0x90, 61, 1, 0x00, 0xFF, 0x2F, 0x00};
  const Bytes t2 = {0x30, 0x90, 70, 1, 0x30, 0x90, 71, 1, 0x00, 0x90, 72, 1, 0x30, 0x90, 73, 1};
  const Bytes t3 = {0x60, 0x90, 80, 1};
  const auto p = parse_ok(smf(96, {t1, t2, t3}));
  std::vector<std::uint8_t> keys;
  for (const auto& e : p.events) keys.push_back(std::get<mid::NoteOn>(e.kind).key);
  EXPECT_EQ(keys, (std::vector<std::uint8_t>{70, 60, 61, 71, 72, 80, 73}));
  EXPECT_EQ(p.events[0].time, 0.25);
  EXPECT_EQ(p.events[1].time, 0.5);
  EXPECT_EQ(p.events[6].time, 0.75);
}

struct TempoCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  // Ticks per quarter note, unless the top bit is set. Then the high byte is the frame rate as a
  // negative number and the low byte the ticks per frame: 0xE728 is -25 and 40, so 1000 ticks last
  // one second whatever the tempo.
  std::uint16_t division;
  // Being track 1, its tempo change merges ahead of a note on the same tick. The note still keeps
  // the old tempo's time, because the step up to that tick is taken before the change applies: 96
  // ticks at 0.5 s give 0.5, and the next 96 at 1 s give 1.5.
  Bytes conductor;  // track 1
  Bytes notes;      // track 2
  // In seconds, one for each kept event in merged order.
  std::vector<double> times;
};

class ParseTempo : public ::testing::TestWithParam<TempoCase> {};

TEST_P(ParseTempo, TicksBecomeSeconds) {
  const auto& c = GetParam();
  const auto p = parse_ok(smf(c.division, {c.conductor, c.notes}));
  // Fatal, because the loop below indexes events by the length of the expected list.
  ASSERT_EQ(p.events.size(), c.times.size());
  for (std::size_t i = 0; i < c.times.size(); ++i) EXPECT_DOUBLE_EQ(p.events[i].time, c.times[i]) << "event " << i;
}

// 0x81 0x40 = 192 ticks; 0x60 = 96.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseTempo,
    ::testing::Values(
        TempoCase{"NoTempoIs120Bpm", 96, kEndOfTrack, {0x81, 0x40, 0x90, 60, 1}, {1.0}},
        TempoCase{"TempoChangeAppliesAfterItsTick",
                  96,
                  {0x60, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x00, 0xFF, 0x2F, 0x00},  // 1000000 µs at 96
                  {0x60, 0x90, 60, 1, 0x60, 0x90, 61, 1},
                  {0.5, 1.5}},
        TempoCase{"EventsAtTheTempoTickTakeTheOldTempo",
                  96,
                  {0x00, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90,  // 250000 µs at 0
                   0x60, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40},  // 1000000 µs at 96
                  {0x60, 0x90, 60, 1, 0x60, 0x90, 61, 1},
                  {0.25, 1.25}},
        TempoCase{"SmpteDivisionIgnoresTempo",
                  static_cast<std::uint16_t>(0xE728),  // 25 frames per second, 40 ticks per frame
                  {0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40},
                  {0x87, 0x68, 0x90, 60, 1},  // 1000 ticks
                  {1.0}},
        TempoCase{"Smpte2997UsesTheSinglePrecisionRate",
                  static_cast<std::uint16_t>(0xE302),  // 29.97 frames per second, 2 ticks per frame
                  kEndOfTrack,
                  {0x3C, 0x90, 60, 1},  // 60 ticks
                  {60.0 / (2 * 29.970027923583984)}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Fails if skipped events are removed before times are worked out, or if time is computed from the
// absolute tick, since both take fewer and longer steps.
TEST(ParseTempoWalk, TimeAdvancesStepByStepAcrossEveryEvent) {
  // 3 ticks per quarter note: 1/6 s per tick, which binary floating point cannot hold. Five events
  // that are not kept, a tick apart, then a note at tick 6: its time is the running sum of six
  // steps (0.9999999999999999), not 6 × spt (1.0).
  const Bytes track = {0x01, 0xFF, 0x01, 0x00, 0x01, 0xC0, 1,    0x01, 0xF0, 0x01, 0xF7,
                       0x01, 0xB0, 7,    1,    0x01, 0x90, 10, 0, 0x01, 0x90, 60,   1};
  const auto p = parse_ok(smf(3, {track}, 0));
  ASSERT_EQ(p.events.size(), 1u);
  const double spt = 0.5 / 3;
  double t = 0;
  for (int i = 0; i < 6; ++i) t += 1.0 * spt;
  // Guards the test itself: if the two sums were equal, the check below could not tell stepping
  // from multiplying.
  ASSERT_NE(t, 6 * spt);
  // Exact on purpose. EXPECT_DOUBLE_EQ allows 4 units in the last place and would accept 1.0 too.
  EXPECT_EQ(p.events[0].time, t);
}

struct BadFile {
  const char* name;
  Bytes bytes;
  // The full message, compared as a whole, so a change of wording, byte position or count in the
  // parser has to be made here as well.
  const char* error;
};

class ParseRefuses : public ::testing::TestWithParam<BadFile> {};

TEST_P(ParseRefuses, WithTheReason) {
  const auto p = mid::parse(GetParam().bytes);
  // Fatal, so that error() is read only after the parse has really failed.
  ASSERT_FALSE(p.has_value());
  EXPECT_EQ(p.error(), GetParam().error);
}

namespace {
// Joins raw pieces, which lets a chunk's stated length disagree with the bytes behind it: "MTrk",
// a length of 0x7FFFFFFF and then just the four bytes of an end of track.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& b : parts) midi_test::append(out, b);
  return out;
}
// Takes up 14 bytes and announces one track, so whatever a case appends starts at byte 14, the
// position its message names.
const Bytes kHead96 = midi_test::header(0, 1, 96);
}  // namespace

// Positions count from 0 at the start of the file. The header takes 14 bytes and a chunk header 8,
// so track 1's data starts at byte 22 and, after a one-byte delta, its first event is at 23. In
// EscapePastEnd the first track holds 4 bytes, so the second one's data starts at 14 + 8 + 4 + 8 =
// 34 and its event is at 35. Lengths inside a track are held against the end of that track, not of
// the file: SysExPastTrackEnd has another track behind it, yet only 2 bytes count as remaining.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseRefuses,
    ::testing::Values(
        BadFile{"Empty", {}, "invalid MIDI file: 0 bytes are too short for a header chunk"},
        BadFile{"NotMidi", Bytes(20, 'R'), "invalid MIDI file: no MThd header chunk at the start"},
        BadFile{"ShortHeader", cat({midi_test::chunk("MThd", {0, 0, 0, 1}), Bytes(8, 0)}),
                "invalid MIDI file: header chunk length 4 is below 6"},
        BadFile{"HeaderPastEnd", cat({{'M', 'T', 'h', 'd'}, midi_test::be32(0xFFFFFFFF), Bytes(6, 0)}),
                "invalid MIDI file: header chunk claims 4294967295 bytes but only 6 follow"},
        BadFile{"Format3", midi_test::header(3, 0, 96), "invalid MIDI file: format 3 is not 0, 1 or 2"},
        BadFile{"ZeroDivision", smf(0, {kEndOfTrack}), "invalid MIDI file: division of 0 ticks per quarter note"},
        BadFile{"SmpteRate23", smf(0xE902, {kEndOfTrack}),
                "invalid MIDI file: SMPTE division with 23 frames per second (only 24, 25, 29 and 30)"},
        BadFile{"SmpteRatePositive", smf(0x8002, {kEndOfTrack}),
                "invalid MIDI file: SMPTE division with 128 frames per second (only 24, 25, 29 and 30)"},
        BadFile{"SmpteZeroTicks", smf(0xE700, {kEndOfTrack}),
                "invalid MIDI file: SMPTE division with 0 ticks per frame"},
        BadFile{"MissingTracks", midi_test::header(1, 65535, 96),
                "invalid MIDI file: file ends after 0 of 65535 track chunks"},
        BadFile{"CutChunkHeader", cat({kHead96, {'M', 'T', 'r'}}),
                "invalid MIDI file: chunk header at byte 14 runs past the end of the file"},
        BadFile{"TrackPastEnd", cat({kHead96, {'M', 'T', 'r', 'k'}, midi_test::be32(0x7FFFFFFF), kEndOfTrack}),
                "invalid MIDI file: track chunk at byte 14 claims 2147483647 bytes but only 4 follow"},
        BadFile{"OtherChunkPastEnd", cat({kHead96, {'J', 'U', 'N', 'K'}, midi_test::be32(9), kEndOfTrack}),
                "invalid MIDI file: chunk at byte 14 claims 9 bytes but only 4 follow"},
        BadFile{"DeltaPastEnd", smf(96, {{0x81}}),
                "invalid MIDI file: track 1: variable-length quantity at byte 22 runs past the end of the track"},
        BadFile{"FiveByteDelta", smf(96, {{0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 1}}),
                "invalid MIDI file: track 1: variable-length quantity at byte 22 is longer than 4 bytes"},
        BadFile{"DeltaWithoutEvent", smf(96, {{0x00, 0x90, 60, 1, 0x05}}),
                "invalid MIDI file: track 1: ends after a delta time, before its event, at byte 27"},
        BadFile{"NoRunningStatus", smf(96, {{0x00, 60, 1}}),
                "invalid MIDI file: track 1: data byte 0x3C at byte 23 without a running status"},
        BadFile{"CutMessage", smf(96, {{0x00, 0x90, 60}}),
                "invalid MIDI file: track 1: message at byte 23 runs past the end of the track"},
        BadFile{"StatusInData", smf(96, {{0x00, 0x90, 60, 0x90, 0x00, 0x2F}}),
                "invalid MIDI file: track 1: data byte 0x90 at byte 25 is above 127"},
        BadFile{"SystemCommon", smf(96, {{0x00, 0xF2, 0x00, 0x00}}),
                "invalid MIDI file: track 1: status byte 0xF2 at byte 23 is not allowed in a file"},
        BadFile{"CutMeta", smf(96, {{0x00, 0xFF}}),
                "invalid MIDI file: track 1: meta event at byte 23 runs past the end of the track"},
        BadFile{"MetaPastEnd", smf(96, {{0x00, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0x7F, 'a'}}),
                "invalid MIDI file: track 1: meta event at byte 23 claims 268435455 bytes but only 1 remain in "
                "the track"},
        BadFile{"SysExPastTrackEnd",
                cat({midi_test::header(1, 2, 96), midi_test::chunk("MTrk", {0x00, 0xF0, 0x05, 1, 2}),
                     midi_test::chunk("MTrk", kEndOfTrack)}),
                "invalid MIDI file: track 1: system exclusive event at byte 23 claims 5 bytes but only 2 remain "
                "in the track"},
        BadFile{"EscapePastEnd", smf(96, {kEndOfTrack, {0x00, 0xF7, 0x03}}),
                "invalid MIDI file: track 2: escape event at byte 35 claims 3 bytes but only 0 remain in the "
                "track"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });
