#pragma once
// The live application inside a plug-in host: the App at the host's rate with no sound device,
// settings file or OSC input, a 10 ms render-ahead, and its host side (the HostRender the host's
// process call drives) handed to the caller. The plug-in keeps a Hosted behind its own lock.
//
// Thread: whichever the owner holds it on; create and load block while sounds build (30 s at
// most).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tessaline/live/app.hpp"
#include "tessaline/player/player.hpp"

namespace tessaline::live::hosted {

class Hosted {
 public:
  // The application at `rate`, from `piano` (a state text) when given, and its host side.
  static std::expected<std::pair<std::unique_ptr<Hosted>, player::HostRender>, std::string> create(
      std::uint32_t rate, const std::optional<std::string>& piano, const std::filesystem::path& home,
      Services services = live_services());

  // A state text into the application (App::load_piano_text).
  std::expected<void, std::string> load(std::string_view piano) { return app_->load_piano_text(piano); }
  // The state text.
  std::string piano() const { return app_->piano_text(); }
  // What the application says about its host, in place of what it said before.
  void host_said(std::string text) { app_->session().host_said(std::move(text)); }
  // The size in points the screen is laid out for.
  std::pair<float, float> sheet() const;
  // The settings level the screen is shown at: 0 counts as 1, above 3 as 3.
  std::uint8_t set_shape(std::uint8_t level);
  std::uint8_t shown_level() const { return shown_level_; }

  App& app() { return *app_; }
  const App& app() const { return *app_; }

 private:
  explicit Hosted(std::unique_ptr<App> app);
  std::unique_ptr<App> app_;
  std::uint8_t shown_level_ = 3;
};

}  // namespace tessaline::live::hosted
