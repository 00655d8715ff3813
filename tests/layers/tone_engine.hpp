#pragma once
// A small engine for the layer mix tests: every held note sounds a sine (or a constant, for gain
// checks), with an optional room of its own and an output gain that it hands over on take_room.
// It records what reached it (events at their absolute frame, the thread of each render) into
// storage reserved up front, so that it allocates nothing while rendering.
#include <pthread.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tessaline-core/dsp/reverb_ir.hpp"
#include "tessaline-core/stream/engine.hpp"
#include "tessaline-core/stream/room/room.hpp"
#include "tessaline-core/util/random.hpp"
#include "tests/support/signals.hpp"

namespace layers_test {

namespace ts = tessaline_core::stream;
namespace midi = tessaline_core::midi;

inline constexpr double kRate = 48000.0;
inline constexpr std::size_t kBlock = 1024;

struct Received {
  std::uint64_t frame;  // absolute: frames rendered before the event's block + its offset
  midi::EventKind kind;
};

struct Log {
  Log() {
    events.reserve(1 << 16);
    threads.reserve(1 << 16);
  }
  std::vector<Received> events;
  std::vector<std::thread::id> threads;  // one per render call
  int prefetches = 0;
  std::uint8_t last_prefetch = 0;
  int forgets = 0;
};

// Noise decaying by `db_per_s`, `seconds` long.
inline std::vector<float> decaying(std::uint64_t seed, double seconds, double db_per_s) {
  return sorvane_test::decaying_noise(seed, seconds, db_per_s, kRate);
}

struct ToneSpec {
  std::optional<std::uint64_t> room_seed = std::nullopt;  // a room of 0.3 s of decaying noise made from this seed
  std::string key = "room";
  float gain = 1.0f;
  bool constant = false;  // a held note gives 1.0 on both channels instead of a sine
  std::size_t fixed_voices = 0;  // reported voices on top of the held notes (pool tests)
  bool take_gives_nothing = false;
  bool drone = false;  // 1.0 on both channels whatever is held (a tail that never ends)
};

class ToneEngine : public ts::Engine {
 public:
  explicit ToneEngine(ToneSpec spec, std::shared_ptr<Log> log = std::make_shared<Log>())
      : spec_(std::move(spec)), log_(std::move(log)) {
    if (spec_.room_seed) {
      const auto s = *spec_.room_seed;
      room_.emplace(tessaline_core::dsp::IrPair{decaying(s, 0.3, 200.0), decaying(s + 1, 0.3, 200.0)}, 0.5, kRate);
    }
    pending_.reserve(4096);
  }
  const std::shared_ptr<Log>& log() const { return log_; }

  void event(std::size_t offset, const midi::EventKind& kind) override {
    const std::size_t o = std::min<std::size_t>(offset, kBlock - 1);
    pending_.push_back({o, kind});
    log_->events.push_back({frames_ + o, kind});
  }
  void process(std::span<float> left, std::span<float> right) override { render(left, right, kBlock, false); }
  bool pieces() const override { return true; }
  void process_piece(std::span<float> left, std::span<float> right) override {
    render(left, right, std::min(left.size(), kBlock), true);
  }
  bool idle() const override { return sounding() == 0 && spec_.fixed_voices == 0 && (!room_ || !room_->busy()); }
  std::size_t active_voices() const override { return sounding() + spec_.fixed_voices; }
  void prefetch(std::uint8_t key, std::uint8_t) override {
    ++log_->prefetches;
    log_->last_prefetch = key;
  }
  void forget_announced() override { ++log_->forgets; }
  std::size_t notes_ahead() const override { return 2; }
  ts::Parts take_parts() override {
    ts::Parts p;
    p.voices = 1;
    p.blocks = 7;
    return p;
  }
  ts::Parts last_piece() const override { return take_parts_copy(); }
  void event_on(std::size_t offset, std::uint8_t, const midi::EventKind& kind) override { event(offset, kind); }
  std::optional<ts::RoomHandover> take_room() override {
    if (spec_.take_gives_nothing) return std::nullopt;
    taken_ = true;
    ts::RoomHandover h{spec_.key, std::move(room_), spec_.gain};
    room_.reset();
    return h;
  }

 private:
  ts::Parts take_parts_copy() const {
    ts::Parts p;
    p.voices = 1;
    return p;
  }
  std::size_t sounding() const {
    std::size_t n = 0;
    for (float a : amp_) n += a != 0.0f;
    return n;
  }
  void apply(const midi::EventKind& kind) {
    if (const auto* on = std::get_if<midi::NoteOn>(&kind)) {
      amp_[on->key & 127] = static_cast<float>(on->velocity) / 127.0f * 0.25f;
    } else if (const auto* off = std::get_if<midi::NoteOff>(&kind)) {
      amp_[off->key & 127] = 0.0f;
    }
  }
  void render(std::span<float> left, std::span<float> right, std::size_t n, bool piece) {
    log_->threads.push_back(std::this_thread::get_id());
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t k = 0; k < pending_.size(); ++k) {
        if (pending_[k].first == i) apply(pending_[k].second);
      }
      float l = spec_.drone ? 1.0f : 0.0f, r = l;
      for (std::size_t note = 0; note < 128; ++note) {
        if (amp_[note] == 0.0f) continue;
        if (spec_.constant) {
          l += 1.0f;
          r += 1.0f;
          continue;
        }
        const double f = 440.0 * std::pow(2.0, (static_cast<double>(note) - 69.0) / 12.0);
        phase_[note] += f / kRate;
        if (phase_[note] >= 1.0) phase_[note] -= 1.0;
        const float s = amp_[note] * static_cast<float>(std::sin(6.283185307179586 * phase_[note]));
        l += s;
        r += 0.5f * s;
      }
      left[i] = l;
      right[i] = r;
    }
    // Events past the piece (offsets up to 1023 in a short piece) apply at its end.
    for (auto& p : pending_) {
      if (p.first >= n) apply(p.second);
    }
    pending_.clear();
    frames_ += n;
    if (!taken_) {
      if (room_) room_->run(left.first(n), right.first(n), piece);
      for (std::size_t i = 0; i < n; ++i) {
        left[i] *= spec_.gain;
        right[i] *= spec_.gain;
      }
    }
  }

  ToneSpec spec_;
  std::shared_ptr<Log> log_;
  std::optional<ts::room::Room> room_;
  bool taken_ = false;
  std::vector<std::pair<std::size_t, midi::EventKind>> pending_;
  std::array<float, 128> amp_{};
  std::array<double, 128> phase_{};
  std::uint64_t frames_ = 0;
};

}  // namespace layers_test
