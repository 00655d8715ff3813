#pragma once
// The window's frame loop on a headless Dear ImGui context: no window and no OpenGL, the fonts
// baked into the atlas and never uploaded, NewFrame and Render with no renderer behind them. The
// App is made as the App tests make theirs (the silent player, fake builds, clock and ports).
#include <gtest/gtest.h>

#include <imgui.h>

#include <memory>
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
