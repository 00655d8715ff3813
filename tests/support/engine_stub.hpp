#pragma once
// A base for the small engines tests and benchmarks build: they hear every channel as channel 0,
// and take the interface's answers of an engine with nothing to say for the rest.
#include <cstddef>
#include <cstdint>

#include "tessaline-core/stream/engine.hpp"

namespace sorvane_test {

class EngineStub : public tessaline_core::stream::Engine {
 public:
  using Parts = tessaline_core::stream::Parts;

  void event_on(std::size_t offset, std::uint8_t, const tessaline_core::midi::EventKind& kind) override {
    event(offset, kind);
  }
};

}  // namespace sorvane_test
