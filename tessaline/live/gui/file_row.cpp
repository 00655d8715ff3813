// The file row: Play or Stop, Render to audio, Make video, the times, and the file strip with
// the file's loudness along its length, where a press sets the start point and moves playing
// there.
#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "tessaline/live/gui/body_input.hpp"
#include "tessaline/live/gui/bottom_texts.hpp"
#include "tessaline/live/gui/file_strip.hpp"
#include "tessaline/live/gui/pointer_map.hpp"
#include "tessaline/live/gui/screen_colours.hpp"
#include "tessaline/live/gui/screen_parts.hpp"
#include "tessaline/live/gui/widgets.hpp"
#include "tessaline/video_module/running.hpp"

namespace tessaline::live::gui {

namespace {

constexpr const char* kNoFile =
    "no file: File at the top (or the key o) chooses one; how much it plays shows here along its length, and a "
    "click sets where to play from";

// The envelope's bars, the start and play markers, the times; a press sets the start point.
void strip_with_file(Gui& gui, const StripGeometry& g, const Sense& s, float t, float x0) {
  App& app = *gui.app;
  const FileTransport& f = app.file_transport();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // pointer_active is true only in a frame with a move or a press, so a button held still does not
  // set the start point again and pull playing back. A share of 0.25 in an 80 s file sets 20 s.
  if (s.held && gui.pointer_active && pointer_known()) {
    if (const auto share = share_along(g.inner_left, g.inner_left + g.inner_width, pointer().x)) {
      app.file_transport().set_start_point(true, *share * f.length());
    }
  }
  const double pos = f.position();
  for (const Bar& b : envelope_bars(f.outline(), g.inner_width)) {
    // Placed by the bar's own index, so the silent bars left out stay as gaps. Each is 2 points
    // wide with 1 between; the tallest, 38, reaches up to t + 92, 4 points inside the strip's top.
    const float x = g.inner_left + 3.0f * static_cast<float>(b.index);
    dl->AddRectFilled({x, t + 130 - b.height}, {x + 2, t + 130}, paint(palette::blue));
  }
  // Drawn after the bars so that they stay visible over them; where both markers meet, the white
  // play position covers the gold start.
  const auto marker = [&](double at, Colour c) {
    const float x = g.marker_x(at, f.length());
    dl->AddLine({x, t + 88}, {x, t + 134}, paint(c), 2.0f);
  };
  if (const auto start = f.start_point()) marker(*start, palette::gold);
  marker(pos, palette::white);
  const std::string times = take_time(pos) + " / " + take_time(std::max(f.length(), 0.001));
  text_at(dl, x0 + 2, t + 124, Anchor::LeftCentre, times, monospace(12.5f), palette::text);
  // Measured in the same font as the times are drawn in, otherwise the two texts could overlap.
  const float after = x0 + 2 + text_width(times, monospace(12.5f)) + 12;
  text_at(dl, after, t + 124, Anchor::LeftCentre,
          f.start_point() ? "start point " + take_time(*f.start_point()) : std::string("no start point"),
          proportional(12.0f), palette::dim);
}

}  // namespace

// Loaded and playing are read once and the buttons only note their presses; the action runs after
// everything is drawn, so one frame never mixes the state before and after it. With no file only
// the colours change: presses still reach run_action.
void file_row(Gui& gui, const ScreenFrame& s) {
  App& app = *gui.app;
  const float t = s.area.top;
  const float x0 = s.x0;
  const bool loaded = app.file_transport().is_open();
  const bool playing = app.file_transport().playing();
  const Colour ink = loaded ? palette::text : palette::dim;
  const Colour play_fill = !loaded ? colours::dim_fill : playing ? colours::stop_red : palette::tick_green;
  const bool play = button("play", {x0, t + 88, x0 + 92, t + 112}, playing ? "■  Stop" : "▶  Play", play_fill, ink);
  // Progress is tested for presence, not size, so a render at 0 already shows its percentage. A
  // press sends the same RenderFile either way.
  const auto per_mille = app.background_jobs().render_per_mille();
  const std::string render_text = per_mille ? rendering_text(*per_mille) : "Render to audio";
  const bool render = button("render", {x0 + 98, t + 88, x0 + 268, t + 112}, render_text, palette::field, ink);
  const std::string video_text =
      app.videos().making() ? making_video_text(app.videos().per_mille()) : "Make video…";
  const bool video = button("video", {x0 + 274, t + 88, x0 + 444, t + 112}, video_text, palette::field, ink);

  // Starts 12 points right of Make video's edge at x0 + 444. With x0 = 20 and s.right = 1280 the
  // strip runs from 476 to 924, its inner part from 480, 440 wide.
  const StripGeometry g = StripGeometry::of(x0, s.right);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled({g.left, t + 88}, {g.right, t + 134}, paint(colours::bar), 4.0f);
  if (loaded) {
    const Sense pressed = sense(id_of("file strip"), {g.left, t + 88, g.right, t + 134});
    strip_with_file(gui, g, pressed, t, x0);
  } else {
    const Rect strip{g.left, t + 88, g.right, t + 134};
    text_in(dl, strip, strip.centre_x(), strip.centre_y(), Anchor::Centre, kNoFile, proportional(12.0f), palette::dim);
  }
  if (video) {
    app.run_action({.kind = ActionKind::MakeVideo});
  } else if (render) {
    app.run_action({.kind = ActionKind::RenderFile});
  } else if (play) {
    app.run_action({.kind = ActionKind::PlayStop});
  }
}

}  // namespace tessaline::live::gui
