/*
 * Builds an App for a plug-in host and parts it in two: a Hosted that owns the App, and the render
 * side that goes to the caller. The render side is taken out first, then any state text is loaded,
 * and the Hosted is made last, so a failure on the way returns only its error text. The screen's
 * size and first level follow from the session's capabilities.
 */
#include "tessaline/live/hosted.hpp"

#include <algorithm>

namespace tessaline::live::hosted {

Hosted::Hosted(std::unique_ptr<App> app) : app_(std::move(app)) {
  shown_level_ = app_->session().capabilities().shaped_by_sliders ? app_->view().slider_set() : 3;
}

std::expected<std::pair<std::unique_ptr<Hosted>, player::HostRender>, std::string> Hosted::create(
    std::uint32_t rate, const std::optional<std::string>& piano, const std::filesystem::path& home, Services services) {
  // 10 ms ahead of the host's blocks, no OSC, no settings file and no video.
  AppConfig config{.output = OutputKind::Host, .host_rate = rate, .delay = 0.01, .home = home, .osc_port = 0,
                   .capabilities = kInHost};
  auto app = App::create(std::move(config), std::move(services));
  if (!app) return std::unexpected(app.error());
  std::optional<player::HostRender> side;
  {
    std::lock_guard g((*app)->output().host_side()->lock);
    // The exchange leaves the slot empty, where a plain move would leave an engaged, moved-from
    // value behind.
    side = std::exchange((*app)->output().host_side()->render, std::nullopt);
  }
  if (!side) return std::unexpected(std::string("the player has no host side"));
  if (piano) {
    if (auto loaded = (*app)->load_piano_text(*piano); !loaded) return std::unexpected(loaded.error());
  }
  std::unique_ptr<Hosted> made(new Hosted(std::move(*app)));
  return std::pair{std::move(made), std::move(*side)};
}

std::pair<float, float> Hosted::sheet() const {
  // Without a transport the screen has no file row.
  return app_->session().capabilities().transport ? std::pair{1600.0f, 992.0f} : std::pair{1600.0f, 938.0f};
}

std::uint8_t Hosted::set_shape(std::uint8_t level) {
  shown_level_ = std::clamp<std::uint8_t>(level, 1, 3);
  return shown_level_;
}

}  // namespace tessaline::live::hosted
