// The touch curve of the MIDI keyboard: the curve in use, its velocity table in the player, and
// the curve kept for each keyboard under its name (written by the App's settings writer, so that
// a curve still on its way to the file is read from there).
#include <string>

#include "tessaline/live/app.hpp"
#include "tessaline/live/settings.hpp"

namespace tessaline::live {

namespace {

std::string touch_key(std::string_view port) { return "touch:" + std::string(port); }

}  // namespace

void App::fill_velocity_table() {
  if (!player()) return;
  player::TouchMap& table = *player()->touch();
  for (std::uint8_t v = 1; v <= 127; ++v) table.map[v].store(sound_.touch().velocity(v), std::memory_order_relaxed);
  table.on.store(sound_.touch().all_notes, std::memory_order_relaxed);
}

void App::set_touch(const touch::Touch& curve) {
  const bool same = curve == sound_.touch();
  sound_.set_touch(curve);
  fill_velocity_table();
  if (!same) session_.keep(touch_key(sound_.touch_port()), sound_.touch().text());
}

void App::load_touch(std::string_view port) {
  sound_.set_touch_port(std::string(port));
  std::optional<touch::Touch> kept;
  if (const auto text = session_.kept(touch_key(sound_.touch_port()))) kept = touch::Touch::from_text(*text);
  sound_.set_touch(kept.value_or(touch::Touch{}));
  fill_velocity_table();
}

}  // namespace tessaline::live
