// Drags on the whole main screen through the frame loop (the screen in its child window): the
// widget held stays held while the pointer moves on, frame after frame.
#include <gtest/gtest.h>

#include "tessaline/player/key_take.hpp"
#include "tessaline/player/player.hpp"
#include "tests/gui/headless.hpp"

namespace sorvane_test {
namespace {

using namespace tessaline::live::gui;
namespace midi = tessaline_core::midi;

TEST_F(HeadlessGui, ADragAlongTheSustainBarFollowsThePointerToItsEnd) {
  piano_at_docs();
  app->view().choose_slider_set(1);
  frame();
  the_app().player()->key_take()->start();
  frame({PointerMoved{1485, 920}});
  frame({PointerButton{0, true}});
  for (float x : {1535.0f, 1560.0f, 1585.0f}) frame({PointerMoved{x, 920}});
  frame({PointerButton{0, false}});
  std::vector<int> values;
  for (const auto& e : the_app().player()->key_take()->stop()) {
    if (const auto* s = std::get_if<midi::Sustain>(&e.kind)) values.push_back(s->value);
  }
  EXPECT_EQ(values, (std::vector<int>{7, 64, 92, 120}));
}

TEST_F(HeadlessGui, ADragAlongASliderFollowsThePointerFrameAfterFrame) {
  piano_at_docs();
  app->view().choose_slider_set(3);
  frame();
  // "Size", the Build panel's first row (y 294 to 312): its track from 140 to 226.4.
  frame({PointerMoved{150, 303}});
  frame({PointerButton{0, true}});
  for (float x : {170.0f, 190.0f, 200.0f}) frame({PointerMoved{x, 303}});
  const double held = the_app().sound().params().get("size");
  frame({PointerButton{0, false}});
  EXPECT_NEAR(held, 1.5 * (200 - 140) / (226.4 - 140), 0.002);
}

}  // namespace
}  // namespace sorvane_test
