#pragma once
// The window's frame loop on a headless Dear ImGui context: no window and no OpenGL, the fonts
// baked into the atlas and never uploaded, NewFrame and Render with no renderer behind them. The
// App is made as the App tests make theirs (the silent player, fake builds, clock and ports).
#include <gtest/gtest.h>

#include <imgui.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "tessaline/live/gui/gui.hpp"
#include "tessaline/live/gui/style.hpp"
#include "tests/app/app_fixture.hpp"

namespace sorvane_test {

class HeadlessGui : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    context_ = ImGui::CreateContext();
    tessaline::live::gui::set_style();
  }
  void TearDown() override {
    if (world) world->open_gate();
    if (gui_) gui_->drop();
    gui_.reset();
    ImGui::DestroyContext(context_);
    AppTest::TearDown();
  }
  // The Gui over a started App (`start` or `piano` first, or the default App).
  tessaline::live::gui::Gui& gui() {
    if (!gui_) {
      if (!app) start();
      gui_ = std::make_unique<tessaline::live::gui::Gui>(std::move(app));
    }
    return *gui_;
  }
  tessaline::live::App& the_app() { return *gui().app; }
  // AppTest's, on the App the Gui owns (AppTest's own `app` is empty once the Gui has it).
  bool tick_until(const std::function<bool()>& pred) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      the_app().tick();
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  // One frame of `events` in a window of w x h pixels; the next frame's time 50 ms on.
  std::chrono::milliseconds frame(std::vector<tessaline::live::gui::InputEvent> events = {}, float w = 1600.0f,
                                  float h = 992.0f, std::uint8_t modifiers = 0) {
    tessaline::live::gui::FrameInput input;
    input.events = std::move(events);
    input.modifiers = modifiers;
    input.pixel_width = w;
    input.pixel_height = h;
    input.time = time_;
    time_ += 0.05;
    return gui().frame(input);
  }
  double time_ = 0.0;

 private:
  ImGuiContext* context_ = nullptr;
  std::unique_ptr<tessaline::live::gui::Gui> gui_;
};

}  // namespace sorvane_test
