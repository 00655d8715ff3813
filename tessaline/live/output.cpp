/*
 * Swaps the live player in an order that keeps the old host side alive until the old player's
 * threads have ended, and keeps the volume tidy.
 */
#include "tessaline/live/output.hpp"

#include <algorithm>
#include <utility>

namespace tessaline::live {

void Output::replace_player(std::unique_ptr<player::Player> next, OutputKind kind, std::uint32_t host_rate) {
  std::optional<player::HostRender> old_render;
  if (kind == OutputKind::Host) {
    std::lock_guard g(host_side_->lock);
    old_render = std::exchange(host_side_->render, next->take_host());
  }
  std::unique_ptr<player::Player> old = std::exchange(player_, std::move(next));
  old.reset();  // joins its threads
  old_render.reset();
  kind_ = kind;
  if (kind == OutputKind::Host) host_rate_ = host_rate;
}

void Output::set_volume_db(float db) {
  volume_db_ = db;
  // -0.0f compares equal to 0.0f, so this assignment drops the sign.
  if (volume_db_ == 0.0f) volume_db_ = 0.0f;  // never "-0"
}

// From 17.5 a step up stops at 18.
void Output::step_volume(bool up) { set_volume_db(std::clamp(volume_db_ + (up ? 1.0f : -1.0f), -18.0f, 18.0f)); }

}  // namespace tessaline::live
