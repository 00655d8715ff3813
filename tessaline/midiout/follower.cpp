#include "tessaline/midiout/follower.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <thread>

#include "platform/thread_priority.hpp"

namespace tessaline::midiout {

namespace {

constexpr double kJump = 0.08;     // seconds off the follower's clock that count as a jump
constexpr double kSteady = 0.03;   // how far a pending position may wander from the clock
constexpr double kConfirm = 0.06;  // how long it must move in step before locking on
constexpr double kPull = 0.005;    // share of the difference the clock is pulled each step

bool is_pedal(std::uint8_t status, std::uint8_t d1) {
  return (status & 0xF0) == 0xB0 && (d1 == 64 || d1 == 66 || d1 == 67);
}

}  // namespace

Follower::Follower(Song song, std::unique_ptr<player::Port> port, std::shared_ptr<player::TouchMap> touch)
    : song_(std::move(song)), port_(std::move(port)), touch_(std::move(touch)) {
  held_.reserve(1024);
  touched_.reserve(64);
}

void Follower::send(std::uint8_t s, std::uint8_t d1, std::uint8_t d2) {
  const std::uint8_t kind = s & 0xF0;
  if (kind == 0x80) {
    const auto it = std::ranges::find_if(held_, [&](const auto& h) { return (h.first & 0x0F) == (s & 0x0F) && h.second == d1; });
    if (it != held_.end()) held_.erase(it);
  } else if (kind == 0x90) {
    held_.emplace_back(s, d1);
  } else if (is_pedal(s, d1) || kind == 0xE0) {
    const std::pair<std::uint8_t, std::uint8_t> key{s, kind == 0xE0 ? std::uint8_t{0} : d1};
    if (std::ranges::find(touched_, key) == touched_.end()) touched_.push_back(key);
  }
  if (kind == 0x90 && d2 > 0 && touch_ && touch_->on.load(std::memory_order_relaxed)) d2 = touch_->apply(d2);
  put({s, d1, d2}, kind == 0x80 || (kind == 0x90 && d2 == 0));
}

void Follower::put(const std::array<std::uint8_t, 3>& m, bool release) {
  bool taken = port_->send_raw(m);
  // A full queue empties by a JACK cycle's worth every few milliseconds.
  for (int i = 0; !taken && release && i < 1000; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    taken = port_->send_raw(m);
  }
  (taken ? sent_ : lost_).fetch_add(1, std::memory_order_relaxed);
}

void Follower::silence() {
  for (const auto& [s, note] : held_) {
    put({static_cast<std::uint8_t>(0x80 | (s & 0x0F)), note, 0}, true);
  }
  held_.clear();
  for (const auto& [s, d1] : touched_) {
    // A bend goes back to its centre (E0 00 40), a pedal up.
    const std::array<std::uint8_t, 3> m = (s & 0xF0) == 0xE0 ? std::array<std::uint8_t, 3>{s, 0x00, 0x40}
                                                             : std::array<std::uint8_t, 3>{s, d1, 0};
    put(m, true);
  }
  touched_.clear();
  locked_ = false;
}

void Follower::step(bool playing, double b, double e) {
  if (!playing) {
    if (locked_) silence();
    pending_ = false;
    return;
  }
  if (locked_) {
    double f = position_ + (e - clock_);
    if (std::fabs(b - f) <= kJump) {
      f += (b - f) * kPull;
      const auto entries = song_.entries();
      while (next_ < entries.size() && entries[next_].time <= f) {
        const Entry& x = entries[next_++];
        send(x.status, x.data1, x.data2);
      }
      position_ = f;
      clock_ = e;
      return;
    }
    silence();
  }
  if (pending_ && std::fabs(b - (pending_position_ + (e - pending_clock_))) <= kSteady) {
    if (e - pending_clock_ < kConfirm) return;
    pending_ = false;
    const Chase chase = song_.chase_at(b);  // named: a view of a temporary would dangle
    for (const Entry& x : chase.view()) send(x.status, x.data1, x.data2);
    next_ = song_.before(b);
    locked_ = true;
    position_ = b;
    clock_ = e;
    return;
  }
  pending_ = true;
  pending_position_ = b;
  pending_clock_ = e;
}

std::unique_ptr<Sender> Sender::start(Song song, std::unique_ptr<player::Port> port, PositionSource source,
                                      std::shared_ptr<player::TouchMap> touch) {
  std::unique_ptr<Sender> s(new Sender());
  auto follower = std::make_shared<Follower>(std::move(song), std::move(port), std::move(touch));
  s->follower_ = follower;
  s->thread_ = std::thread([stop = s->stop_, follower, source = std::move(source)] {
    try {
      // The highest normal priority, not real-time: it steps every millisecond, and must never
      // take the processor from the sound card's callback or the render thread.
      platform::raise_to_high();
      const auto t0 = std::chrono::steady_clock::now();
      double last = 0.0;
      while (!stop->load(std::memory_order_acquire)) {
        const std::optional<double> p = source();
        if (p) last = *p;
        follower->step(p.has_value(), last,
                       std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      follower->silence();
    } catch (...) {
    }
  });
  return s;
}

void Sender::stop() {
  stop_->store(true, std::memory_order_release);
  if (thread_.joinable()) thread_.join();
}

Sender::~Sender() { stop(); }

}  // namespace tessaline::midiout
