// The on-screen keyboard: lights the keys the sound thread plays and the one the mouse holds,
// and plays a key where the mouse presses it, harder towards the key's front.
#include <algorithm>
#include <bitset>

#include "tessaline/live/gui/keyboard_layout.hpp"
#include "tessaline/live/gui/body_input.hpp"
#include "tessaline/live/gui/gui.hpp"
#include "tessaline/player/keys.hpp"
#include "tessaline/player/player.hpp"

namespace tessaline::live::gui {

namespace {

constexpr Colour kWhiteKey{232, 232, 232};
constexpr Colour kBlackKey{20, 20, 20};
constexpr Colour kSounding{195, 50, 0};
constexpr Colour kOctave{110, 110, 110};

// The keys sounding now: the player's, less those the screen let go that the sound thread has
// not taken yet, plus the screen's own. Drops the releases the sound thread has reached.
std::bitset<128> sounding(App& app) {
  std::bitset<128> lit;
  if (app.player()) {
    const std::uint64_t now = app.player()->clock()->position();
    app.takes().forget_releases_heard(now);
    if (!no_keys_switch().load(std::memory_order_relaxed)) {
      lit = app.player()->keys()->at(now).held;
      for (const auto& r : app.takes().released_screen_keys()) lit.reset(r.first & 0x7F);
    }
  }
  if (const auto held = app.takes().screen_key()) lit.set(*held & 0x7F);
  return lit;
}

void play(Gui& gui, const KeyboardLayout& k, const Sense& s, const Rect& area) {
  App& app = *gui.app;
  const ImVec2 at = pointer();
  const bool inside = pointer_known() && at.x >= area.left && at.x <= area.right && at.y >= area.top &&
                      at.y <= area.bottom;
  if (s.held && inside) {
    const auto hit = strike_at(k, at.x, at.y);
    if (hit && app.takes().screen_key() != hit->key) {
      app.hold_key_at(true, hit->key, hit->velocity);
      gui.keyboard_held = true;
    }
  } else if (!s.held && gui.keyboard_held) {
    app.hold_key_at(false, 0, 80);
    gui.keyboard_held = false;
  }
}

void draw(ImDrawList* dl, const KeyboardLayout& k, const std::bitset<128>& lit) {
  for (int n = kLowestKey; n <= kHighestKey; ++n) {
    const auto note = static_cast<std::uint8_t>(n);
    if (black_key(note)) continue;
    const Rect r = k.key_rect(note);
    dl->AddRectFilled({r.left, r.top}, {r.right, r.bottom}, (lit[note] ? kSounding : kWhiteKey).im(), 2.0f,
                      ImDrawFlags_RoundCornersBottom);
    if (note % 12 == 0) {
      const char digit[2] = {static_cast<char>('0' + note / 12 - 1), 0};
      text_at(dl, r.centre_x(), r.bottom - 8, Anchor::Centre, digit, proportional(10.0f), kOctave);
    }
  }
  for (int n = kLowestKey; n <= kHighestKey; ++n) {
    const auto note = static_cast<std::uint8_t>(n);
    if (!black_key(note)) continue;
    const Rect r = k.key_rect(note);
    dl->AddRectFilled({r.left, r.top}, {r.right, r.bottom}, (lit[note] ? kSounding : kBlackKey).im(), 2.0f,
                      ImDrawFlags_RoundCornersBottom);
  }
}

}  // namespace

void Gui::keyboard(const Rect& area) {
  const KeyboardLayout k = KeyboardLayout::in(area);
  const Sense s = sense(id_of("keyboard"), area);
  play(*this, k, s, area);
  draw(ImGui::GetWindowDrawList(), k, sounding(*app));
}

}  // namespace tessaline::live::gui
