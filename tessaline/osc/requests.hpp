#pragma once
// What the OSC server hands to the application: one record per request, each with the return
// address (the request's source), in bounded queues the application drains. A request that does
// not fit is answered "busy" by the server and counted as ignored.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/udp.hpp"
#include "tessaline-core/util/bounded_queue.hpp"
#include "tessaline/osc/message.hpp"

namespace tessaline::osc {

using ReturnAddress = std::optional<platform::net::Address>;

struct VideoAsk {
  std::vector<Arg> args;  // empty for a cancel
  ReturnAddress to;
  bool cancel = false;
};

struct RenderAsk {
  std::optional<double> rate;
  std::string midi;
  std::string output;
  std::optional<float> level_db;
  ReturnAddress to;
  std::int32_t id = 0;

  // Sends "/tl/rendered" (id, status, output path, message) to the return address from a socket
  // of its own. Any thread; every failure is silent.
  void answer(std::string_view status, std::string_view message) const;
};

// A choice when `preset` is present, else a list request. Channel 0 is the whole program.
struct PresetAsk {
  std::optional<std::string> preset;
  std::uint8_t channel = 0;
  bool force = false;
  ReturnAddress to;
};

struct ChannelsAsk {
  std::vector<std::int64_t> channels;
  ReturnAddress to;
};

struct SpaceAsk {
  std::string room;
  ReturnAddress to;
};

inline constexpr std::size_t kRequestCapacity = 64;

// The largest UDP payload over IPv4: a longer answer would not be sent at all.
inline constexpr std::size_t kDatagramLimit = 65507;
// The longest text a request may give that its answer repeats (a path, a preset, a room): far
// above any real one, and twice over still within one datagram.
inline constexpr std::size_t kLongestRepeated = 16384;

template <class T>
using Requests = tessaline_core::util::BoundedQueue<T>;

// The reply rule: one datagram from a new socket on 127.0.0.1 port 0; nothing without an address.
// An answer too large for one datagram has its longest texts cut (ending in "…") until it fits.
void reply(const ReturnAddress& to, std::string_view address, std::span<const Arg> args);

// The message as `reply` sends it: whole when it fits one datagram, else cut as above.
std::vector<std::uint8_t> fitted(std::string_view address, std::span<const Arg> args);

}  // namespace tessaline::osc
