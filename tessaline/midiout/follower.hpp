#pragma once
// Following a song's position to a MIDI output port. Given again and again a song position and
// a clock, the follower locks on once the position has moved in step with the clock for 60 ms,
// restores the pedals and bends standing there, sends each later message when its time comes,
// and after a jump of more than 80 ms, or when playing stops, silences the port: note-offs for
// the notes it started, the pedals it touched back to 0 and the bends it touched to the centre.
// Volume, expression, pan and the other controllers are never reset.
//
// A message the port refuses (its queue full) is counted as lost; a note-off or a silencing
// message is offered again for up to a second first, since an instrument that misses one holds
// its note for good.
//
// The `Sender` runs a follower on a thread of its own, stepping every millisecond; dropping it
// silences the port and joins the thread.
#include <atomic>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "tessaline/midiout/song.hpp"
#include "tessaline/player/port.hpp"
#include "tessaline/player/shared.hpp"

namespace tessaline::midiout {

class Follower {
 public:
  // `touch`, when given and switched on, shapes note-on velocities. Allocates its lists.
  Follower(Song song, std::unique_ptr<player::Port> port, std::shared_ptr<player::TouchMap> touch = nullptr);

  // The follower's thread. No allocation unless far more notes are held than usual.
  void send(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
  void step(bool playing, double position, double clock);
  void silence();

  bool locked() const noexcept { return locked_; }
  // Messages the port took and refused. Any thread.
  std::uint64_t sent() const noexcept { return sent_.load(std::memory_order_relaxed); }
  std::uint64_t lost() const noexcept { return lost_.load(std::memory_order_relaxed); }

 private:
  // Offers a message to the port; a release is offered again while the port is full.
  void put(const std::array<std::uint8_t, 3>& m, bool release);

  bool pending_ = false;
  double pending_position_ = 0.0;
  double pending_clock_ = 0.0;
  bool locked_ = false;
  double position_ = 0.0;
  double clock_ = 0.0;
  std::size_t next_ = 0;
  Song song_;
  std::vector<std::pair<std::uint8_t, std::uint8_t>> held_;     // (status, note) in the order sent
  std::vector<std::pair<std::uint8_t, std::uint8_t>> touched_;  // pedals (status, controller), bends (status, 0)
  std::unique_ptr<player::Port> port_;
  std::shared_ptr<player::TouchMap> touch_;
  std::atomic<std::uint64_t> sent_{0};
  std::atomic<std::uint64_t> lost_{0};
};

// Called on the sender's thread each cycle: the song position in seconds, or none when not
// playing.
using PositionSource = std::function<std::optional<double>()>;

class Sender {
 public:
  // Starts the thread, at the highest normal priority (below every real-time thread of ours).
  static std::unique_ptr<Sender> start(Song song, std::unique_ptr<player::Port> port, PositionSource source,
                                       std::shared_ptr<player::TouchMap> touch = nullptr);
  ~Sender();  // sets the stop flag and waits for the final silence
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;

  // What the port took and refused so far (after the drop's silence, once the thread ended).
  std::uint64_t sent() const noexcept { return follower_->sent(); }
  std::uint64_t lost() const noexcept { return follower_->lost(); }
  // Sets the stop flag and waits for the final silence. The owner's thread.
  void stop();

 private:
  Sender() = default;
  std::shared_ptr<Follower> follower_;
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::thread thread_;
};

}  // namespace tessaline::midiout
