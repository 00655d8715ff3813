// The frame loop on a headless context: one frame, the scale.
#include <gtest/gtest.h>

#include "tessaline/live/gui/gui.hpp"
#include "tessaline/live/gui/input_map.hpp"
#include "tests/gui/headless.hpp"

namespace sorvane_test {
namespace {

using namespace tessaline::live::gui;

TEST_F(HeadlessGui, OneFrameTicksTheAppAndLaysOutTheDesignCanvas) {
  frame();
  EXPECT_EQ(the_app().frames_drawn, 1u);
  EXPECT_FLOAT_EQ(ImGui::GetIO().DisplaySize.x, 1600.0f);
  EXPECT_FLOAT_EQ(ImGui::GetIO().DisplaySize.y, 992.0f);
  EXPECT_NE(ImGui::GetDrawData(), nullptr);
}

}  // namespace
}  // namespace sorvane_test
