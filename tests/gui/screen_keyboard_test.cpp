// The on-screen keyboard: where its keys lie, the key and velocity a press strikes, sliding over
// the keys and letting go outside the window, against a real App.
#include <gtest/gtest.h>

#include <cmath>

#include "tessaline/live/gui/keyboard_layout.hpp"
#include "tessaline/player/player.hpp"
#include "tests/gui/body_frame.hpp"

namespace sorvane_test {
namespace {

using namespace tessaline::live::gui;

// The keyboard's place at the design size: 28-point white keys from x 72.
constexpr Rect kArea{0, 800, 1600, 900};

TEST(KeyboardLayout, WhiteKeysAreAtMost28WideAndTheKeyboardIsCentred) {
  const KeyboardLayout wide = KeyboardLayout::in(kArea);
  EXPECT_FLOAT_EQ(wide.key, 28.0f);
  EXPECT_FLOAT_EQ(wide.x0, 72.0f);
  const KeyboardLayout narrow = KeyboardLayout::in({0, 0, 520, 50});
  EXPECT_FLOAT_EQ(narrow.key, 10.0f);
  EXPECT_FLOAT_EQ(narrow.x0, 0.0f);
  int whites = 0;
  for (int n = kLowestKey; n <= kHighestKey; ++n) whites += black_key(static_cast<std::uint8_t>(n)) ? 0 : 1;
  EXPECT_EQ(whites, 52);
  EXPECT_EQ(white_index(21), 0);
  EXPECT_EQ(white_index(108), 51);
  EXPECT_EQ(white_index(60), 23);  // middle C
  const Rect c_sharp = wide.key_rect(61);
  EXPECT_FLOAT_EQ(c_sharp.left, 72 + 24 * 28 - 0.3f * 28);
  EXPECT_NEAR(c_sharp.width(), 0.6f * 28, 1e-3);
  EXPECT_FLOAT_EQ(c_sharp.bottom, 800 + 62.0f);
}

TEST(KeyboardLayout, APressStrikesTheKeyUnderItSofterTowardsItsFarEnd) {
  const KeyboardLayout k = KeyboardLayout::in(kArea);
  const float c4 = 72 + 23 * 28;  // middle C's left edge
  struct Case {
    const char* what;
    float x, y;
    std::uint8_t key, velocity;
  };
  const Case cases[] = {
      {"white key's far end", c4 + 8, 800, 60, 4},
      {"white key's front", c4 + 8, 900, 60, 120},
      {"white key below the black keys", c4 + 27, 870, 60, 85},
      {"black key's far end", c4 + 28, 800, 61, 4},
      {"black key's own front", c4 + 28, 862, 61, 120},
      {"between two black keys, up high", c4 + 42, 810, 62, 16},
      {"A0 at the left edge", 72, 850, 21, 62},
      {"C8 at the right edge", 72 + 52 * 28, 850, 108, 62},
  };
  for (const Case& c : cases) {
    const auto hit = strike_at(k, c.x, c.y);
    ASSERT_TRUE(hit.has_value()) << c.what;
    EXPECT_EQ(hit->key, c.key) << c.what;
    EXPECT_EQ(hit->velocity, c.velocity) << c.what;
  }
  EXPECT_FALSE(strike_at(k, 40, 850).has_value()) << "beside the keys";
  EXPECT_FALSE(strike_at(KeyboardLayout::in({10, 10, 10, 50}), 10, 20).has_value()) << "no width";
  EXPECT_FALSE(strike_at(KeyboardLayout::in({10, 10, 500, 10}), 100, 10).has_value()) << "no height";
  EXPECT_FALSE(strike_at(k, std::nanf(""), 850).has_value());
}

class ScreenKeyboard : public BodyTest {
 protected:
  void SetUp() override {
    BodyTest::SetUp();
    piano();
    // All notes: every key the screen plays goes through the curve and is counted there.
    tessaline::touch::Touch t;
    t.all_notes = true;
    the_app().set_touch(t);
  }
  void keys(const Pointer& p) {
    body(p, [](Gui& g) { g.keyboard(kArea); });
  }
  // Notes struck so far, and the last one's input velocity.
  std::uint32_t struck() { return the_app().player()->touch()->last.load() >> 16; }
  std::uint8_t last_velocity() { return static_cast<std::uint8_t>(the_app().player()->touch()->last.load() >> 8); }
  static float white(int index) { return 72 + 28.0f * static_cast<float>(index) + 14; }
};

TEST_F(ScreenKeyboard, SlidingStrikesEachKeyOnceAndLettingGoReleasesIt) {
  keys(at(white(23), 880, true));
  EXPECT_EQ(the_app().takes().screen_key(), std::optional<std::uint8_t>(60));
  EXPECT_EQ(last_velocity(), 97);
  EXPECT_TRUE(gui().keyboard_held);
  keys(at(white(23) + 6, 890, true));  // still middle C
  EXPECT_EQ(struck(), 1u);
  keys(at(white(24), 880, true));
  keys(at(white(24) + 3, 880, true));
  keys(at(white(25), 880, true));
  keys(at(white(25), 700, true));  // off the keyboard: the last key goes on sounding
  EXPECT_EQ(struck(), 3u);
  EXPECT_EQ(the_app().takes().screen_key(), std::optional<std::uint8_t>(64));
  keys(at(white(25), 700, false));
  EXPECT_FALSE(the_app().takes().screen_key());
  EXPECT_FALSE(gui().keyboard_held);
  ASSERT_FALSE(the_app().takes().released_screen_keys().empty());
  EXPECT_EQ(the_app().takes().released_screen_keys().back().first, 64);
}

TEST_F(ScreenKeyboard, LettingGoOutsideTheWindowReleasesTheKeyOnTheNextFrame) {
  keys(at(white(10), 850, true));
  ASSERT_TRUE(the_app().takes().screen_key());
  keys(Pointer{});  // the pointer left the window and the button came up there
  EXPECT_FALSE(the_app().takes().screen_key());
  EXPECT_FALSE(gui().keyboard_held);
}

TEST_F(ScreenKeyboard, AKeyboardOfNoSizeTakesNoPress) {
  body(at(100, 850, true), [](Gui& g) { g.keyboard({100, 800, 100, 900}); });
  body(at(100, 850, false), [](Gui& g) { g.keyboard({100, 800, 100, 900}); });
  EXPECT_FALSE(the_app().takes().screen_key());
  EXPECT_EQ(struck(), 0u);
}

}  // namespace
}  // namespace sorvane_test
