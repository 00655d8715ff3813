// The frame loop's rules for input.
#include "tessaline/live/gui/input_map.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tessaline-core/util/numeric.hpp"
#include "tessaline/text/utf8_text.hpp"

namespace tessaline::live::gui {

float target_scale(float pixel_width, float pixel_height, bool hosted) {
  const float height = hosted ? kHostCanvasHeight : kCanvasHeight;
  const float fit = std::min(pixel_width / kCanvasWidth, pixel_height / height);
  // A window reported with no size (or NaN) takes the smallest scale.
  if (!(fit >= 0.4f)) return 0.4f;
  return std::min(fit, 4.0f);
}

float next_scale(float current, float target) { return std::abs(current - target) > 0.002f ? target : current; }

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
        return Key::ch(static_cast<char32_t>(event.letter - 'A' + 'a'));
      }
      return std::nullopt;
    case KeyName::Function:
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

double wheel_amount(const WheelTurned& wheel) {
  const double sum = static_cast<double>(wheel.x) + static_cast<double>(wheel.y);
  return wheel.unit == WheelUnit::Points ? sum * 0.02 : sum;
}

std::int32_t wheel_steps_of(double sum) {
  if (std::isnan(sum) || sum == 0.0) return 0;
  if (std::abs(sum) < 0.5) return sum > 0.0 ? 1 : -1;
  return tessaline_core::util::sat_cast<std::int32_t>(std::round(sum));
}

bool keys_flag_of(const std::optional<Dialog>& dialog, bool widget_focused) {
  return dialog && !std::holds_alternative<VideoBox>(*dialog) && widget_focused;
}

double dispatch_input(std::span<const InputEvent> events, std::uint8_t modifiers, bool keys_flag,
                      const std::function<void(const Key&, std::uint8_t)>& key,
                      const std::function<void(std::string_view)>& paste) {
  double wheel = 0.0;
  for (const InputEvent& event : events) {
    if (const auto* e = std::get_if<KeyEvent>(&event)) {
      if (const auto k = key_value(*e, keys_flag)) key(*k, e->modifiers);
    } else if (const auto* typed = std::get_if<TextTyped>(&event)) {
      for (const char32_t c : typed->text) {
        if (control_character(c) || (c == U' ' && keys_flag)) continue;
        key(Key::ch(c), modifiers);
      }
    } else if (const auto* pasted = std::get_if<Pasted>(&event)) {
      paste(pasted->text);
    } else if (const auto* w = std::get_if<WheelTurned>(&event)) {
      wheel += wheel_amount(*w);
    }
  }
  return wheel;
}

namespace {

// The code points of UTF-8 text, each invalid byte as U+FFFD.
std::u32string decode(std::string_view s) {
  std::u32string out;
  while (!s.empty()) {
    const std::size_t n = text::utf8_length(s);
    if (n == 0) {
      out.push_back(U'\uFFFD');
      s.remove_prefix(1);
      continue;
    }
    const auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[i])); };
    char32_t c = n == 1 ? b(0) : n == 2 ? (b(0) & 0x1F) : n == 3 ? (b(0) & 0x0F) : (b(0) & 0x07);
    for (std::size_t i = 1; i < n; ++i) c = (c << 6) | (b(i) & 0x3F);
    out.push_back(c);
    s.remove_prefix(n);
  }
  return out;
}

void encode(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool white_space(char32_t c) {
  return c == U' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

void insert_paste(std::string& text, std::size_t& cursor, std::string_view pasted) {
  std::u32string piece = decode(pasted);
  const auto first = std::find_if_not(piece.begin(), piece.end(), white_space);
  const auto last = std::find_if_not(piece.rbegin(), std::make_reverse_iterator(first), white_space).base();
  std::u32string kept;
  std::copy_if(first, last, std::back_inserter(kept), [](char32_t c) { return !control_character(c); });
  std::u32string whole = decode(text);
  cursor = std::min(cursor, whole.size());
  whole.insert(cursor, kept);
  cursor += kept.size();
  text.clear();
  for (const char32_t c : whole) encode(text, c);
}

}  // namespace tessaline::live::gui
