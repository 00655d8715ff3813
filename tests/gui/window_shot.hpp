#pragma once
// A screenshot of the real window under Xvfb: the window run over an App until it has drawn a
// few frames, the screen taken by ImageMagick's import on a thread of its own, the window then
// closed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "tessaline/live/gui/gui.hpp"
#include "tessaline/live/window/window.hpp"
#include "tests/gui/kept_shots.hpp"
#include "tests/support/xvfb.hpp"

namespace sorvane_test {

// Runs the window over `app` with `options` at the screen's top left, `each` called after every
// frame; once it has drawn `frames` frames, `xvfb` takes the screen's top-left `crop` ("WxH",
// the whole screen when empty) into `png`, and the window closes. Deadlines: 60 s for the frames,
// 90 s for the run. The shot is kept as keep_shot keeps it.
inline void window_shot(std::unique_ptr<tessaline::live::App> app, const Xvfb& xvfb,
                        tessaline::live::gui::WindowOptions options, const std::filesystem::path& png, int frames,
                        const std::string& crop = {},
                        const std::function<void(tessaline::live::gui::Gui&)>& each = {}) {
  std::atomic<int> drawn{0};
  std::atomic<bool> shot{false};
  std::thread shooter([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (drawn < frames && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    xvfb.command("import -window root " + (crop.empty() ? std::string() : "-crop " + crop + "+0+0 +repage ") + "'" +
                 png.string() + "'");
    shot = true;
  });
  options.position = std::pair{0, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  const auto ran = tessaline::live::gui::run(std::move(app), options, [&](tessaline::live::gui::Gui& gui) {
    ++drawn;
    if (each) each(gui);
    if (shot || std::chrono::steady_clock::now() > deadline) gui.app->view().ask_to_quit();
  });
  shooter.join();
  EXPECT_TRUE(ran) << ran.error();
  EXPECT_TRUE(std::filesystem::exists(png)) << "no screenshot " << png;
  keep_shot(png, png.filename().string());
}

}  // namespace sorvane_test
