#pragma once
// The main screen at work, as the window's benches draw it: the piano's panels in the All mode,
// a file playing and eight keys held.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "tessaline/live/app.hpp"
#include "tessaline/player/player.hpp"

namespace bench_gui {

// The main screen at work: the piano's default sound built, every slider shown (All),
// data/demo/swing.mid playing and eight keys held beside the file's. An error, or none.
inline std::optional<std::string> playing_all(tessaline::live::App& app) {
  app.open_preset("builtin:default");
  if (!(app.sound().params().get("engine") < 0.5)) return "no piano preset: " + app.status();
  app.view().choose_slider_set(3);
  const auto built_by = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (app.layers().building() || app.rebuild_due()) {
    if (std::chrono::steady_clock::now() > built_by) return std::string("the piano was not built within 120 s");
    app.tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  app.load_file(std::filesystem::path(SORVANE_SOURCE_DIR) / "data/demo/swing.mid", true);
  if (!app.file_transport().is_open()) return "no file: " + app.status();
  tessaline::player::Player& p = *app.player();
  const std::uint64_t t = p.clock()->position() + p.lead();
  for (std::uint8_t key = 101; key <= 108; ++key) {  // above the file's notes
    (void)p.events()->send({t, app.keyboard_channel(), tessaline_core::midi::NoteOn{key, 80}});
  }
  return std::nullopt;
}

}  // namespace bench_gui
