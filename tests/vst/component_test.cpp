// The plug-in object as a component and an audio processor: its buses, its life from the first
// call that needs the application to terminate, the rate it is built for, and the state stream.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "tests/vst/instance.hpp"

namespace {

using namespace sorvane_test::vsthost;
using json = nlohmann::json;

// The fixture outlives the locals of a test body, so an Instance made there is gone before the
// module it came from. Keep instances as locals, or declare them after the module, to hold that
// order.
class Component : public ::testing::Test {
 protected:
  // A fatal failure here keeps googletest from running the test body, so the bodies use the module
  // without checking it again.
  void SetUp() override { ASSERT_TRUE(module) << module.error; }
  Module module;
};

TEST_F(Component, ItHasOneStereoOutputAndOneMidiInput) {
  Instance p(module);
  struct Case {
    std::int32_t type, dir, count;
    const char16_t* name;
    std::int32_t channels;
  };
  // A row with a null name stands for a direction without a bus: its count is 0, and index 0 must
  // already be refused.
  for (const Case c : {Case{vst::kAudio, vst::kOutput, 1, u"Output", 2}, Case{vst::kEvent, vst::kInput, 1, u"MIDI in", 16},
                       Case{vst::kAudio, vst::kInput, 0, nullptr, 0}, Case{vst::kEvent, vst::kOutput, 0, nullptr, 0}}) {
    SCOPED_TRACE(c.type * 10 + c.dir);
    EXPECT_EQ(p.component->getBusCount(c.type, c.dir), c.count);
    vst::BusInfo info{};
    const vst::tresult r = p.component->getBusInfo(c.type, c.dir, 0, &info);
    if (!c.name) {
      EXPECT_EQ(r, vst::kInvalidArgument);
      continue;
    }
    ASSERT_EQ(r, vst::kResultOk);
    EXPECT_EQ(std::u16string(info.name), c.name);
    EXPECT_EQ(info.channelCount, c.channels);
    EXPECT_EQ(info.busType, vst::kMain);
    EXPECT_EQ(info.flags, vst::kDefaultActive);
    // Index 1 is one past the single bus. The null pointer is tried with the valid index 0, so a
    // refusal there can come from the pointer alone.
    EXPECT_EQ(p.component->getBusInfo(c.type, c.dir, 1, &info), vst::kInvalidArgument);
    EXPECT_EQ(p.component->getBusInfo(c.type, c.dir, 0, nullptr), vst::kInvalidArgument);
  }
  vst::SpeakerArrangement stereo = vst::kStereo, mono = 1, arr = 0;
  EXPECT_EQ(p.processor->setBusArrangements(nullptr, 0, &stereo, 1), vst::kResultOk);
  EXPECT_EQ(p.processor->setBusArrangements(nullptr, 0, &mono, 1), vst::kResultFalse);
  EXPECT_EQ(p.processor->setBusArrangements(&stereo, 1, &stereo, 1), vst::kResultFalse);
  // This is read after two refused requests, so it also shows that neither changed the output. The
  // value starts at 0, so finding stereo means the call wrote it.
  EXPECT_EQ(p.processor->getBusArrangement(vst::kOutput, 0, &arr), vst::kResultOk);
  EXPECT_EQ(arr, vst::kStereo);
  EXPECT_EQ(p.processor->getBusArrangement(vst::kInput, 0, &arr), vst::kInvalidArgument);
  EXPECT_EQ(p.processor->canProcessSampleSize(vst::kSample32), vst::kResultOk);
  EXPECT_EQ(p.processor->canProcessSampleSize(vst::kSample64), vst::kResultFalse);
  // In VST 3 the largest unsigned 32-bit value means an endless tail: the host may not stop
  // processing just because the input went quiet.
  EXPECT_EQ(p.processor->getTailSamples(), 0xFFFFFFFFu);
  vst::TUID cid{};
  EXPECT_EQ(p.component->getControllerClassId(cid), vst::kNotImplemented);
  void* requirements = nullptr;
  // A successful queryInterface hands over a reference, which the release below gives back. The 0
  // in between asks the host for no field of the process context.
  ASSERT_EQ(p.component->queryInterface(vst::kIProcessContextRequirements.raw(), &requirements), vst::kResultOk);
  EXPECT_EQ(static_cast<vst::IProcessContextRequirements*>(requirements)->getProcessContextRequirements(), 0u);
  static_cast<vst::FUnknown*>(requirements)->release();
}

TEST_F(Component, BeforeAnythingItIsSilentAndReportsNoLatency) {
  Instance p(module);
  EXPECT_EQ(p.processor->getLatencySamples(), 0u);
  Events notes;
  notes.note_on(0, 60, 1.0f);
  const Rendered r = p.process(256, &notes);
  EXPECT_EQ(peak(r.left), 0.0f);
  EXPECT_EQ(peak(r.right), 0.0f);
  // Asked again after the block: a latency other than 0 would show that process had built the
  // application, which is left to the calls that need it.
  EXPECT_EQ(p.processor->getLatencySamples(), 0u);
}

TEST_F(Component, GetStateFirstBuildsAt48kHzAndWritesTheDefaultText) {
  Instance p(module);
  const std::string text = p.state();
  // No setup or activation came before this, so state() alone must have built the application. The
  // latency checked below would otherwise still read 0.
  const json doc = json::parse(text);
  EXPECT_EQ(doc["base"], "default");
  EXPECT_EQ(doc["layers"].size(), 1u);
  EXPECT_EQ(doc["volume"], 0.0);
  EXPECT_EQ(p.processor->getLatencySamples(), 480u + 240u) << "10 ms ahead and the limiter at 48 kHz";
}

TEST_F(Component, TheRateDecidesWhenTheApplicationIsBuiltAgain) {
  Instance p(module);
  ASSERT_EQ(p.setup(48000), vst::kResultOk);
  EXPECT_EQ(p.processor->getLatencySamples(), 720u);
  const std::string before = p.state();
  ASSERT_EQ(p.setup(44100), vst::kResultOk);
  // The same times at the lower rate: 10 ms is 441 frames, and the limiter's 5 ms (240 at 48 kHz)
  // is 220.5, which comes out as 220. The sum, 661, is what the refused rates below must leave in
  // place.
  EXPECT_EQ(p.processor->getLatencySamples(), 441u + 220u);
  EXPECT_EQ(p.state(), before) << "built again from the state it had";
  // A held note goes on through a setup that rounds to the same rate.
  Events notes;
  notes.note_on(0, 60, 0.8f);
  (void)p.play(20, &notes);
  // 44100.4 rounds to the 44100 already in use. The play that follows sends no events, so sound in
  // it can only come from the note still held; an application built anew would have lost that
  // voice.
  ASSERT_EQ(p.setup(44100.4), vst::kResultOk);
  EXPECT_GT(peak(p.play(4).left), 1e-4f) << "not built again";
  // The first two lie just outside the accepted range, one at each end. NaN compares false with
  // both limits, so a check that only asks whether the rate is below or above them would let it
  // through.
  for (const double bad : {7999.0, 768001.0, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(p.setup(bad), vst::kResultFalse) << bad;
    EXPECT_EQ(p.processor->getLatencySamples(), 661u);
  }
  EXPECT_EQ(p.processor->setupProcessing(nullptr), vst::kInvalidArgument);
}

TEST_F(Component, AStateGivenBeforeActivationIsWhatItStartsFrom) {
  Instance donor(module);
  // The donor's own state is a complete document, so the test changes three members and leaves the
  // rest as the plug-in writes it.
  json doc = json::parse(donor.state());
  doc["volume"] = -6.0;
  doc["sliders"] = 1;
  doc["touch"] = "heavy 0.250 10 120 0.1250 0.2500 0.3750 0.5000 0.6250 0.7500 0.8750 1.0000";
  const std::string text = doc.dump();

  Instance p(module);
  // Nothing runs in this instance yet, so the text has to be kept until setActive builds the
  // application from it. The second instance below takes the other path, loading into one already
  // running.
  ASSERT_EQ(p.load(text), vst::kResultOk);
  ASSERT_EQ(p.component->setActive(1), vst::kResultOk);
  const json back = json::parse(p.state());
  EXPECT_EQ(back["volume"], -6.0);
  EXPECT_EQ(back["sliders"], 1);
  EXPECT_EQ(back["touch"], doc["touch"]) << "the touch curve's text comes back as it was given";
  // And into one that runs: the same text back, byte for byte.
  Instance q(module);
  ASSERT_EQ(q.component->setActive(1), vst::kResultOk);
  ASSERT_EQ(q.load(p.state()), vst::kResultOk);
  EXPECT_EQ(q.state(), p.state());
}

TEST_F(Component, StatesThatCannotBeReadAreRefusedAndChangeNothing) {
  Instance p(module);
  // Reading the state first builds the application, so each refused load below meets a running one
  // and has something it could damage.
  const std::string before = p.state();
  struct Case {
    const char* what;
    std::string text;
  };
  // The texts fail at different depths: no bytes at all, a byte that UTF-8 does not allow, JSON
  // cut short, and sound JSON whose list of layers is empty.
  const Case cases[] = {
      {"empty", ""},
      {"not UTF-8", std::string("{\"layers\":[\xff]}")},
      {"not JSON", "{"},
      {"no layers", R"({"layers":[]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(p.load(c.text), vst::kResultFalse);
    EXPECT_EQ(p.state(), before);
  }
  EXPECT_EQ(p.component->setState(nullptr), vst::kResultFalse);
  Stream endless;
  endless.endless = true;
  EXPECT_EQ(p.component->setState(&endless), vst::kResultFalse) << "a stream without end is refused past 16 MiB";
  EXPECT_EQ(p.component->getState(nullptr), vst::kInvalidArgument);
}

// A host that hands back another plug-in's chunk, or a damaged one, must not be told it was
// restored: the next save of its project would keep the base piano in place of the user's sound.
TEST_F(Component, AStateThatIsNotOursIsRefusedAndTheUsersSoundStays) {
  Instance p(module);
  json doc = json::parse(p.state());
  ASSERT_EQ(doc["layers"].size(), 1u);
  doc["volume"] = -7.0;
  doc["dynamics"] = 30.0;
  doc["layers"][0]["params"]["hardness"] = 0.9;
  const std::string good = doc.dump();
  ASSERT_EQ(p.load(good), vst::kResultOk);
  // Later comparisons use the text the plug-in writes, not the text it was given, since the two
  // may differ in form while meaning the same.
  const std::string users = p.state();
  // Without this check the test could pass for the wrong reason: had the load not taken these
  // values, the state compared below would just be the default one.
  const json read = json::parse(users);
  ASSERT_EQ(read["volume"], -7.0);
  ASSERT_EQ(read["dynamics"], 30.0);
  ASSERT_EQ(read["layers"][0]["params"]["hardness"], 0.9);

  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"an empty list", "[]"},
      {"a list of numbers", "[1,2,3]"},
      {"null", "null"},
      {"a number", "0"},
      {"a string", R"("text")"},
      {"true", "true"},
      {"layers that are no list", R"({"layers":"x"})"},
      {"a layer with nothing of a layer", R"({"layers":[{}]})"},
      {"a layer that is no object", R"({"layers":[7]})"},
      {"a volume that is no number", R"({"volume":"loud"})"},
      {"a level that is no number", R"({"layers":[{"params":{},"level":"high"}]})"},
      {"params that are no object", R"({"params":[1,2,3]})"},
      {"a good state wrapped in another object", json{{"state", json::parse(good)}}.dump()},
      {"2,000 nested lists", std::string(2000, '[') + std::string(2000, ']')},
  };
  // What a state holds of the user's sound, for the message when it is not theirs.
  const auto gist = [](const std::string& text) {
    // Hardness 0.9 marks the user's sound. If the parameter is absent, value() yields -1.0 instead
    // of throwing, and the message falls back to volume and dynamics.
    const json d = json::parse(text);
    return d["layers"][0]["params"].value("hardness", -1.0) == 0.9 ? "the user's sound"
           : "another sound, volume " + d["volume"].dump() + " dB, dynamics " + d["dynamics"].dump();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(p.load(c.text), vst::kResultFalse);
    const std::string after = p.state();
    // Comparing inside EXPECT_TRUE keeps a failure to one line; EXPECT_EQ would print both states
    // in full.
    EXPECT_TRUE(after == users) << "the state is now " << gist(after);
  }
  // Numbers of the right kind out of range are limited, and the members of a preset file beside
  // the state's own are still taken.
  ASSERT_EQ(p.load(R"({"sliders":99,"volume":1e308,"dynamics":-1e308})"), vst::kResultOk);
  // Here 1e308 comes back as 18 and -1e308 as 0, while a slider level of 99 is left out of the
  // written state altogether. The text had no layers member either: a missing member is accepted,
  // one of the wrong kind is not.
  const json limited = json::parse(p.state());
  EXPECT_EQ(limited["volume"], 18.0);
  EXPECT_EQ(limited["dynamics"], 0.0);
  EXPECT_FALSE(limited.contains("sliders"));
  ASSERT_EQ(p.load(good), vst::kResultOk);
  // This load follows the limited one, so equality also shows that none of the limited values
  // linger.
  EXPECT_EQ(p.state(), users) << "a good state still loads";
}

TEST_F(Component, TheStateIsWrittenWhateverTheStreamTakesAtATime) {
  Instance p(module);
  const std::string text = p.state();
  Stream small;
  // The stream takes a few bytes per call, so the writer has to go by the count it reports and
  // carry on from there; assuming a full write would lose text.
  small.chunk = 7;
  ASSERT_EQ(p.component->getState(&small), vst::kResultOk);
  EXPECT_EQ(small.bytes, text);
  Stream failing;
  failing.fail_writes = true;
  EXPECT_EQ(p.component->getState(&failing), vst::kResultFalse);
  // Read back in small pieces too.
  Instance q(module);
  Stream in;
  in.bytes = text;
  in.chunk = 5;
  ASSERT_EQ(q.component->setState(&in), vst::kResultOk);
  EXPECT_EQ(q.state(), text);
}

TEST_F(Component, TerminateDropsTheApplicationAndALaterCallBuildsItAgain) {
  Instance p(module);
  json doc = json::parse(p.state());
  doc["volume"] = 4.0;
  ASSERT_EQ(p.load(doc.dump()), vst::kResultOk);
  ASSERT_EQ(p.component->terminate(), vst::kResultOk);
  // These two checks must come before the next state(), which builds the application again and
  // would end the silence and the zero latency.
  EXPECT_EQ(p.processor->getLatencySamples(), 0u);
  EXPECT_EQ(peak(p.process(512).left), 0.0f);
  EXPECT_EQ(json::parse(p.state())["volume"], 0.0) << "from the defaults: the running state went with it";
  ASSERT_EQ(p.load(doc.dump()), vst::kResultOk);
  // The state() above built the application again, so this load went into a running one and is
  // lost here too. The next load finds nothing running and is kept, which is why the last check
  // reads 4 and not 0.
  ASSERT_EQ(p.component->terminate(), vst::kResultOk);
  ASSERT_EQ(p.load(doc.dump()), vst::kResultOk);  // kept while nothing runs
  EXPECT_EQ(json::parse(p.state())["volume"], 4.0);
}

TEST_F(Component, TheControllersOwnStateCallsDoNothing) {
  Instance p(module);
  Stream s;
  s.bytes = "anything";
  EXPECT_EQ(p.controller->setComponentState(&s), vst::kResultOk);
  EXPECT_EQ(p.controller->setState(&s), vst::kResultOk);
  Stream out;
  EXPECT_EQ(p.controller->getState(&out), vst::kResultOk);
  EXPECT_TRUE(out.bytes.empty());
  EXPECT_EQ(p.controller->createView("edit"), nullptr) << "only the editor has a view";
  vst::IPlugView* view = p.controller->createView("editor");
  ASSERT_NE(view, nullptr);
  // release returns the references left, so 0 means the view is gone and the pointer must not be
  // used again.
  EXPECT_EQ(view->release(), 0u) << "the host's is the one reference";
  Handler first, second;
  EXPECT_EQ(p.controller->setComponentHandler(&first), vst::kResultOk);
  // A handler starts with its own single reference, so 2 means the controller holds one as well.
  EXPECT_EQ(first.refs.load(), 2);
  EXPECT_EQ(p.controller->setComponentHandler(&second), vst::kResultOk);
  EXPECT_EQ(first.refs.load(), 1) << "the one before is let go";
  // The handlers are declared after the instance and so are destroyed before it. Closing first
  // makes the controller drop its reference while the second handler still exists.
  p.close();
  EXPECT_EQ(second.refs.load(), 1) << "terminate lets the handler go";
}

}  // namespace
