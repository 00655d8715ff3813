// How close to its schedule the follower's sender hands each message to the port (send_raw),
// beside the reference of a loop that sleeps until each message's due time. A song of 2,000
// messages over 20 s (BENCH_SECONDS) is sent from the `send` command's position source; the port
// notes when each message arrives. What it should read: p99 <= 1.2 ms in the real-time class,
// <= 2 ms without (a JACK sink adds one period: 2.7 ms at 128 frames and 48 kHz).
// It runs twice: in the real-time class where the system allows it, then in the normal class.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/thread_priority.hpp"
#include "tessaline/midiout/follower.hpp"

namespace {

namespace mo = tessaline::midiout;
namespace midi = tessaline_core::midi;
using Clock = std::chrono::steady_clock;

// Each note-on carries its index in the song: key = low 7 bits, velocity - 1 = the rest.
struct Arrivals {
  std::vector<std::pair<std::size_t, Clock::time_point>> at;
};

class TimingPort final : public tessaline::player::Port {
 public:
  explicit TimingPort(Arrivals* a) : a_(a) { a_->at.reserve(1 << 16); }
  bool send_raw(std::span<const std::uint8_t> b) override {
    if ((b[0] & 0xF0) == 0x90) a_->at.emplace_back(b[1] + (std::size_t{b[2]} - 1) * 128, Clock::now());
    return true;
  }

 private:
  Arrivals* a_;
};

void report(const char* what, std::vector<double> late_ms) {
  std::sort(late_ms.begin(), late_ms.end());
  const auto q = [&](double p) { return late_ms[static_cast<std::size_t>(p * static_cast<double>(late_ms.size() - 1))]; };
  std::printf("  %-44s n=%zu  p50 %.3f ms  p99 %.3f ms  max %.3f ms\n", what, late_ms.size(), q(0.5), q(0.99),
              late_ms.back());
}

}  // namespace

namespace {

void measure(double seconds) {
  std::vector<midi::Event> ev;
  for (std::size_t i = 0; 0.5 + static_cast<double>(i) * 0.01 < seconds && i < 127 * 128; ++i) {
    const auto key = static_cast<std::uint8_t>(i & 0x7F), velocity = static_cast<std::uint8_t>(1 + (i >> 7));
    ev.push_back({midi::NoteOn{key, velocity}, 0.5 + static_cast<double>(i) * 0.01, 0});
  }
  const mo::Song song(ev);
  std::vector<double> due;
  for (const auto& e : song.entries()) due.push_back(e.time);

  Arrivals arrivals;
  const auto start = Clock::now();
  {
    auto sender = mo::Sender::start(mo::Song(ev), std::make_unique<TimingPort>(&arrivals), [start] {
      return std::optional<double>(std::chrono::duration<double>(Clock::now() - start).count() - 0.2);
    });
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds + 0.5));
  }
  // Each message is due once the position (elapsed - 0.2 s) reaches its time.
  std::vector<double> late;
  for (const auto& [i, at] : arrivals.at) {
    const auto when = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(due[i] + 0.2));
    late.push_back(std::chrono::duration<double, std::milli>(at - when).count());
  }
  std::thread([&] {
    const char* off = std::getenv("TESSALINE_NO_REALTIME");
    const bool rt = !platform::raise_to_realtime().has_value() && !(off && std::string_view(off) == "1");
    std::printf("follower send_raw against the schedule (%s):\n", rt ? "real-time class" : "normal class");
    if (late.empty()) return;
    std::printf("  %zu of %zu messages sent (a stall of more than 80 ms re-locks and skips what fell inside)\n",
                late.size(), due.size());
    report("sender (1 ms steps)", late);
    // Reference: a thread raised the same way that sleeps until each due time.
    std::vector<double> ref;
    const auto r0 = Clock::now();
    for (double t : due) {
      const auto when = r0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(t));
      std::this_thread::sleep_until(when);
      ref.push_back(std::chrono::duration<double, std::milli>(Clock::now() - when).count());
    }
    report("reference: sleep_until each due time", ref);
  }).join();
}

}  // namespace

int main() {
  const double seconds = std::getenv("BENCH_SECONDS") ? std::atof(std::getenv("BENCH_SECONDS")) : 20.0;
  measure(seconds);
  ::setenv("TESSALINE_NO_REALTIME", "1", 1);
  measure(seconds);
  std::printf("  targets: p99 <= 1.2 ms (real-time class), <= 2 ms (normal); a JACK sink adds one period\n");
  return 0;
}
