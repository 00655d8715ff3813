#pragma once
// The device side of the player: an open output calls the fill callback on its own thread until
// it is dropped; dropping it stops the device and joins what it started.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "tessaline/player/fill.hpp"

namespace tessaline::player {

class Output {
 public:
  virtual ~Output() = default;
  // Why the device is lost, while it is (the keep thread goes on reopening it); none while it
  // plays. Any thread.
  virtual std::optional<std::string> lost() const { return std::nullopt; }
};

struct OpenOutput {
  std::unique_ptr<Output> output;
  std::string name;  // the output's label for the user
};

// Output kinds of Player::start.
enum class OutputKind : std::uint32_t { Shared = 0, Exclusive = 1, Silent = 2, Host = 3 };

// A thread that consumes 480 frames every 10 ms on an absolute schedule and plays nothing.
std::unique_ptr<Output> start_silent(std::shared_ptr<Fill> fill, double rate, std::shared_ptr<PlayClock> clock);

// The shared device (JACK when a server runs, else PulseAudio, else ALSA's default device), kept
// open by a keep thread that reopens it after errors or silence; its xruns go to `stats`. Blocks
// until the first open answered.
std::expected<OpenOutput, std::string> keep_shared(std::shared_ptr<Fill> fill, double rate,
                                                  std::shared_ptr<Stats> stats);

// The sound card for this program alone: ALSA on a hw: device, in the finest format it takes.
std::expected<OpenOutput, std::string> start_exclusive(std::shared_ptr<Fill> fill, double rate,
                                                       std::shared_ptr<Stats> stats);

// The rate the output of `kind` runs at, without opening a stream: silent 48000, host
// `host_rate`, the shared or exclusive device's own rate.
std::expected<double, std::string> output_rate(std::uint32_t kind, std::uint32_t host_rate);

}  // namespace tessaline::player
