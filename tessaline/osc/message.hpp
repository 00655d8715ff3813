#pragma once
// OSC 1.0 messages as this program holds them, the reader of one received datagram (messages
// and bundles) and the writer of one plain message. Numbers on the wire are big-endian; strings
// and blobs are padded to multiples of 4 bytes.
//
// Any thread. `element` allocates only for the messages it appends; `encode` allocates its bytes.
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace tessaline::osc {

// An argument whose value this program does not use (blob, time tag, true, ...): it keeps the
// argument indexes those of the sender and is never written.
struct Other {
  bool operator==(const Other&) const = default;
};
using Arg = std::variant<std::int32_t, float, std::string, Other>;

// When a message is to be delivered: at once (with the player's position when the datagram
// arrived) or at the 64-bit OSC time tag of its bundle.
struct Now {
  std::uint64_t position = 0;
  bool operator==(const Now&) const = default;
};
struct At {
  std::uint64_t tag = 0;
  bool operator==(const At&) const = default;
};
using When = std::variant<Now, At>;

struct Message {
  When when;
  std::string address;  // begins with "/"
  std::vector<Arg> args;
  bool operator==(const Message&) const = default;
};

// Bundles nested deeper than this below the top one are skipped whole.
inline constexpr unsigned kDeepestBundle = 7;

// Appends every message of `bytes` to `out` in wire order; malformed parts are skipped (a bad
// message is dropped whole, a bundle element running past the end ends its bundle).
void element(std::span<const std::uint8_t> bytes, const When& when, std::vector<Message>& out, unsigned depth = 0);

// One datagram holding one message; `Other` arguments are left out. Never fails.
std::vector<std::uint8_t> encode(std::string_view address, std::span<const Arg> args);

}  // namespace tessaline::osc
