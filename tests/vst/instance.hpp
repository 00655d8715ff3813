#pragma once
// One plug-in instance in the test host: made through the factory of an opened module,
// initialized with the host's application, its interfaces at hand, and buffers processed.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/vst/test_host.hpp"

namespace sorvane_test::vsthost {

// The plug-in's class ID, as the factory describes it.
inline constexpr unsigned char kClassId[16] = {0x16, 0x29, 0xCB, 0xF5, 0x15, 0xF3, 0x54, 0x46,
                                               0xBC, 0xB0, 0xE6, 0xA9, 0x9B, 0x86, 0xBE, 0xFD};

struct Rendered {
  std::vector<float> left, right;
};

// Stereo output buffers of `frames` and the process data that points at them, made before a
// run of calls so that the calls themselves allocate nothing; the caller sets each call's count,
// events and changes.
struct StereoCall {
  explicit StereoCall(std::int32_t frames) : left(static_cast<std::size_t>(frames)), right(left.size()) {
    bus.numChannels = 2;
    bus.channelBuffers32 = channels;
    data.numSamples = frames;
    data.numOutputs = 1;
    data.outputs = &bus;
  }
  StereoCall(const StereoCall&) = delete;
  StereoCall& operator=(const StereoCall&) = delete;

  std::vector<float> left, right;
  float* channels[2] = {left.data(), right.data()};
  vst::AudioBusBuffers bus{};
  vst::ProcessData data{};
};

class Instance {
 public:
  explicit Instance(Module& module, vst::FUnknown* context = nullptr) {
    factory = module.get_factory();
    void* obj = nullptr;
    created = factory->createInstance(reinterpret_cast<const char*>(kClassId), vst::kIComponent.raw(), &obj);
    component = static_cast<vst::IComponent*>(obj);
    if (!component) return;
    component->queryInterface(vst::kIAudioProcessor.raw(), reinterpret_cast<void**>(&processor));
    component->queryInterface(vst::kIEditController.raw(), reinterpret_cast<void**>(&controller));
    component->queryInterface(vst::kIMidiMapping.raw(), reinterpret_cast<void**>(&mapping));
    component->initialize(context ? context : &host);
  }
  ~Instance() { close(); }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  void close() {
    if (component) component->terminate();
    for (vst::FUnknown* i : std::initializer_list<vst::FUnknown*>{mapping, controller, processor, component})
      if (i) i->release();
    mapping = nullptr;
    controller = nullptr;
    processor = nullptr;
    component = nullptr;
    if (factory) factory->release();
    factory = nullptr;
  }

  vst::tresult setup(double rate, std::int32_t block = 1024) {
    vst::ProcessSetup s{0, vst::kSample32, block, rate};
    return processor->setupProcessing(&s);
  }

  // One process call of n frames into `channels` output channels (0: no output bus).
  Rendered process(std::int32_t n, Events* events = nullptr, Changes* changes = nullptr, int channels = 2) {
    Rendered out;
    out.left.assign(static_cast<std::size_t>(std::max(n, 0)), 7.0f);
    out.right.assign(static_cast<std::size_t>(std::max(n, 0)), 7.0f);
    float* ptrs[2] = {out.left.data(), out.right.data()};
    vst::AudioBusBuffers bus{};
    bus.numChannels = channels;
    bus.silenceFlags = 3;
    bus.channelBuffers32 = ptrs;
    vst::ProcessData d{};
    d.processMode = mode;
    d.numSamples = n;
    d.symbolicSampleSize = vst::kSample32;
    d.numOutputs = channels > 0 ? 1 : 0;
    d.outputs = channels > 0 ? &bus : nullptr;
    d.inputEvents = events;
    d.inputParameterChanges = changes;
    EXPECT_EQ(processor->process(&d), vst::kResultOk);
    if (channels < 2) out.right.clear();
    if (channels < 1) out.left.clear();
    return out;
  }

  // Frames rendered one block after another, with `events` in the first.
  Rendered play(std::size_t blocks, Events* first = nullptr, std::int32_t block = 1024) {
    Rendered all;
    for (std::size_t b = 0; b < blocks; ++b) {
      Rendered r = process(block, b == 0 ? first : nullptr);
      all.left.insert(all.left.end(), r.left.begin(), r.left.end());
      all.right.insert(all.right.end(), r.right.begin(), r.right.end());
    }
    return all;
  }

  std::string state() {
    Stream s;
    EXPECT_EQ(component->getState(&s), vst::kResultOk);
    return s.bytes;
  }
  vst::tresult load(const std::string& text) {
    Stream s;
    s.bytes = text;
    return component->setState(&s);
  }

  // The process mode every call gives: as heard, or an export.
  std::int32_t mode = vst::kRealtime;
  HostApp host;
  vst::IPluginFactory* factory = nullptr;
  vst::tresult created = vst::kResultFalse;
  vst::IComponent* component = nullptr;
  vst::IAudioProcessor* processor = nullptr;
  vst::IEditController* controller = nullptr;
  vst::IMidiMapping* mapping = nullptr;
};

// The first frame whose magnitude exceeds `floor`, or the length.
inline std::size_t onset(const std::vector<float>& v, float floor = 1e-6f) {
  for (std::size_t i = 0; i < v.size(); ++i)
    if (std::abs(v[i]) > floor) return i;
  return v.size();
}
inline float peak(const std::vector<float>& v, std::size_t from = 0) {
  float p = 0.0f;
  for (std::size_t i = from; i < v.size(); ++i) p = std::max(p, std::abs(v[i]));
  return p;
}

}  // namespace sorvane_test::vsthost
