// The bottom of the main screen: the info line, the take row with the status message, the three
// pedal bars beside the keyboard, and the keyboard's hand-off.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "tessaline/live/gui/body_input.hpp"
#include "tessaline/live/gui/pedals.hpp"
#include "tessaline/live/gui/screen_colours.hpp"
#include "tessaline/live/gui/screen_parts.hpp"
#include "tessaline/live/gui/slider_hints.hpp"
#include "tessaline/live/gui/widgets.hpp"
#include "tessaline/video_ask/choices.hpp"
#include "tessaline/live/takes.hpp"
#include "tessaline/player/keys.hpp"
#include "tessaline/player/player.hpp"

namespace tessaline::live::gui {

namespace {

constexpr const char* kRecHint =
    "Records the keys you play here and on your MIDI keyboard (notes and pedals, not sound), from the first note "
    "until Stop. Again: a new take in its place.";
constexpr const char* kPlayHint = "Plays the keys recorded, on the slot shown, while you change the sound.";
constexpr const char* kLoopHint = "Loop on: Play plays the take round and round until Stop. Off: once.";

struct Bottom {
  float x0 = 0, R = 0, W = 0, B = 0, kl = 0, kw = 0, tx = 0;
  static Bottom of(const ScreenFrame& s) {
    Bottom b;
    b.x0 = s.x0;
    b.R = s.right;
    b.W = s.right - s.x0;
    b.B = s.area.bottom;
    b.kw = std::min(b.W - 126, 1456.0f);
    b.kl = (b.x0 + b.R) / 2 - (b.kw + 126) / 2;
    b.tx = (b.kl + b.kl + b.kw) / 2 - 86;
    return b;
  }
};

void info_line(Gui& gui, const Bottom& b, std::optional<int> hot_pedal) {
  App& app = *gui.app;
  std::string text;
  if (hot_pedal) {
    text = pedal_help(*hot_pedal);
  } else if (const auto name = app.selected()) {
    text = slider_info(*name, app.sound().preset_params().get(*name), app.changed());
  }
  if (text.empty()) return;
  const Font font = proportional(12.0f);
  const ImVec4 clip{b.x0, b.B - 136, b.R, b.B - 106};
  ImGui::GetWindowDrawList()->AddText(im_font(font), font.size, {b.x0, b.B - 136}, paint(palette::dim), text.data(),
                                      text.data() + text.size(), std::max(b.W, 1.0f), &clip);
}

// Rec, Play, Loop and the take's summary; the row's action. The right edge of what it drew.
float take_buttons(App& app, const Bottom& b) {
  const bool recording = app.player() && app.player()->key_take()->recording();
  const bool has_take = app.takes().kept() != nullptr;
  const bool playing = app.takes().playing();
  const bool loop = app.takes().loops();
  const float top = b.B - 109, bottom = b.B - 91;
  const bool rec = tip_button("take rec", {b.tx, top, b.tx + 58, bottom}, recording ? "■ Stop" : "● Rec",
                              recording ? colours::stop_red : palette::field, recording ? palette::white : colours::rec_red,
                              kRecHint);
  const Colour play_fill = playing ? colours::stop_red : has_take ? palette::tick_green : palette::field;
  const bool play = tip_button("take play", {b.tx + 62, top, b.tx + 122, bottom}, playing ? "■ Stop" : "▶ Play",
                               play_fill, !playing && !has_take ? palette::dim : palette::text, kPlayHint);
  const bool loop_click = tip_button("take loop", {b.tx + 126, top, b.tx + 172, bottom}, "Loop",
                                     loop ? palette::blue : palette::field, loop ? colours::black : palette::dim, kLoopHint);
  const std::string said = recording ? std::string("recording keys") : has_take ? take_summary(*app.takes().kept()) : "";
  float end = b.tx + 172;
  if (!said.empty()) {
    const float w = text_width(said, proportional(12.0f)) + 2;
    words_in({b.tx + 180, b.B - 105, b.tx + 180 + w, b.B - 87}, said, proportional(12.0f),
             recording ? colours::rec_red : palette::dim);
    end = b.tx + 180 + w;
  }
  if (loop_click) {
    app.run_action({.kind = ActionKind::TakeLoop});
  } else if (play) {
    app.run_action({.kind = ActionKind::TakePlay});
  } else if (rec) {
    app.run_action({.kind = ActionKind::TakeRecord});
  }
  return end;
}

// "Show in folder" at the row's right while the status line still tells of the saved video;
// gives the row's right limit.
float show_video_button(App& app, const Bottom& b) {
  const float right = b.x0 + b.W + 2;
  if (!app.videos().saved() || !app.videos().saved()->shown(app.status())) return right;
  if (button("show video", {right - 170, b.B - 108, right, b.B - 89}, "Show in folder", palette::field, palette::text)) {
    app.run_action({.kind = ActionKind::ShowVideo});
  }
  return right - 178;
}

// The band levels the companion program set, at the row's right, from `from` at the least.
void band_levels(const App& app, const Bottom& b, float from, float right) {
  if (!app.player()) return;
  std::array<float, 16> levels{};
  for (std::size_t c = 0; c < levels.size(); ++c)
    levels[c] = app.player()->stats()->levels[c].load(std::memory_order_relaxed);
  const std::string text = band_levels_text(levels);
  if (text.empty()) return;
  const float w = text_width(text, proportional(12.0f));
  words_in({std::max(from + 12, right - w - 4), b.B - 105, right, b.B - 87}, text, proportional(12.0f), palette::dim);
}

// The message in the room left of the take buttons: a longer one is cut 12 points before them,
// and shows whole while the pointer is on it, so the buttons keep their own hints.
void status_message(const App& app, const Bottom& b, float limit) {
  if (app.status().empty()) return;
  const Rect r{b.x0 + 2, b.B - 106, std::min(limit, b.tx - 12), b.B - 88};
  words_in(r, app.status(), proportional(13.0f), palette::gold);
  if (text_width(app.status(), proportional(13.0f)) > r.width()) hover_text(pointer_in(r), app.status());
}

}  // namespace

std::string band_levels_text(const std::array<float, 16>& levels) {
  std::string channels;
  for (std::size_t c = 0; c < levels.size(); ++c) {
    // 0 is no level; one that is not a number is none either.
    if (levels[c] == 0.0f || !std::isfinite(levels[c])) continue;
    if (!channels.empty()) channels += ", ";
    channels += fmt::format("channel {} {:+.1f} dB", c + 1, levels[c]);
  }
  return channels.empty() ? channels : "Band level from the companion composing program: " + channels;
}

void take_row(Gui& gui, const ScreenFrame& s) {
  const Bottom b = Bottom::of(s);
  const std::optional<int> hot = pedal_bar(gui, b.kl + b.kw + 14, b.B - 88);
  info_line(gui, b, hot);
  const float take_end = take_buttons(*gui.app, b);
  const float limit = show_video_button(*gui.app, b);
  band_levels(*gui.app, b, take_end, limit);
  status_message(*gui.app, b, limit);
  gui.keyboard_rect = Rect{b.kl, b.B - 88, b.kl + b.kw, b.B - 4};
  if (!gui.keyboard_later) gui.keyboard(*gui.keyboard_rect);
}

}  // namespace tessaline::live::gui
