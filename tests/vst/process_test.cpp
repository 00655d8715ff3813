// The parameters, the MIDI controller mapping and the process call: what the host's events and
// parameter changes of a buffer do to the sound, at which frame, through any bus the host gives,
// without allocating.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "tests/support/alloc_counter.hpp"
#include "tests/vst/instance.hpp"

namespace {

using namespace sorvane_test::vsthost;

// Drives an instance as a host does, from parameter records and their text to rendered sound.
// Audio tests take an instance from active(), which sets the rate and then activates it before the
// first process call, and pass notes as Events and controller points as Changes. Changes holds
// plain pointers to Queue objects, which must therefore outlive the call. Sound is judged by its
// peak or its first audible frame, and a note is heard only after the reported latency, so renders
// have to run past it. The module belongs to the fixture and outlives the instances made from it.
class Process : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(module) << module.error; }
  // An instance built at 48 kHz, with the sound running.
  std::unique_ptr<Instance> active() {
    auto p = std::make_unique<Instance>(module);
    // EXPECT is used because a fatal assertion may only stand in a function that returns void. A
    // failed step is reported and the instance is still returned.
    EXPECT_EQ(p->setup(48000), vst::kResultOk);
    EXPECT_EQ(p->component->setActive(1), vst::kResultOk);
    return p;
  }
  Module module;
};

TEST_F(Process, TheTenParametersAreDescribedAsTheHostSeesThem) {
  Instance p(module);
  struct Row {
    const char16_t* title;
    std::int32_t steps;
    double value;
    std::int32_t flags;
  };
  // The row number is also the parameter's ID, as the loop checks. Later tests use these IDs as
  // bare numbers: 0 sustain, 2 soft pedal, 6 pitch bend, 7 and 8 the two silencers, 9 the edited
  // flag. Reordering the parameters would break them, and the MIDI mapping below as well.
  const Row rows[] = {
      {u"Sustain pedal", 0, 0, 1}, {u"Sostenuto pedal", 0, 0, 1}, {u"Soft pedal", 0, 0, 1},
      {u"Dynamics (CC1)", 0, 0, 1}, {u"Breath (CC2)", 0, 0, 1},   {u"Expression (CC11)", 0, 0, 1},
      {u"Pitch bend", 0, 0.5, 1},   {u"All sound off", 1, 0, 16}, {u"All notes off", 1, 0, 16},
      {u"Piano edited", 1, 0, 16},
  };
  ASSERT_EQ(p.controller->getParameterCount(), 10);
  for (std::int32_t i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    vst::ParameterInfo info{};
    ASSERT_EQ(p.controller->getParameterInfo(i, &info), vst::kResultOk);
    EXPECT_EQ(info.id, static_cast<vst::ParamID>(i));
    EXPECT_EQ(std::u16string(info.title), rows[i].title);
    EXPECT_EQ(std::u16string(info.shortTitle), rows[i].title);
    EXPECT_EQ(std::u16string(info.units), u"");
    EXPECT_EQ(info.stepCount, rows[i].steps);
    EXPECT_EQ(info.defaultNormalizedValue, rows[i].value);
    EXPECT_EQ(info.flags, rows[i].flags);
    EXPECT_EQ(info.unitId, 0);
  }
  vst::ParameterInfo info{};
  EXPECT_EQ(p.controller->getParameterInfo(10, &info), vst::kInvalidArgument);
  EXPECT_EQ(p.controller->getParameterInfo(0, nullptr), vst::kInvalidArgument);
}

TEST_F(Process, ValuesAreKeptAsTheHostSetsThem) {
  Instance p(module);
  vst::IEditController& c = *p.controller;
  EXPECT_EQ(c.getParamNormalized(6), 0.5) << "the bend starts at its centre";
  EXPECT_EQ(c.getParamNormalized(0), 0.0);
  // Storing follows different rules by parameter: 0 keeps 1.5 as given, 7 accepts a value yet
  // still reads 0, and 9 is held to the range 0 to 1, so that 3.0 reads back as 1.0. Not a number
  // becomes 0 on both 3 and 9.
  EXPECT_EQ(c.setParamNormalized(0, 1.5), vst::kResultOk);
  EXPECT_EQ(c.getParamNormalized(0), 1.5) << "kept unclamped";
  EXPECT_EQ(c.setParamNormalized(3, std::numeric_limits<double>::quiet_NaN()), vst::kResultOk);
  EXPECT_EQ(c.getParamNormalized(3), 0.0) << "not a number: 0";
  EXPECT_EQ(c.setParamNormalized(7, 1.0), vst::kResultOk);
  EXPECT_EQ(c.getParamNormalized(7), 0.0) << "a silencer holds no value";
  constexpr double inf = std::numeric_limits<double>::infinity();
  for (const auto& [given, kept] : {std::pair{3.0, 1.0}, std::pair{inf, 1.0}, std::pair{-inf, 0.0},
                                   std::pair{std::numeric_limits<double>::quiet_NaN(), 0.0}}) {
    EXPECT_EQ(c.setParamNormalized(9, given), vst::kResultOk);
    EXPECT_EQ(c.getParamNormalized(9), kept) << given;
  }
  EXPECT_EQ(c.setParamNormalized(10, 0.5), vst::kInvalidArgument);
  // An unknown ID is refused by the setter, but the getter has no result code to refuse with and
  // answers 0.
  EXPECT_EQ(c.getParamNormalized(42), 0.0);
  EXPECT_EQ(c.normalizedParamToPlain(1, 0.25), 0.25);
  EXPECT_EQ(c.plainParamToNormalized(1, 0.25), 0.25);
}

TEST_F(Process, ValuesReadAsWholeStepsOf127) {
  Instance p(module);
  vst::IEditController& c = *p.controller;
  struct ToText {
    double v;
    const char16_t* text;
  };
  constexpr double inf = std::numeric_limits<double>::infinity();
  // The value is limited to 0 to 1, multiplied by 127 and rounded, with halves going to the even
  // step: 0.5 gives 63.5 and reads 64, while 0.5 / 127 gives 0.5 and reads 0, where rounding
  // halves up would read 1.
  for (const ToText t : {ToText{0.5, u"64"}, ToText{1.0, u"127"}, ToText{-3.0, u"0"}, ToText{2.0, u"127"},
                         ToText{inf, u"127"}, ToText{-inf, u"0"}, ToText{std::numeric_limits<double>::quiet_NaN(), u"0"},
                         ToText{0.5 / 127.0, u"0"}}) {
    vst::String128 text{};
    ASSERT_EQ(c.getParamStringByValue(2, t.v, text), vst::kResultOk);
    EXPECT_EQ(std::u16string(text), t.text) << t.v;
  }
  vst::String128 text{};
  // The silencers have no text form, in this direction or when parsed below.
  EXPECT_EQ(c.getParamStringByValue(7, 0.5, text), vst::kInvalidArgument);
  struct FromText {
    const char16_t* text;
    vst::tresult result;
    double v;
  };
  // Parsing divides by 127 and limits the result, so 300 gives 1.0 and -1 gives 0.0. Fractions are
  // accepted: 63.5 gives exactly 0.5, which prints as 64, so text and value do not round-trip.
  // White space is trimmed at the ends only; a zero-width space (U+200B) does not count as white
  // space, and text with nothing else in it is refused.
  for (const FromText t : {FromText{u" 127 ", vst::kResultOk, 1.0}, FromText{u"63.5", vst::kResultOk, 0.5},
                           FromText{u"300", vst::kResultOk, 1.0}, FromText{u"-1", vst::kResultOk, 0.0},
                           FromText{u"abc", vst::kInvalidArgument, -1.0}, FromText{u"", vst::kInvalidArgument, -1.0},
                           FromText{u"12x", vst::kInvalidArgument, -1.0}, FromText{u"inf", vst::kResultOk, 1.0},
                           FromText{u"+infinity", vst::kResultOk, 1.0}, FromText{u"-inf", vst::kResultOk, 0.0},
                           FromText{u"nan", vst::kResultOk, 0.0},
                           // White space is Unicode's: no-break, em, ideographic, next line, line separator.
                           FromText{u"\u00A064\u00A0", vst::kResultOk, 64.0 / 127.0},
                           FromText{u"\u200364", vst::kResultOk, 64.0 / 127.0},
                           FromText{u"64\u3000", vst::kResultOk, 64.0 / 127.0},
                           FromText{u"\u0085\u1680 64\u2028\t", vst::kResultOk, 64.0 / 127.0},
                           FromText{u"\u3000", vst::kInvalidArgument, -1.0},
                           FromText{u"\u200B64", vst::kInvalidArgument, -1.0},
                           FromText{u"6\u00A04", vst::kInvalidArgument, -1.0}}) {
    std::u16string s = t.text;
    // No accepted text can yield -1.0, so finding it afterwards shows that a refused text left the
    // output unwritten.
    double v = -1.0;
    EXPECT_EQ(c.getParamValueByString(1, s.data(), &v), t.result) << testing::PrintToString(s);
    EXPECT_EQ(v, t.v) << testing::PrintToString(s);
  }
  std::u16string s = u"1";
  double v = 0;
  EXPECT_EQ(c.getParamValueByString(8, s.data(), &v), vst::kInvalidArgument);
  EXPECT_EQ(c.getParamValueByString(1, nullptr, &v), vst::kInvalidArgument);
}

TEST_F(Process, MidiControllersMapToTheirParameters) {
  Instance p(module);
  struct Case {
    std::int16_t controller;
    vst::tresult result;
    vst::ParamID id;
  };
  // Results 0 and 1 are kResultOk and kResultFalse. An ID of 99 is the start value, so the last
  // two rows also check that an unmapped controller leaves the output alone. Controller 129 lies
  // beyond MIDI's 0 to 127 and is VST's own number for pitch bend.
  for (const Case c : {Case{64, 0, 0}, Case{66, 0, 1}, Case{67, 0, 2}, Case{1, 0, 3}, Case{2, 0, 4}, Case{11, 0, 5},
                       Case{129, 0, 6}, Case{120, 0, 7}, Case{123, 0, 8}, Case{7, 1, 99}, Case{-1, 1, 99}}) {
    // Two different channels must give the same answer: the assignment does not depend on the
    // channel.
    for (const std::int16_t channel : {std::int16_t{0}, std::int16_t{9}}) {
      vst::ParamID id = 99;
      EXPECT_EQ(p.mapping->getMidiControllerAssignment(0, channel, c.controller, &id), c.result) << c.controller;
      EXPECT_EQ(id, c.id) << c.controller;
    }
  }
  vst::ParamID id = 99;
  // Only bus 0 is mapped. A null output gets kResultFalse here, unlike the kInvalidArgument of the
  // controller's calls.
  EXPECT_EQ(p.mapping->getMidiControllerAssignment(1, 0, 64, &id), vst::kResultFalse);
  EXPECT_EQ(p.mapping->getMidiControllerAssignment(0, 0, 64, nullptr), vst::kResultFalse);
}

TEST_F(Process, NotesSoundAtTheirOffsetLateByTheLatencyReported) {
  auto p = active();
  const std::uint32_t latency = p->processor->getLatencySamples();
  ASSERT_EQ(latency, 720u);
  struct Case {
    std::int32_t offset;
    std::size_t heard_at;
  };
  // Offsets outside the block are moved to its nearest frame: -50 to 0, and 5000 to 1023, the last
  // of the 1024 frames that play() gives each call. With 720 frames of latency the three notes are
  // heard at 1020, 720 and 1743, well within the 4096 frames rendered.
  for (const Case c : {Case{300, 300}, Case{-50, 0}, Case{5000, 1023}}) {
    SCOPED_TRACE(c.offset);
    // A new instance for each offset keeps the previous note's tail from being taken for the
    // onset.
    auto q = active();
    Events notes;
    notes.note_on(c.offset, 60, 0.8f);
    const Rendered r = q->play(4, &notes);
    EXPECT_EQ(onset(r.left), c.heard_at + latency);
  }
}

// An export renders as fast as the machine goes, far ahead of the workers that make the piano's
// notes: each note must still sound at its frame, the same in every export.
TEST_F(Process, AnExportSoundsEveryPianoNoteAtItsFrameTheSameEveryTime) {
  const auto exported = [&] {
    auto p = active();
    EXPECT_EQ(p->load("{}"), vst::kResultOk);
    // The mode is copied into the process data of each call, so it has to be set before the first
    // one.
    p->mode = vst::kOffline;
    Rendered all;
    // Twelve chords are struck, one in every fourth call. Their keys climb from 36 to 36 + 44 + 15
    // = 95, which stays inside the instrument's range of 21 to 108.
    for (int call = 0; call < 48; ++call) {
      Events chord;
      if (call % 4 == 0) {
        for (std::int16_t k = 0; k < 4; ++k)
          chord.note_on(100 + 7 * k, static_cast<std::int16_t>(36 + call + 5 * k), 0.5f + 0.05f * static_cast<float>(k));
      }
      const Rendered r = p->process(1024, call % 4 == 0 ? &chord : nullptr);
      all.left.insert(all.left.end(), r.left.begin(), r.left.end());
    }
    return std::pair(all, p->processor->getLatencySamples());
  };
  const auto [first, latency] = exported();
  const auto [second, latency_again] = exported();
  // Its attack rises over a few samples from below the onset's floor; a late note is a block late.
  const std::size_t heard = onset(first.left);
  // The chord's first note has offset 100, so nothing may be heard before 100 plus the latency.
  EXPECT_GE(heard, 100 + latency);
  EXPECT_LE(heard, 100 + latency + 16) << "the first chord sounded late";
  std::size_t differ = 0;
  // Samples are compared exactly, without a tolerance: the result must not depend on when a worker
  // finished a note. Only the left channel was gathered.
  for (std::size_t i = 0; i < first.left.size() && i < second.left.size(); ++i)
    differ += first.left[i] != second.left[i] ? 1 : 0;
  EXPECT_EQ(differ, 0u) << "of " << first.left.size() << " samples, two exports differ in these";
}

TEST_F(Process, OnlyTheKeysOfTheInstrumentAndRealVelocitiesSound) {
  struct Case {
    const char* what;
    std::int16_t pitch;
    float velocity;
    bool sounds;
  };
  // Keys are tested on both sides of each limit, 21 and 108. A velocity of 0.002 is 0.254 on the
  // scale of 127 and rounds to 0, which counts as no note; 5.0 is out of range but still plays.
  const Case cases[] = {
      {"key 21", 21, 0.8f, true},    {"key 108", 108, 0.8f, true}, {"key 20", 20, 0.8f, false},
      {"key 109", 109, 0.8f, false}, {"velocity rounding to 0", 60, 0.002f, false},
      {"velocity not a number", 60, std::numeric_limits<float>::quiet_NaN(), false},
      {"velocity above 1", 60, 5.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto p = active();
    Events notes;
    // The last argument is the channel. 20 lies beyond MIDI's 0 to 15, and the rows that sound
    // show that such a note is still played.
    notes.note_on(0, c.pitch, c.velocity, 20);
    EXPECT_EQ(peak(p->play(6, &notes).left) > 1e-5f, c.sounds);
  }
}

TEST_F(Process, AZeroFrameCallStillHandsOverItsEvents) {
  auto p = active();
  Events notes;
  notes.note_on(0, 60, 0.8f);
  (void)p->process(0, &notes);
  // No events are passed here, so any sound comes from the note handed over in the empty call.
  // Four blocks make 4096 frames, enough to get past the latency.
  EXPECT_GT(peak(p->play(4).left), 1e-4f);
}

TEST_F(Process, AMonoBusGetsTheAverageAndAMissingBusNothingWrittenThroughANull) {
  // Three instances receive the same note so that their output can be compared sample by sample.
  // The 3000 frames also exceed the 1024 announced in setup, and the call must still fill them.
  auto stereo = active();
  auto mono = active();
  auto none = active();
  Events notes;
  notes.note_on(10, 67, 0.9f);
  Rendered s = stereo->process(3000, &notes);
  Rendered m = mono->process(3000, &notes, nullptr, 1);
  (void)none->process(3000, &notes, nullptr, 0);
  ASSERT_EQ(m.left.size(), 3000u);
  float worst = 0.0f;
  // Mono must be (left + right) / 2; the tolerance below leaves room for rounding only.
  for (std::size_t i = 0; i < 3000; ++i) worst = std::max(worst, std::abs(m.left[i] - (s.left[i] + s.right[i]) * 0.5f));
  EXPECT_LT(worst, 1e-6f);
  EXPECT_GT(peak(m.left), 1e-4f);

  // Null channel pointers and a null bus list: answered, nothing written through them.
  float* nulls[2] = {nullptr, nullptr};
  // The same data is taken apart step by step: null channels, then a null channel list, then a
  // null bus list. Each later call keeps the earlier damage.
  vst::AudioBusBuffers bus{};
  bus.numChannels = 2;
  bus.channelBuffers32 = nulls;
  vst::ProcessData d{};
  d.numSamples = 512;
  d.numOutputs = 1;
  d.outputs = &bus;
  EXPECT_EQ(stereo->processor->process(&d), vst::kResultOk);
  bus.channelBuffers32 = nullptr;
  EXPECT_EQ(stereo->processor->process(&d), vst::kResultOk);
  // numOutputs still says 1, so the count alone cannot be relied on before the list is read.
  d.outputs = nullptr;
  EXPECT_EQ(stereo->processor->process(&d), vst::kResultOk);
  d.numSamples = -5;
  EXPECT_EQ(stereo->processor->process(&d), vst::kResultOk);
  EXPECT_EQ(stereo->processor->process(nullptr), vst::kResultOk);
}

TEST_F(Process, TheSilencersEndEverySoundOnceABlockHoweverManyPoints) {
  for (const vst::ParamID id : {vst::ParamID{7}, vst::ParamID{8}}) {
    // The expectation is the same for 0.0 and 1.0: the arrival of a point silences, whatever its
    // value.
    for (const double value : {0.0, 1.0}) {
      SCOPED_TRACE(testing::Message() << id << " at " << value);
      auto p = active();
      Events notes;
      // Fourteen keys, 40 to 79 in steps of three, spread over several channels. No note-off is
      // sent, so the silencer has to reach notes that are still held, on whichever channel they
      // came.
      for (std::int16_t k = 40; k < 80; k += 3) notes.note_on(0, k, 0.9f, static_cast<std::int16_t>(k % 16));
      (void)p->play(10, &notes);
      Queue q(id);
      for (int i = 0; i < 40; ++i) q.points.emplace_back(i * 20, value);
      Changes changes;
      changes.queues.push_back(&q);
      (void)p->process(1024, nullptr, &changes);
      const Rendered after = p->play(150);
      // 150 blocks are 153600 frames, 3.2 seconds at 48 kHz. Only the last 4800 are measured,
      // which leaves the releases about 3.1 seconds to die away.
      EXPECT_LT(peak(after.left, after.left.size() - 4800), 1e-4f) << "silent within three seconds";
    }
  }
}

TEST_F(Process, PedalsAndControllersReachEveryLayer) {
  // Two layers listening to channels 2 and 3 only: the sustain pedal holds both.
  auto p = active();
  nlohmann::json doc = nlohmann::json::parse(p->state());
  // The layers are copied from a saved one, so that fields this test does not care about keep
  // valid values.
  nlohmann::json a = doc["layers"][0];
  a["channels"] = nlohmann::json::array({2});
  nlohmann::json b = a;
  b["slot"] = "B";
  b["channels"] = nlohmann::json::array({3});
  doc["layers"] = nlohmann::json::array({a, b});
  ASSERT_EQ(p->load(doc.dump()), vst::kResultOk);
  Queue sustain(0);
  sustain.points.emplace_back(0, 1.0);
  Changes changes;
  changes.queues.push_back(&sustain);
  Events notes;
  // VST events count channels from 0, so 2 here is the channel 3 that the second layer lists. The
  // pedal point at frame 0 comes before the note-off at 400; otherwise the key would be let go
  // with no pedal to hold it.
  notes.note_on(100, 60, 0.9f, 2);
  notes.note_off(400, 60, 2);
  (void)p->process(1024, &notes, &changes);
  // A point that arrives through the process call must also show in the controller, as both are
  // faces of one object.
  EXPECT_EQ(p->controller->getParamNormalized(0), 1.0) << "a point's value is kept";
  const Rendered held = p->play(40);
  EXPECT_GT(peak(held.left, held.left.size() - 2048), 1e-4f) << "the pedal holds the note of a layer on channel 3";
}

TEST_F(Process, APedalPointBeyondTheTopHoldsThePedal) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    double value;
    bool holds;
  };
  // The controller may keep a value above 1 as given, but the pedal must treat it as fully down.
  // Minus infinity and not a number leave it up.
  const Case cases[] = {{"plus infinity", inf, true}, {"above 1", 7.0, true}, {"minus infinity", -inf, false},
                        {"not a number", std::numeric_limits<double>::quiet_NaN(), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto p = active();
    Queue sustain(0);
    sustain.points.emplace_back(0, c.value);
    Changes changes;
    changes.queues.push_back(&sustain);
    Events notes;
    notes.note_on(100, 60, 0.9f);
    notes.note_off(400, 60);
    (void)p->process(1024, &notes, &changes);
    const Rendered after = p->play(40);
    // The key is let go at frame 400 and the tail is measured some 40 blocks later, about 0.85
    // seconds, by which time a note without the pedal has faded below the threshold.
    const float tail = peak(after.left, after.left.size() - 2048);
    EXPECT_EQ(tail > 1e-4f, c.holds) << "peak of the last 2048 frames " << tail;
  }
}

TEST_F(Process, AHostSendingBackTheValuesItReadLeavesTheSoundAsItWas) {
  // As Ardour starts: every control's value as the plug-in gave it, then the notes.
  auto p = active();
  // Each Queue has an allocation of its own because Changes keeps its address; stored by value,
  // the queues would move when the vector grows.
  std::vector<std::unique_ptr<Queue>> queues;
  Changes changes;
  // IDs 0 to 6 are the continuous controls. The silencers 7 and 8 stay out, since a point on them
  // ends the sound at any value.
  for (vst::ParamID id = 0; id < 7; ++id) {
    queues.push_back(std::make_unique<Queue>(id));
    queues.back()->points.emplace_back(0, p->controller->getParamNormalized(id));
    changes.queues.push_back(queues.back().get());
  }
  (void)p->process(1024, nullptr, &changes);
  Events notes;
  notes.note_on(0, 60, 0.8f);
  // Expression is among the values sent and starts at 0. Taken as a move of the controller it
  // could mute the notes, so repeating the initial value has to change nothing.
  EXPECT_GT(peak(p->play(20, &notes).left), 0.01f) << "the controllers' zeros silenced nothing";

  // A pedal put down again after the silencer lifted it does reach the sound.
  Queue down(0), off(8);
  // The pedal is sent as 1.0 twice with the silencer in between. If repeated values are skipped,
  // the silencer must also reset the remembered one, or the second press would be dropped as
  // unchanged.
  down.points = {{0, 1.0}};
  off.points = {{0, 1.0}};
  Changes pedal, silence;
  pedal.queues = {&down};
  silence.queues = {&off};
  (void)p->process(1024, nullptr, &pedal);
  (void)p->process(1024, nullptr, &silence);
  (void)p->play(100);
  Events held;
  held.note_on(0, 64, 0.8f);
  held.note_off(200, 64);
  (void)p->process(1024, &held, &pedal);
  const Rendered after = p->play(40);
  EXPECT_GT(peak(after.left, after.left.size() - 2048), 1e-4f) << "the pedal holds the note again";
}

TEST_F(Process, TheProcessCallAllocatesNothing) {
  auto p = active();
  (void)p->play(20);
  Events notes;
  // Offsets run to 870, so in the calls of 32 and 128 frames many lie beyond the block and take
  // the path that moves them to its end.
  for (int i = 0; i < 30; ++i) notes.note_on(i * 30, static_cast<std::int16_t>(40 + i), 0.7f, static_cast<std::int16_t>(i % 16));
  Queue bend(6), sustain(0), off(8);
  bend.points = {{0, 0.6}, {500, 0.4}};
  sustain.points = {{10, 1.0}};
  off.points = {{900, 1.0}};
  Changes changes;
  changes.queues = {&bend, &sustain};
  Changes silence;
  silence.queues = {&off};
  // Sized for the largest call below; shorter calls use the start of the same buffers.
  // Instance::process cannot serve here, because it makes new vectors on each call.
  StereoCall call(4096);
  vst::ProcessData& d = call.data;
  const auto run = [&](std::int32_t n, Events* e, Changes* c) {
    d.numSamples = n;
    d.inputEvents = e;
    d.inputParameterChanges = c;
    p->processor->process(&d);
  };
  // Three uncounted calls come first, so that one-time allocations of a first use are not charged
  // to the steady state.
  for (int warm = 0; warm < 3; ++warm) run(1024, &notes, &changes);
  sorvane_test::AllocationCount count;
  for (const std::int32_t n : {32, 128, 1024, 4096}) {
    run(n, &notes, &changes);
    run(n, nullptr, &silence);
    run(n, nullptr, nullptr);
  }
  EXPECT_EQ(count.count(), 0u);
  // Frees are checked as well, since returning memory to the heap can block the audio thread just
  // as taking it can.
  EXPECT_EQ(count.frees(), 0u);
  // The guard sees the plug-in's own allocations: a state text is made on the heap.
  sorvane_test::AllocationCount saving;
  (void)p->state();
  EXPECT_GT(saving.count(), 0u);
}

// The sounds a user picks, each driven as a host drives it: chords struck at every buffer size
// from 32 to 4096 frames (in the larger ones a note falls due within the call that brings it,
// the plug-in's lead being shorter than the buffer), with the sustain and soft pedals going down
// and up between them. The piano's key-downs find their note models made off the host's thread.
TEST_F(Process, TheProcessCallAllocatesNothingForEverySoundAUserPicks) {
  std::string horn, piano;
  {
    // This instance only supplies the two state texts and is closed before any measuring starts.
    Instance p(module);
    horn = p.state();
    ASSERT_EQ(p.load("{}"), vst::kResultOk);
    piano = p.state();
  }
  ASSERT_NE(piano, horn) << "the empty state gives the engine's own piano";
  // The horn layer goes into slot B beside the piano's own layer, so both kinds of sound render in
  // the same call.
  nlohmann::json layered = nlohmann::json::parse(piano);
  nlohmann::json wind = nlohmann::json::parse(horn)["layers"][0];
  wind["slot"] = "B";
  layered["layers"].push_back(wind);
  const struct {
    const char* sound;
    std::string state;
    bool pedals;
  } cases[] = {
      {"the piano at final quality", piano, false},
      {"the piano under the sustain and soft pedals", piano, true},
      {"a piano layered with the horn section", layered.dump(), true},
      {"the horn section under the pedals", horn, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sound);
    auto p = active();
    ASSERT_EQ(p->load(c.state), vst::kResultOk);
    StereoCall call(4096);
    vst::ProcessData& d = call.data;
    Events chord, release;
    Queue sustain(0), soft(2);
    Changes down, up;
    // Both change lists point at the same two queues. What tells down from up is the value written
    // into the queues just before each call.
    down.queues = {&sustain, &soft};
    up.queues = {&sustain, &soft};
    // The lists are refilled inside the counted stretch, so their room is reserved now: four notes
    // fit in 8 and one point in 2, and clear() keeps the capacity.
    chord.list.reserve(8);
    release.list.reserve(8);
    sustain.points.reserve(2);
    soft.points.reserve(2);
    // A fixed seed gives each sound the same draws, so a failure can be repeated.
    std::uint32_t seed = 11;
    const auto next = [&seed](std::uint32_t range) {
      seed = seed * 1664525u + 1013904223u;
      // The low bits of such a generator repeat after short periods, so they are shifted out
      // before the remainder is taken.
      return (seed >> 8) % range;
    };
    const auto run = [&](std::int32_t n, Events* e, Changes* ch) {
      d.numSamples = n;
      d.inputEvents = e;
      d.inputParameterChanges = ch;
      p->processor->process(&d);
    };
    // One round: a chord of four fresh keys and velocities, the pedals, the keys let go.
    const auto round = [&](std::int32_t n) {
      chord.list.clear();
      release.list.clear();
      for (int k = 0; k < 4; ++k) {
        // Keys fall between 30 and 99, inside the playable range, and the offset drawn below stays
        // under both n and 64, so it lies within the call.
        const auto key = static_cast<std::int16_t>(30 + next(70));
        chord.note_on(static_cast<std::int32_t>(next(static_cast<std::uint32_t>(std::min(n, 64)))), key,
                      0.2f + 0.1f * static_cast<float>(next(8)), 0);
        release.note_off(0, key, 0);
      }
      sustain.points.assign(1, {0, 1.0});
      soft.points.assign(1, {0, 1.0});
      run(n, &chord, c.pedals ? &down : nullptr);
      // With a lead of 720 frames, an offset below 64 falls due before frame 784, inside the same
      // call at 1024. At 32 frames a whole round lasts only 7 × 32 = 224, so its notes start
      // during later rounds.
      for (int b = 0; b < 4; ++b) run(n, nullptr, nullptr);
      sustain.points.assign(1, {0, 0.0});
      soft.points.assign(1, {0, 0.0});
      run(n, &release, c.pedals ? &up : nullptr);
      run(n, nullptr, nullptr);
    };
    for (int warm = 0; warm < 3; ++warm) round(1024);
    // Made anew for each sound and only after the warm-up, so loading the state and the first
    // rounds are not counted.
    sorvane_test::AllocationCount count;
    for (const std::int32_t n : {32, 128, 512, 1024, 4096})
      for (int i = 0; i < 3; ++i) round(n);
    EXPECT_EQ(count.count(), 0u);
    EXPECT_EQ(count.frees(), 0u);
  }
}

}  // namespace
