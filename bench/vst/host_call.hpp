#pragma once
// What the plug-in benches' host sets up for a run of process calls: an active instance of the
// module playing `state`, and stereo output buffers with the process data that points at them
// (the caller sets each call's events and changes).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/vst/instance.hpp"

namespace sorvane_bench {

namespace vst = tessaline_vst::vst;

inline std::unique_ptr<sorvane_test::vsthost::Instance> playing(sorvane_test::vsthost::Module& module,
                                                                const std::string& state, std::int32_t block,
                                                                double rate = 48000.0) {
  auto p = std::make_unique<sorvane_test::vsthost::Instance>(module);
  p->setup(rate, block);
  p->load(state);
  p->component->setActive(1);
  return p;
}

struct StereoCall {
  explicit StereoCall(std::int32_t block) : left(static_cast<std::size_t>(block)), right(left.size()) {
    bus.numChannels = 2;
    bus.channelBuffers32 = channels;
    data.numSamples = block;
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

}  // namespace sorvane_bench
