#pragma once
// A base for the small engines tests and benchmarks build: every operation of the engine
// interface that such an engine does not care about answers as an engine with nothing to say.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "tessaline-core/stream/engine.hpp"

namespace sorvane_test {

class EngineStub : public tessaline_core::stream::Engine {
 public:
  using Parts = tessaline_core::stream::Parts;

  void event_on(std::size_t offset, std::uint8_t, const tessaline_core::midi::EventKind& kind) override {
    event(offset, kind);
  }
  bool pieces() const override { return false; }
  void process_piece(std::span<float>, std::span<float>) override {}
  void prefetch(std::uint8_t, std::uint8_t) override {}
  void forget_announced() override {}
  std::size_t notes_ahead() const override { return 0; }
  Parts take_parts() override { return {}; }
  Parts last_piece() const override { return {}; }
  void prefetch_on(std::uint8_t, std::uint8_t, std::uint8_t) override {}
  tessaline_core::stream::layers::LayerMix* layers() override { return nullptr; }
  std::optional<tessaline_core::stream::RoomHandover> take_room() override { return std::nullopt; }
};

}  // namespace sorvane_test
