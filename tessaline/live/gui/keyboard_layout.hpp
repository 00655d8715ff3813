#pragma once
// Where the on-screen keyboard's 88 keys lie (A0 to C8: 52 white, 36 black) and which key and
// velocity a pointer position strikes. Plain geometry, any thread.
#include <cstdint>
#include <optional>

#include "tessaline/live/gui/rect.hpp"

namespace tessaline::live::gui {

inline constexpr std::uint8_t kLowestKey = 21;    // A0
inline constexpr std::uint8_t kHighestKey = 108;  // C8
inline constexpr int kWhiteKeys = 52;
// Black keys reach this share of the keyboard's height down from its top.
inline constexpr float kBlackDepth = 0.62f;

// C sharp, D sharp, F sharp, G sharp and A sharp.
bool black_key(std::uint8_t note);
// The white key's index, 0 (A0) to 51 (C8); for a black key, the white key a semitone below.
int white_index(std::uint8_t note);

struct KeyboardLayout {
  float x0 = 0.0f;   // the first white key's left edge
  float top = 0.0f;
  float key = 0.0f;  // a white key's width: the rectangle's 52nd part, at most 28
  float height = 0.0f;

  // The keyboard laid into `area`: full height, centred across it.
  static KeyboardLayout in(const Rect& area);
  // Spans something in both directions: only then does it take input.
  bool usable() const;
  Rect key_rect(std::uint8_t note) const;
};

struct Strike {
  std::uint8_t key = 0;
  std::uint8_t velocity = 0;
};

// The key under (x, y) and how hard it is struck: 4 at its far end to 120 at its front, a black
// key over its own shorter length. A black key wins in the upper part where it stands; outside
// the keys, or on a keyboard of no size, nothing.
std::optional<Strike> strike_at(const KeyboardLayout& k, float x, float y);

}  // namespace tessaline::live::gui
