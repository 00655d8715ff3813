#pragma once
// The window program itself on an Xvfb of the test's, with a stand-in xdg-open first on PATH:
// Help opened with F1 and its User guide button clicked, and what the stand-in was asked to open.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/gui/dialog_fixture.hpp"
#include "tests/support/program_window.hpp"
#include "tests/support/xvfb.hpp"

namespace sorvane_test {

// What `program` (run from `folder`'s folders) opens for Help's User guide, each opening a line.
inline std::expected<std::string, std::string> guide_opened_from_help(const std::string& program,
                                                                      const std::filesystem::path& folder) {
  // The button's fill is the palette's selected switch, which the main screen shows only in its
  // right half (Wind settings) and Help's dimmed sheet only on the button; hovered, it takes the
  // hovered button's fill.
  constexpr const char* kButton = "#465470";
  constexpr const char* kHovered = "#485266";
  auto x = Xvfb::start(1920, 1080, folder / "xvfb.log");
  if (!x) return std::unexpected(x.error());
  const Xvfb& xvfb = **x;
  const OpenerOnPath opens(folder / "opener", 0);
  auto started = ProgramWindow::start(program, xvfb, folder / "home-folder");
  if (!started) return std::unexpected(started.error());
  ProgramWindow& window = **started;
  const auto png = folder / "help.png";
  const auto first_pixel = [&](const char* colour) -> std::optional<std::pair<int, int>> {
    std::filesystem::remove(png);
    if (!xvfb.screenshot(png)) return std::nullopt;
    const auto out = xvfb.command("convert '" + png.string() + "' -crop 800x1080+" + std::to_string(window.left()) +
                                  "+0 +repage txt:- | grep -m1 -i '" + colour + "'");
    int px = 0, py = 0;
    if (!out || std::sscanf(out->c_str(), "%d,%d:", &px, &py) != 2) return std::nullopt;
    return std::pair{window.left() + px, py};
  };
  // F1 again now and then: a key sent before the window's first frames is not seen.
  std::optional<std::pair<int, int>> corner;
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       !corner && std::chrono::steady_clock::now() < until;) {
    xvfb.command("xdotool key --window " + std::to_string(window.window()) + " F1");
    for (int tries = 0; tries < 10 && !(corner = first_pixel(kButton)); ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  if (!corner) return std::unexpected("no User guide button within 60 s of F1; the screen is " + png.string());
  const int bx = corner->first + 16, by = corner->second + 8;
  xvfb.command("xdotool mousemove " + std::to_string(bx) + " " + std::to_string(by));
  // A press and release with no frame between them is lost: the pointer rests on it first.
  bool hovered = false;
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       !hovered && std::chrono::steady_clock::now() < until;) {
    const auto out = xvfb.command("convert '" + png.string() + "' -format '%[hex:p{" + std::to_string(bx) + "," +
                                  std::to_string(by) + "}]' info:");
    hovered = out && out->find(std::string(kHovered).substr(1)) != std::string::npos;
    if (!hovered) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::filesystem::remove(png);
      xvfb.screenshot(png);
    }
  }
  if (!hovered) return std::unexpected("the User guide button was not drawn hovered; the screen is " + png.string());
  xvfb.command("xdotool click 1");
  std::string seen = opens.opened();
  const auto closed = window.close(xvfb);
  ::unsetenv("DISPLAY");  // the program's start set it
  if (!closed) return std::unexpected("the program did not end: " + closed.error() + "; it had opened: " + seen);
  return seen;
}

}  // namespace sorvane_test
