#pragma once
// The room: stereo convolution of an engine's output with the room responses of its reverb
// settings, added to the dry signal in place. It notices when its input has stopped and its tail
// has rung out, then clears its convolvers, so that a silent room costs no transforms and reports
// itself idle. Built with its engine (allocates, seconds for long rooms); run and busy belong to
// the thread that owns the room and allocate nothing.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "tessaline-core/dsp/reverb_ir.hpp"
#include "tessaline-core/dsp/reverb_spec.hpp"
#include "tessaline-core/params/params.hpp"
#include "tessaline-core/stream/conv/convolver.hpp"

namespace tessaline_core::stream::room {

inline constexpr std::size_t kRoomBlock = 1024;

// Equal for two rooms exactly when they are built from the same reverb settings, rate and seed:
// the settings' debug text, " at ", the rate, " seed ", the seed; "off" without reverb.
std::string key(const params::Params& params, double sample_rate, std::uint64_t seed);

class Room {
 public:
  // Nothing when the parameters give no reverb.
  static std::optional<Room> create(const params::Params& params, double sample_rate, std::uint64_t seed);
  // The room of a ReverbSpec (its responses from the shared response cache).
  Room(const dsp::ReverbSpec& spec, double sample_rate, std::uint64_t seed);
  // A room of given responses (two: left, right; four: left to left, left to right, right to
  // left, right to right) and wet level.
  Room(const dsp::Irs& responses, double amount, double sample_rate);

  // Adds the reverberation of left and right to them in place: over 1024 samples for a block
  // (both hold at least 1024), over min(left length, 1024) for a piece (right holds as many).
  // Shorter buffers than that are taken as a piece of what they hold. Sound thread, no allocation.
  void run(std::span<float> left, std::span<float> right, bool piece) noexcept;

  // Some convolver still holds signal. False from construction until sound comes, and again once
  // the room has settled.
  bool busy() const noexcept;

  // Samples of silent input after which the output is judged; quiet output must last
  // quiet_length (0.2 s) before the room settles.
  std::uint64_t guard_length() const noexcept { return guard_length_; }
  std::uint64_t quiet_length() const noexcept { return quiet_length_; }
  bool settled() const noexcept { return settled_; }

 private:
  struct Pair {
    conv::Convolver left, right;
  };
  struct Four {
    std::array<conv::Convolver, 4> c;  // left to left, left to right, right to left, right to right
  };

  Room(std::variant<Pair, Four> stage, std::uint64_t guard, double amount, double sample_rate);
  static Room build(const dsp::Irs& responses, double amount, double sample_rate);

  std::vector<float> wet_left_ = std::vector<float>(kRoomBlock, 0.0f);
  std::vector<float> wet_right_ = std::vector<float>(kRoomBlock, 0.0f);
  std::variant<Pair, Four> stage_;
  std::uint64_t silent_for_ = 0;
  std::uint64_t quiet_for_ = 0;
  std::uint64_t quiet_length_ = 0;
  std::uint64_t guard_length_ = 0;
  float dry_gain_ = 1.0f;
  float wet_gain_ = 0.0f;
  bool settled_ = false;
};

}  // namespace tessaline_core::stream::room
