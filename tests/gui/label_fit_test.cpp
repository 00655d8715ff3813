// Every fixed text of the screen's body fits the box the layout gives it at the design size, in
// the faces the program carries.
#include <gtest/gtest.h>

#include "tessaline/live/gui/bottom_texts.hpp"
#include "tessaline/live/gui/file_strip.hpp"
#include "tessaline/live/gui/pedals.hpp"
#include "tessaline/live/gui/widgets.hpp"
#include "tests/gui/body_frame.hpp"

namespace sorvane_test {
namespace {

using namespace tessaline::live::gui;

class LabelFit : public BodyTest {
 protected:
  void SetUp() override {
    BodyTest::SetUp();
    body({}, [](Gui&) {});  // the faces baked
  }
};

TEST_F(LabelFit, EveryFixedLabelFitsItsBox) {
  struct Case {
    std::string text;
    Font font;
    float box;  // the box's width; the text keeps 4 points spare
  };
  const Font button = proportional(13.0f);
  const std::vector<Case> cases{
      {"▶  Play", button, 92},
      {"■  Stop", button, 92},
      {"Render to audio", button, 170},
      {rendering_text(1000), button, 170},
      {"Make video…", button, 170},
      {"On", button, 44},
      {"Off", button, 44},
      {"S", button, 24},
      {"M", button, 24},
      {"room", button, 46},
      {"Settings…", button, 72},
      {"● Rec", button, 58},
      {"■ Stop", button, 58},
      {"▶ Play", button, 60},
      {"Loop", button, 46},
      {"Generate", button, 124},
      {"Variation", button, 124},
      {"Flat", button, 52},
      {"Reset", button, 64},
      {"Piano", strong(13.0f), 62},
      {"Style", strong(13.0f), 62},
      {"Space", strong(13.0f), 62},
      {"Winds", strong(13.0f), 62},
      {"Sound", strong(13.0f), 62},
      {"Sostenuto", proportional(13.0f), 112},
      {"Shape", proportional(12.5f), 50},
      {"All notes", proportional(12.5f), 80},
      {"editing", proportional(12.0f), 60},
      {record_text(0, 0, 48000), button, text_width(kRecordWidest, button) + 22},
      {record_text(1, 0, 48000), button, text_width(kRecordWidest, button) + 22},
      {record_text(2, 3599 * 48000, 48000), button, text_width(kRecordWidest, button) + 22},
  };
  for (const Case& c : cases) {
    EXPECT_LE(text_width(c.text, c.font) + 4, c.box) << "“" << c.text << "” in " << c.box;
  }
  // The MIDI out box's title and its longest state, side by side in 150 points.
  EXPECT_LE(12 + text_width("MIDI out", strong(13.5f)) + 8 + text_width("Off, live", proportional(12.5f)) + 10, 150);
  // The slot's letter and the "editing" mark leave the sound's name its field.
  EXPECT_LE(text_width("D", strong(18.0f)), 20);
}

}  // namespace
}  // namespace sorvane_test
