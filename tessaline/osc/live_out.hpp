#pragma once
// MIDI from OSC sent to a MIDI output instead of the player: each three-byte message goes with
// its deadline (monotonic clock) to a routing thread that holds it until then and hands it to the
// target. Switching off or re-targeting ends the old thread, which gives its target sustain off
// and all notes off on every channel; messages still waiting are dropped.
//
// The queue into the routing thread and its waiting list hold at most kCapacity messages; more
// are refused (the caller counts them as ignored). Nothing is allocated per message.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tessaline::osc {

using MidiBytes = std::array<std::uint8_t, 3>;
using Deadline = std::chrono::steady_clock::time_point;
// Where routed messages go (the routing thread); it keeps its own failures.
using Target = std::function<void(const MidiBytes&)>;

class LiveOut {
 public:
  static constexpr std::size_t kCapacity = 4096;

  LiveOut();
  ~LiveOut();  // switches off
  LiveOut(const LiveOut&) = delete;
  LiveOut& operator=(const LiveOut&) = delete;

  // Set: MIDI from OSC goes here; clear: to the player. Any thread.
  bool on() const noexcept { return on_.load(std::memory_order_acquire); }
  // Any thread, no allocation, no waiting beyond the swap lock. False when refused (off, or the
  // routing thread's queue full).
  bool send(Deadline deadline, const MidiBytes& message) noexcept;
  // Switches routing off, then on again with `target` when one is given. The owner's thread;
  // joins the old routing thread (after its closing messages) and starts a new one.
  void route(Target target);

  struct Route;

 private:
  std::atomic<bool> on_{false};
  std::mutex lock_;
  std::shared_ptr<Route> route_;
  std::thread thread_;
};

}  // namespace tessaline::osc
