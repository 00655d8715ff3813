#pragma once
// The engine that plays the loaded versions of one piece: one version at a time, in a loop with a
// gap of silence after the common length. A version switch or a seek crossfades over 480 frames
// from the old read point to the new one. The screen steers it only through the shared cells of
// `ClipControl`; every cell is one atomic word, so no lock is taken on either side.
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "tessaline-core/audio/interleaved.hpp"
#include "tessaline-core/stream/engine.hpp"

namespace tessaline::clips {

// One loaded version: two channels of equal length at the output rate.
using Clip = tessaline_core::audio::Channels;

inline constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();
inline constexpr std::uint64_t kFadeFrames = 480;

// The cells the screen, the engine and the MIDI follower share.
struct ClipCells {
  std::atomic<std::uint64_t> version{0};       // beyond the last version means the last
  std::atomic<bool> paused{false};             // silence, idle, no request taken
  std::atomic<std::uint64_t> origin{kNone};    // a switch jumps here; kNone keeps the position
  std::atomic<std::uint64_t> seek{kNone};      // one-shot: taken by exchange with kNone
  std::atomic<std::uint64_t> position{0};      // the next frame the engine plays
};

// The screen's side: the shared cells and the piece's fixed sizes.
struct ClipControl {
  std::shared_ptr<ClipCells> cells = std::make_shared<ClipCells>();
  std::uint64_t length = 0;  // the shortest clip's frames
  std::uint64_t gap = 0;     // silent frames after `length` before the loop restarts

  std::optional<std::uint64_t> origin() const {
    const std::uint64_t o = cells->origin.load();
    return o == kNone ? std::nullopt : std::optional(o);
  }
  void set_origin(std::optional<std::uint64_t> frame) const { cells->origin.store(frame.value_or(kNone)); }
};

class ClipEngine final : public tessaline_core::stream::Engine {
 public:
  // Any thread: takes the clips; the engine plays version 0 from frame 0.
  ClipEngine(std::vector<Clip> clips, std::shared_ptr<ClipCells> cells, std::uint64_t gap);

  // Sound thread, no allocation: fills both buffers (the shorter one's length of frames).
  void process(std::span<float> left, std::span<float> right) override;
  bool idle() const override { return cells_->paused.load(std::memory_order_relaxed); }

  void event(std::size_t, const tessaline_core::midi::EventKind&) override {}
  void event_on(std::size_t, std::uint8_t, const tessaline_core::midi::EventKind&) override {}

 private:
  std::vector<Clip> clips_;
  std::shared_ptr<ClipCells> cells_;
  std::uint64_t current_ = 0;
  std::uint64_t fade_from_ = 0;
  std::uint64_t fade_left_ = 0;
  std::uint64_t pos_ = 0;
  std::uint64_t fade_pos_ = 0;
  std::uint64_t gap_ = 0;
};

}  // namespace tessaline::clips
