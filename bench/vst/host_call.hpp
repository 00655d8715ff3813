#pragma once
// What the plug-in benches' host sets up for a run of process calls: an active instance of the
// module playing `state`, and (from the test host) the stereo buffers its calls write.
#include <cstdint>
#include <memory>
#include <string>

#include "tests/vst/instance.hpp"

namespace sorvane_bench {

inline std::unique_ptr<sorvane_test::vsthost::Instance> playing(sorvane_test::vsthost::Module& module,
                                                                const std::string& state, std::int32_t block,
                                                                double rate = 48000.0) {
  auto p = std::make_unique<sorvane_test::vsthost::Instance>(module);
  p->setup(rate, block);
  p->load(state);
  p->component->setActive(1);
  return p;
}

using sorvane_test::vsthost::StereoCall;

}  // namespace sorvane_bench
