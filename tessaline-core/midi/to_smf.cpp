/*
 * Serialises a take as the bytes of a one-track file. `to_smf` sorts a copy of the events, has
 * `message_of` turn each into a three-byte channel message or nothing, and appends delta time and
 * message to a track buffer; that buffer is finished first because its length goes in front of it.
 * `prev_tick` and `running` describe what has been written so far, so an event that yields no
 * message must leave both untouched.
 */
#include "tessaline-core/midi/to_smf.hpp"

#include "tessaline-core/util/numeric.hpp"

#include <algorithm>
#include <array>
#include <optional>

namespace tessaline_core::midi {
namespace {

constexpr double kTicksPerSecond = 960.0;  // 480 per quarter note at 500000 µs per quarter note
constexpr std::uint32_t kMaxDelta = 0x0FFFFFFF;  // four bytes of variable-length quantity

struct Message {
  std::uint8_t status;
  std::uint8_t data1;
  std::uint8_t data2;
};

// Limits instead of masking, so 200 becomes 127 and not 72. A data byte above 127 would read as a
// status byte.
std::uint8_t to7(std::uint8_t v) { return std::min<std::uint8_t>(v, 127); }

std::optional<Message> message_of(const EventKind& kind, std::uint8_t channel) {
  const std::uint8_t ch = channel & 0x0F;
  struct {
    std::uint8_t ch;
    std::optional<Message> operator()(const NoteOn& e) const {
      // A note-on with velocity 0 is read back as a release, so the softest strike written is 1.
      const std::uint8_t velocity = e.velocity == 0 ? 1 : to7(e.velocity);
      return Message{static_cast<std::uint8_t>(0x90 | ch), to7(e.key), velocity};
    }
    std::optional<Message> operator()(const NoteOff& e) const {
      return Message{static_cast<std::uint8_t>(0x80 | ch), to7(e.key), 0};
    }
    std::optional<Message> operator()(const Sustain& e) const { return cc(64, e.value); }
    std::optional<Message> operator()(const Sostenuto& e) const { return cc(66, e.value); }
    std::optional<Message> operator()(const Soft& e) const { return cc(67, e.value); }
    std::optional<Message> operator()(const Controller& e) const {
      return cc(static_cast<std::uint8_t>(e.number & 0x7F), e.value);
    }
    std::optional<Message> operator()(const PitchBend& e) const {
      // Shifts the bend to 0 to 16383 and splits it into two 7-bit halves, low one first: 0
      // becomes 8192, written as 0 and 64.
      const int v = std::max(-8192, std::min<int>(e.value, 8191)) + 8192;
      return Message{static_cast<std::uint8_t>(0xE0 | ch), static_cast<std::uint8_t>(v & 0x7F),
                     static_cast<std::uint8_t>(v >> 7)};
    }
    std::optional<Message> operator()(const Level&) const { return std::nullopt; }
    Message cc(std::uint8_t number, std::uint8_t value) const {
      return Message{static_cast<std::uint8_t>(0xB0 | ch), number, to7(value)};
    }
  } visitor{ch};
  return std::visit(visitor, kind);
}

// `v` must not exceed `kMaxDelta`, or the four groups overflow. They are collected lowest first
// and written highest first, each but the last with its top bit set: 200 gives 0x81 0x48. The loop
// runs once even for 0, which needs a byte too.
void put_vlq(std::vector<std::uint8_t>& out, std::uint32_t v) {
  std::array<std::uint8_t, 4> groups{};
  int n = 0;
  do {
    groups[static_cast<std::size_t>(n++)] = v & 0x7F;
    v >>= 7;
  } while (v != 0);
  while (n > 1) out.push_back(groups[static_cast<std::size_t>(--n)] | 0x80);
  out.push_back(groups[0]);
}

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

}  // namespace

std::vector<std::uint8_t> to_smf(std::span<const TakeEvent> take) {
  std::vector<TakeEvent> sorted(take.begin(), take.end());
  std::ranges::stable_sort(sorted, [](const TakeEvent& a, const TakeEvent& b) {
    return util::total_order_less(a.time, b.time);
  });

  std::vector<std::uint8_t> track = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};  // tempo 500000 µs
  std::uint8_t running = 0;  // none after a meta event
  std::uint32_t prev_tick = 0;
  for (const TakeEvent& e : sorted) {
    const auto msg = message_of(e.kind, e.channel);
    if (!msg) continue;
    // A NaN time counts as 0, then as no earlier than the event before.
    const auto own_tick = util::round_cast<std::uint32_t>(util::nan_max(e.time, 0.0) * kTicksPerSecond);
    // A NaN sorted last has tick 0; without this the unsigned subtraction below would wrap into a
    // huge delta.
    const std::uint32_t tick = std::max(prev_tick, own_tick);
    std::uint32_t delta = tick - prev_tick;
    prev_tick = tick;
    // Readers refuse deltas beyond four bytes; an empty text event carries the excess.
    while (delta > kMaxDelta) {
      put_vlq(track, kMaxDelta);
      track.insert(track.end(), {0xFF, 0x01, 0x00});
      running = 0;
      delta -= kMaxDelta;
    }
    put_vlq(track, delta);
    if (msg->status != running) track.push_back(msg->status);
    running = msg->status;
    track.push_back(msg->data1);
    track.push_back(msg->data2);  // every message written has two data bytes
  }
  track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});

  // A header of 6 bytes: format 0, one track, 0x01E0 = 480 ticks per quarter note.
  std::vector<std::uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
  out.reserve(out.size() + 4 + track.size());
  // FIXME: a track beyond 4 GiB (some 600 million events) cannot be described by a chunk length.
  put_be32(out, static_cast<std::uint32_t>(track.size()));
  out.insert(out.end(), track.begin(), track.end());
  return out;
}

}  // namespace tessaline_core::midi
