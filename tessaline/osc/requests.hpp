#pragma once
// What the OSC server hands to the application: one record per request, each with the return
// address (the request's source), in bounded queues the application drains. A request that does
// not fit is dropped and counted as ignored.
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

template <class T>
using Requests = tessaline_core::util::BoundedQueue<T>;

// The reply rule: one datagram from a new socket on 127.0.0.1 port 0; nothing without an address.
void reply(const ReturnAddress& to, std::string_view address, std::span<const Arg> args);

}  // namespace tessaline::osc
