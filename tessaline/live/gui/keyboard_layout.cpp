/*
 * Maps between MIDI notes and places on the screen, both ways, from one compile-time table of
 * white notes. white_index searches that table to place a key and strike_at indexes it to name
 * one, so the two agree. KeyboardLayout::in sets the origin and key width that key_rect and
 * strike_at then work from.
 */
#include "tessaline/live/gui/keyboard_layout.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace tessaline::live::gui {

namespace {

// The white keys' notes, A0 first.
constexpr std::array<std::uint8_t, kWhiteKeys> white_notes() {
  std::array<std::uint8_t, kWhiteKeys> notes{};
  int i = 0;
  for (int n = kLowestKey; n <= kHighestKey; ++n) {
    const int pc = n % 12;
    if (pc != 1 && pc != 3 && pc != 6 && pc != 8 && pc != 10) notes[i++] = static_cast<std::uint8_t>(n);
  }
  return notes;
}
constexpr auto kWhiteNotes = white_notes();

std::uint8_t velocity_of(float share) {
  return static_cast<std::uint8_t>(std::lround(4.0 + 116.0 * std::clamp(share, 0.0f, 1.0f)));
}

}  // namespace

bool black_key(std::uint8_t note) {
  const int pc = note % 12;
  return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

// lower_bound relies on the table being ascending. Note 61 steps down to 60 and both give 23;
// notes below the keyboard give 0 and those above it 51.
int white_index(std::uint8_t note) {
  if (black_key(note)) --note;
  const auto at = std::lower_bound(kWhiteNotes.begin(), kWhiteNotes.end(), note);
  return static_cast<int>(std::min<std::ptrdiff_t>(at - kWhiteNotes.begin(), kWhiteKeys - 1));
}

KeyboardLayout KeyboardLayout::in(const Rect& area) {
  KeyboardLayout k;
  // An area 1560 wide would give keys of 30, so they stay at 28 and the spare 104 is split into 52
  // on each side.
  k.key = std::min(area.width() / kWhiteKeys, 28.0f);
  k.x0 = area.left + (area.width() - kWhiteKeys * k.key) * 0.5f;
  k.top = area.top;
  k.height = area.height();
  return k;
}

bool KeyboardLayout::usable() const { return key > 0 && height > 0 && std::isfinite(key) && std::isfinite(height); }

Rect KeyboardLayout::key_rect(std::uint8_t note) const {
  const float i = static_cast<float>(white_index(note));
  if (!black_key(note)) return {x0 + i * key, top, x0 + (i + 1) * key - 1, top + height};
  // The black key straddles the line between two white keys, 0.3 of a key to either side.
  const float left = x0 + (i + 1) * key - 0.3f * key;
  return {left, top, left + 0.6f * key, top + kBlackDepth * height};
}

std::optional<Strike> strike_at(const KeyboardLayout& k, float x, float y) {
  if (!k.usable() || !std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  const float depth = kBlackDepth * k.height;
  // Black keys lie over the white ones, so they are tried first; a point between them falls
  // through to the white lookup. At 31 % of the height a black key gives velocity 62, the white
  // one beside it 40.
  if (y <= k.top + depth) {
    for (int n = kLowestKey; n <= kHighestKey; ++n) {
      const auto note = static_cast<std::uint8_t>(n);
      if (!black_key(note)) continue;
      const Rect r = k.key_rect(note);
      if (x >= r.left && x <= r.right) return Strike{note, velocity_of((y - k.top) / depth)};
    }
  }
  const float at = std::floor((x - k.x0) / k.key);
  if (at < 0 || at > kWhiteKeys) return std::nullopt;  // beside the keys in a wide rectangle
  const int i = std::min(static_cast<int>(at), kWhiteKeys - 1);
  return Strike{kWhiteNotes[static_cast<std::size_t>(i)], velocity_of((y - k.top) / k.height)};
}

}  // namespace tessaline::live::gui
