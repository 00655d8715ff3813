#include "tessaline/live/hosted.hpp"

#include <algorithm>
#include <vector>

#include "tessaline/args/parser.hpp"
#include "tessaline/live/live_args.hpp"
#include "tessaline-core/util/number_text.hpp"

namespace tessaline::live::hosted {

Hosted::Hosted(std::unique_ptr<App> app) : app_(std::move(app)) {
  shown_level_ = app_->output == OutputKind::Host ? app_->slider_set : 3;
}

std::expected<std::pair<std::unique_ptr<Hosted>, player::HostRender>, std::string> Hosted::create(
    std::uint32_t rate, const std::optional<std::string>& piano, const std::filesystem::path& home, Services services) {
  // The window program's own options: 10 ms ahead, no OSC.
  const std::vector<std::string> words{"Sorvane", "--delay", tessaline_core::util::num_text(0.01), "--osc-in", "0"};
  args::CommandDef def{.name = "tessaline", .about = "Sorvane"};
  add_live_args(def.args);
  auto matches = args::parse(def, std::span(words).subspan(1), words.front());
  if (!matches) return std::unexpected(matches.error().text);
  auto live = read_live_args(*matches);
  if (!live) return std::unexpected(live.error());
  live->home = home;
  live->host_rate = rate;

  auto app = App::create(std::move(*live), std::move(services));
  if (!app) return std::unexpected(app.error());
  std::optional<player::HostRender> side;
  {
    std::lock_guard g((*app)->host_side->lock);
    side = std::exchange((*app)->host_side->render, std::nullopt);
  }
  if (!side) return std::unexpected(std::string("the player has no host side"));
  if (piano) {
    if (auto loaded = (*app)->load_piano_text(*piano); !loaded) return std::unexpected(loaded.error());
  }
  std::unique_ptr<Hosted> made(new Hosted(std::move(*app)));
  return std::pair{std::move(made), std::move(*side)};
}

std::pair<float, float> Hosted::sheet() const {
  return app_->output == OutputKind::Host ? std::pair{1600.0f, 938.0f} : std::pair{1600.0f, 992.0f};
}

std::uint8_t Hosted::set_shape(std::uint8_t level) {
  shown_level_ = std::clamp<std::uint8_t>(level, 1, 3);
  return shown_level_;
}

}  // namespace tessaline::live::hosted
