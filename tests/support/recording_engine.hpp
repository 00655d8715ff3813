#pragma once
// A small engine for the player tests: it logs what reached it (events at their absolute frame,
// announcements, forgets) into storage reserved up front, and sounds an impulse of its
// velocity / 127 at the frame of every note-on (and of 0.5 for a channel level, or value / 127
// for controller 20), so that a test can find an event's frame in the output. It can refuse pieces (an engine that renders only whole blocks) and report idle.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "tests/support/engine_stub.hpp"

namespace sorvane_test {

struct RecordedEvent {
  std::uint64_t frame;
  std::uint8_t channel;
  tessaline_core::midi::EventKind kind;
};

struct RecordingLog {
  RecordingLog() {
    events.reserve(1 << 16);
    prefetches.reserve(1 << 16);
  }
  std::vector<RecordedEvent> events;  // read here only when the engine's thread is done with it
  // Another thread's view while the engine runs: events [0, published) are complete.
  std::atomic<std::size_t> published{0};
  std::vector<std::uint8_t> prefetches;  // announced notes
  std::atomic<int> forgets{0};
  std::atomic<int> renders{0};
  std::atomic<bool> destroyed{false};
};

class RecordingEngine final : public EngineStub {
 public:
  RecordingEngine(std::shared_ptr<RecordingLog> log, bool pieces = true) : log_(std::move(log)), pieces_(pieces) {}
  ~RecordingEngine() override { log_->destroyed = true; }

  void event(std::size_t offset, const tessaline_core::midi::EventKind& kind) override { event_on(offset, 0, kind); }
  void event_on(std::size_t offset, std::uint8_t channel, const tessaline_core::midi::EventKind& kind) override {
    if (log_->events.size() < log_->events.capacity()) {
      log_->events.push_back({rendered_ + offset, channel, kind});
      log_->published.store(log_->events.size(), std::memory_order_release);
    }
    float impulse = 0.0f;
    if (const auto* on = std::get_if<tessaline_core::midi::NoteOn>(&kind)) impulse = static_cast<float>(on->velocity) / 127.0f;
    if (std::holds_alternative<tessaline_core::midi::Level>(kind)) impulse = 0.5f;
    if (const auto* c = std::get_if<tessaline_core::midi::Controller>(&kind); c && c->number == 20) {
      impulse = static_cast<float>(c->value) / 127.0f;
    }
    if (impulse > 0.0f && offset < 1024) {
      pending_[pending_count_ % pending_.size()] = {offset, impulse};
      ++pending_count_;
    }
  }
  bool pieces() const override { return pieces_; }
  void process(std::span<float> l, std::span<float> r) override { render(l, r, 1024); }
  void process_piece(std::span<float> l, std::span<float> r) override { render(l, r, l.size()); }
  bool idle() const override { return idle_; }
  void prefetch_on(std::uint8_t, std::uint8_t key, std::uint8_t) override {
    if (log_->prefetches.size() < log_->prefetches.capacity()) log_->prefetches.push_back(key);
  }
  void forget_announced() override { ++log_->forgets; }

  bool idle_ = false;

 private:
  void render(std::span<float> l, std::span<float> r, std::size_t n) {
    ++log_->renders;
    std::fill_n(l.begin(), n, 0.0f);
    std::fill_n(r.begin(), n, 0.0f);
    for (std::size_t i = 0; i < pending_count_ && i < pending_.size(); ++i) {
      const auto [offset, v] = pending_[i];
      if (offset < n) {
        l[offset] += v;
        r[offset] += v;
      }
    }
    pending_count_ = 0;
    rendered_ += n;
  }

  std::shared_ptr<RecordingLog> log_;
  bool pieces_;
  std::uint64_t rendered_ = 0;
  std::array<std::pair<std::size_t, float>, 64> pending_{};
  std::size_t pending_count_ = 0;
};

}  // namespace sorvane_test
