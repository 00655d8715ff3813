#pragma once
// An engine that renders only whole blocks of 1024 frames, served in the pieces the sound thread
// asks for. Events reach the inner engine at the start of its next block, so they sound up to
// one block after the piece in which they were given. Thread: the inner engine's.
#include <array>
#include <memory>

#include "tessaline-core/stream/engine.hpp"

namespace tessaline::player {

class InBlocks final : public tessaline_core::stream::Engine {
 public:
  explicit InBlocks(std::unique_ptr<tessaline_core::stream::Engine> engine) : engine_(std::move(engine)) {}

  void event(std::size_t, const tessaline_core::midi::EventKind& kind) override { engine_->event(0, kind); }
  void process(std::span<float> left, std::span<float> right) override { engine_->process(left, right); }
  bool pieces() const override { return true; }
  // Sound thread, no allocation. `right` must be at least as long as `left`.
  void process_piece(std::span<float> left, std::span<float> right) override;
  bool idle() const override { return engine_->idle(); }
  std::size_t active_voices() const override { return engine_->active_voices(); }
  void prefetch(std::uint8_t key, std::uint8_t velocity) override { engine_->prefetch(key, velocity); }
  tessaline_core::stream::Parts take_parts() override { return engine_->take_parts(); }
  tessaline_core::stream::Parts last_piece() const override { return engine_->last_piece(); }
  void prefetch_on(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) override {
    engine_->prefetch_on(channel, key, velocity);
  }
  void event_on(std::size_t, std::uint8_t channel, const tessaline_core::midi::EventKind& kind) override {
    engine_->event_on(0, channel, kind);
  }
  tessaline_core::stream::layers::LayerMix* layers() override { return engine_->layers(); }

 private:
  std::array<float, tessaline_core::stream::kBlock> left_{};
  std::array<float, tessaline_core::stream::kBlock> right_{};
  std::unique_ptr<tessaline_core::stream::Engine> engine_;
  std::size_t position_ = tessaline_core::stream::kBlock;
};

}  // namespace tessaline::player
