// The frame loop's rules for input.
#include "tessaline/live/gui/input_map.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

#include "tessaline-core/util/numeric.hpp"
#include "tessaline/text/utf8_text.hpp"

namespace tessaline::live::gui {

// Turns window sizes and raw events into the values the frame loop acts on, keeping no state
// between calls. Keys, typed text and pastes go out through callbacks in the order they arrived,
// while wheel turns are summed and returned for rounding into steps. The keys flag, worked out
// beforehand from the open box and the focus, holds back Enter and Space from the key callback.
float target_scale(float pixel_width, float pixel_height, bool short_canvas) {
  const float height = short_canvas ? kHostCanvasHeight : kCanvasHeight;
  // A 1280 x 720 window gives min(0.8, 0.726) on the tall canvas, so the height decides; on the
  // short one the height gives 0.768.
  const float fit = std::min(pixel_width / kCanvasWidth, pixel_height / height);
  // A window reported with no size (or NaN) takes the smallest scale.
  if (!(fit >= 0.4f)) return 0.4f;
  return std::min(fit, 4.0f);
}

// The comparison is with the scale in use, not the last target, so slow drift still adds up: from
// 1.0, a target of 1.001 is ignored and 1.003 is taken.
float next_scale(float current, float target) { return std::abs(current - target) > 0.002f ? target : current; }

// Tab and line breaks fall in the first range, so they count as control characters too.
bool control_character(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

std::optional<Key> key_value(const KeyEvent& event, bool keys_flag) {
  if (!event.down) return std::nullopt;
  switch (event.name) {
    case KeyName::Backspace: return Key::of(KeyKind::Backspace);
    case KeyName::Enter: return keys_flag ? std::nullopt : std::optional(Key::of(KeyKind::Enter));
    case KeyName::Left: return Key::of(KeyKind::Left);
    case KeyName::Right: return Key::of(KeyKind::Right);
    case KeyName::Up: return Key::of(KeyKind::Up);
    case KeyName::Down: return Key::of(KeyKind::Down);
    case KeyName::Home: return Key::of(KeyKind::Home);
    case KeyName::End: return Key::of(KeyKind::End);
    case KeyName::PageUp: return Key::of(KeyKind::PageUp);
    case KeyName::PageDown: return Key::of(KeyKind::PageDown);
    case KeyName::Tab: return Key::of(KeyKind::Tab);
    case KeyName::Delete: return Key::of(KeyKind::Delete);
    case KeyName::Escape: return Key::of(KeyKind::Escape);
    case KeyName::Letter:
      // Ctrl turns letters into no text: Q, R and C are the chords the keys need.
      if ((event.modifiers & kCtrl) && (event.letter == 'Q' || event.letter == 'R' || event.letter == 'C')) {
        // 'Q' becomes 'q'. The Ctrl bit is not in the Key; dispatch_input passes it beside it, and
        // that keeps the chord apart from a plain q.
        return Key::ch(static_cast<char32_t>(event.letter - 'A' + 'a'));
      }
      return std::nullopt;
    case KeyName::Function:
      // These are the function keys main_key acts on; others stop here.
      if (event.function == 1 || event.function == 2 || event.function == 5 || event.function == 6) {
        return Key::fn(event.function);
      }
      return std::nullopt;
    case KeyName::Other:
    case KeyName::Insert:
    case KeyName::Space: break;
  }
  return std::nullopt;
}

// Both axes count, so a sideways turn also steps and opposite turns cancel out. 50 points make
// 1.0.
double wheel_amount(const WheelTurned& wheel) {
  const double sum = static_cast<double>(wheel.x) + static_cast<double>(wheel.y);
  return wheel.unit == WheelUnit::Points ? sum * 0.02 : sum;
}

std::int32_t wheel_steps_of(double sum) {
  if (std::isnan(sum) || sum == 0.0) return 0;
  // Rounding alone would turn 0.3 into 0 and lose a slow turn; here it gives 1, and -0.3 gives -1.
  // From 0.5 on rounding decides: 2.5 gives 3.
  if (std::abs(sum) < 0.5) return sum > 0.0 ? 1 : -1;
  return tessaline_core::util::sat_cast<std::int32_t>(std::round(sum));
}

bool keys_flag_of(const std::optional<Dialog>& dialog, bool widget_focused) {
  // The test for an open box comes first because an empty optional must not be dereferenced.
  return dialog && !std::holds_alternative<VideoBox>(*dialog) && widget_focused;
}

double dispatch_input(std::span<const InputEvent> events, std::uint8_t modifiers, bool keys_flag,
                      const std::function<void(const Key&, std::uint8_t)>& key,
                      const std::function<void(std::string_view)>& paste) {
  double wheel = 0.0;
  for (const InputEvent& event : events) {
    if (const auto* e = std::get_if<KeyEvent>(&event)) {
      // A key carries the modifiers held at its own press; typed text has none of its own and
      // takes the frame's.
      if (const auto k = key_value(*e, keys_flag)) key(*k, e->modifiers);
    } else if (const auto* typed = std::get_if<TextTyped>(&event)) {
      for (const char32_t c : typed->text) {
        // Space is dropped under the flag for the same reason as Enter: the focused widget takes
        // it.
        if (control_character(c) || (c == U' ' && keys_flag)) continue;
        key(Key::ch(c), modifiers);
      }
    } else if (const auto* pasted = std::get_if<Pasted>(&event)) {
      paste(pasted->text);
    } else if (const auto* w = std::get_if<WheelTurned>(&event)) {
      // Summing before rounding makes three turns of 0.2 one step, not three.
      wheel += wheel_amount(*w);
    }
  }
  return wheel;
}

void insert_paste(std::string& into, std::size_t& cursor, std::string_view pasted) {
  const std::vector<char32_t> piece = text::code_points(pasted);
  const auto first = std::find_if_not(piece.begin(), piece.end(), text::white_space);
  // The backward search stops at `first`, so a paste of nothing but white space gives an empty
  // range and inserts nothing.
  const auto last = std::find_if_not(piece.rbegin(), std::make_reverse_iterator(first), text::white_space).base();
  std::vector<char32_t> kept;
  std::copy_if(first, last, std::back_inserter(kept), [](char32_t c) { return !control_character(c); });
  // Decoding lets the cursor count characters, not bytes. With "abcd", cursor 2 and a paste of
  // "x", line break, "y", the text becomes "abxycd" and the cursor 4.
  std::vector<char32_t> whole = text::code_points(into);
  // Clamping must come before the insert, as an iterator past the end would be undefined.
  cursor = std::min(cursor, whole.size());
  whole.insert(whole.begin() + static_cast<std::ptrdiff_t>(cursor), kept.begin(), kept.end());
  cursor += kept.size();
  into.clear();
  for (const char32_t c : whole) text::append_utf8(into, c);
}

}  // namespace tessaline::live::gui
