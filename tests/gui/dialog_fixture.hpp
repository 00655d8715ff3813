#pragma once
// The boxes on the headless context: clicks and keys into frames, the open pop-up window, and
// the texts the frame laid out (the toolkit's log of its text and buttons).
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "tessaline/live/gui/dialogs.hpp"
#include "tests/gui/headless.hpp"

namespace sorvane_test {

// A stand-in for xdg-open first on PATH while it lives, ending with `status` (3: no handler);
// it writes what it was asked to open, a line each time, to `opened()`.
class OpenerOnPath {
 public:
  OpenerOnPath(const std::filesystem::path& bin, int status)
      : before_(std::getenv("PATH") ? std::getenv("PATH") : ""), opened_(bin / "xdg-open.opened") {
    std::filesystem::create_directories(bin);
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened_.string() << "'\nexit "
                                    << status << "\n";
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    ::setenv("PATH", (bin.string() + ":" + before_).c_str(), 1);
  }
  ~OpenerOnPath() { ::setenv("PATH", before_.c_str(), 1); }
  OpenerOnPath(const OpenerOnPath&) = delete;
  OpenerOnPath& operator=(const OpenerOnPath&) = delete;

  // What it was asked to open, each followed by a new line: it runs detached, so this waits up
  // to 30 s for a first whole line, then gives what is there.
  std::string opened() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string lines;
    while (true) {
      std::ifstream in(opened_);
      lines.assign(std::istreambuf_iterator<char>(in), {});
      if (lines.ends_with('\n') || std::chrono::steady_clock::now() > deadline) return lines;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  std::string before_;
  std::filesystem::path opened_;
};

class DialogGui : public HeadlessGui {
 protected:
  using Events = std::vector<tessaline::live::gui::InputEvent>;
  // Two frames: a box is at its final size by its second.
  void settle(float w = 1600.0f, float h = 992.0f) {
    frame({}, w, h);
    frame({}, w, h);
  }
  // A press and release at (x, y) in one frame, then a frame to let the release land.
  void click_at(float x, float y, std::uint8_t modifiers = 0) {
    using namespace tessaline::live::gui;
    frame({PointerMoved{x, y}}, 1600.0f, 992.0f, modifiers);
    frame({PointerButton{0, true}}, 1600.0f, 992.0f, modifiers);
    frame({PointerButton{0, false}}, 1600.0f, 992.0f, modifiers);
  }
  // Frames until `pred` holds (deadline 30 s of real time).
  bool frames_until(const std::function<bool()>& pred) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      frame();
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  void key(tessaline::live::gui::Key k, std::uint8_t modifiers = 0) { gui().key(k, modifiers); }
  // The pop-up of the open box (its window's name is its title and "##over the sheet").
  ImGuiWindow* popup() {
    const auto& a = the_app();
    if (!a.view().dialog()) return nullptr;
    const std::string name = tessaline::live::gui::dialog_title(a, *a.view().dialog()) + "##over the sheet";
    return ImGui::FindWindowByName(name.c_str());
  }
  // The texts one frame of the boxes laid out (lines, buttons, hints), joined by line feeds.
  std::string logged_frame() {
    std::vector<std::string> seen;
    tessaline::live::gui::text_probe() = &seen;
    frame();
    tessaline::live::gui::text_probe() = nullptr;
    std::string all;
    for (const std::string& t : seen) all += t + "\n";
    return all;
  }
};

}  // namespace sorvane_test
