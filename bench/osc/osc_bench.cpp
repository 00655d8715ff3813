// OSC into a running player (silent output, an engine that logs each event's frame):
// - time-tagged notes against their stamps: they should land exactly `lead` frames after
//   the stamp, within 1 frame through the renderer and within 0.25 ms end to end (the reference:
//   the frame computed from the play clock read by the sender just before sending);
// - a flood of 10,000 messages a second for BENCH_SECONDS (3): allocations and frees on the sound
//   thread (target 0), and what was lost besides the counted drops (target 0);
// - the real piano's pace after a 5-s flood of 50,000 note-ons a second: seconds of sound the
//   output played from 1 s to 3 s after the flood's end, per second (target 1), beside the same
//   span of a player that had no flood.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include "tessaline-core/params/params.hpp"
#include "tessaline-core/stream/synth/synth_engine.hpp"
#include "tessaline/osc/server.hpp"
#include "tessaline/player/player.hpp"
#include "tests/support/alloc_counter.hpp"
#include "tests/support/osc_wire.hpp"
#include "tests/support/recording_engine.hpp"

namespace {

namespace osc = tessaline::osc;
namespace pl = tessaline::player;
namespace midi = tessaline_core::midi;
using Bytes = std::vector<std::uint8_t>;

using sorvane_test::bundle_of;
using sorvane_test::tag_in;
Bytes note(int key, int velocity) {
  return osc::encode("/tl/note_on", std::vector<osc::Arg>{std::int32_t{key}, std::int32_t{velocity}});
}

void percentiles(const char* what, std::vector<double> v, const char* unit) {
  if (v.empty()) return;
  std::sort(v.begin(), v.end());
  const auto q = [&](double p) { return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))]; };
  std::printf("  %-40s n=%zu  p50 %.3f  p99 %.3f  max %.3f %s\n", what, v.size(), q(0.5), q(0.99), v.back(), unit);
}

// Seconds of sound per second that a player of the final piano plays from 1 s to 3 s after a
// flood of `per_second` note-ons (none: no flood) for 5 s, in bundles of a hundred; none on a
// failure.
std::optional<double> pace_after_flood(double per_second) {
  auto params = tessaline_core::params::preset("default");
  if (!params) return std::nullopt;
  auto engine = std::make_unique<tessaline_core::stream::synth::SynthEngine>(*params, 48000.0,
                                                                             tessaline_core::render::QualityLevel::Final, 1);
  auto player = pl::Player::start(std::move(engine), 0.02, 2, 0);
  if (!player) return std::nullopt;
  auto server = osc::listen(**player, 0, "Sorvane");
  auto client = platform::net::UdpSocket::bind_loopback(0);
  if (!server || !client) return std::nullopt;
  const platform::net::Address to{platform::net::kLoopback, (*server)->port()};
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  std::uint64_t sent = 0;
  for (std::uint64_t k = 0;;) {
    const double t = std::chrono::duration<double>(Clock::now() - start).count();
    if (t >= 5.0) break;
    while (static_cast<double>(sent) < t * per_second) {
      std::vector<Bytes> notes;
      for (int i = 0; i < 100; ++i, ++k) notes.push_back(note(static_cast<int>(21 + k % 88), 100));
      (void)client->send_to(bundle_of(1, notes), to);
      sent += notes.size();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const auto& clock = (*player)->clock();
  std::this_thread::sleep_until(Clock::now() + std::chrono::seconds(1));
  const std::uint64_t a = clock->played.load();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  return static_cast<double>(clock->played.load() - a) / 48000.0 / 2.0;
}

const bool g_marked = [] {
  tessaline_core::stream::on_sound_thread_start(&sorvane_test::mark_realtime_thread);
  return true;
}();

}  // namespace

int main() {
  (void)g_marked;
  const double seconds = std::getenv("BENCH_SECONDS") ? std::atof(std::getenv("BENCH_SECONDS")) : 3.0;
  auto log = std::make_shared<sorvane_test::RecordingLog>();
  auto started = pl::Player::start(std::make_unique<sorvane_test::RecordingEngine>(log, true), 0.02, 2, 0);
  if (!started) return 1;
  auto& player = **started;
  auto in = osc::listen(player, 0, "Sorvane");
  if (!in) return 1;
  auto client = platform::net::UdpSocket::bind_loopback(0);
  const platform::net::Address to{platform::net::kLoopback, (*in)->port()};
  const double rate = player.rate();

  // Stamped notes: each a bundle 0.1 s ahead with a second one 0.25 s after it, in one datagram.
  constexpr int kNotes = 100;
  std::vector<double> expected(kNotes);
  for (int i = 0; i < kNotes; ++i) {
    const std::uint64_t t = tag_in(0.1);
    expected[i] = static_cast<double>(player.clock()->position() + player.lead()) + 0.1 * rate;
    (void)client->send_to(bundle_of(t, {note(30 + i % 60, 1 + i), bundle_of(t + (std::uint64_t{1} << 30), {note(30 + i % 60, 127)})}), to);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::vector<double> end_to_end, relative;
  std::vector<std::uint64_t> first(kNotes, 0);
  const std::size_t n = log->published.load(std::memory_order_acquire);
  for (std::size_t k = 0; k < n; ++k) {
    const auto& e = log->events[k];
    const auto* on = std::get_if<midi::NoteOn>(&e.kind);
    if (!on) continue;
    if (on->velocity < 127) {
      const int i = on->velocity - 1;
      first[i] = e.frame;
      end_to_end.push_back(std::fabs(static_cast<double>(e.frame) - expected[i]) / rate * 1000.0);
    } else {
      for (int i = kNotes - 1; i >= 0; --i) {
        if (first[i] != 0 && (30 + i % 60) == on->key) {
          relative.push_back(std::fabs(static_cast<double>(e.frame - first[i]) - 0.25 * rate));
          break;
        }
      }
    }
  }
  std::printf("time-tagged OSC notes (lead %llu frames at %.0f Hz):\n", static_cast<unsigned long long>(player.lead()), rate);
  percentiles("stamp + lead, end to end", end_to_end, "ms (target <= 0.25)");
  percentiles("two stamps 0.25 s apart, through the renderer", relative, "frames (target <= 1)");

  // The flood.
  const std::uint64_t before = (*in)->handled() + (*in)->ignored();
  sorvane_test::RealtimeWatch watch;
  std::size_t sent = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (int d = 0; d < static_cast<int>(seconds * 100); ++d) {
    std::vector<Bytes> part;
    for (int i = 0; i < 50; ++i) {
      part.push_back(note(40 + i, 90));
      part.push_back(osc::encode("/tl/note_off", std::vector<osc::Arg>{std::int32_t{40 + i}}));
    }
    (void)client->send_to(bundle_of(1, part), to);
    sent += part.size();
    std::this_thread::sleep_until(t0 + std::chrono::milliseconds(10 * (d + 1)));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::uint64_t seen = (*in)->handled() + (*in)->ignored() - before;
  std::printf("a flood of 10,000 messages a second for %.0f s:\n", seconds);
  std::printf("  sent %zu, read %llu (ignored %llu, dropped at the player %llu), lost %lld (target 0)\n", sent,
              static_cast<unsigned long long>(seen), static_cast<unsigned long long>((*in)->ignored()),
              static_cast<unsigned long long>(player.stats()->dropped.load()),
              static_cast<long long>(sent) - static_cast<long long>(seen));
  std::printf("  on the sound thread: %zu allocations, %zu frees (target 0)\n", watch.allocations(), watch.frees());

  const auto quiet = pace_after_flood(0.0), flooded = pace_after_flood(50000.0);
  if (!quiet || !flooded) return std::fprintf(stderr, "no player of the piano\n"), 1;
  std::printf("the final piano from 1 s to 3 s after 5 s of 50,000 note-ons a second:\n");
  std::printf("  %.3f s of sound a second (no flood before: %.3f; target 1)\n", *flooded, *quiet);
  return 0;
}
