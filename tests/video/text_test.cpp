// Measuring, fitting and drawing lines of text with the built-in typeface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tessaline/video/text.hpp"

namespace {

using tessaline::video::text::Fonts;

const Fonts& fonts() {
  static const Fonts f;
  return f;
}

TEST(TextFit, StepsDownBy2ThenShortens) {
  const Fonts& f = fonts();
  EXPECT_EQ(f.fit("Hi", 1, 64, 44, 1000), (std::pair<std::string, float>{"Hi", 64}));
  const std::string title = "A Song Title";
  const float at60 = f.width(title, 1, 60);
  ASSERT_GT(f.width(title, 1, 62), at60);
  EXPECT_EQ(f.fit(title, 1, 64, 44, at60), (std::pair<std::string, float>{title, 60}));
  const auto [cut, size] = f.fit(title, 1, 64, 44, f.width(title, 1, 44) - 1);
  EXPECT_EQ(size, 44);
  EXPECT_TRUE(cut.ends_with("\u2026")) << cut;
  EXPECT_LE(f.width(cut, 1, 44), f.width(title, 1, 44) - 1);
}

TEST(TextFit, ShorteningKeepsWhatFitsAndDropsASpaceBeforeTheEllipsis) {
  const Fonts& f = fonts();
  const std::string text = "ab cdef";
  EXPECT_EQ(f.fit(text, 0, 30, 30, f.width("ab c\u2026", 0, 30)).first, "ab c\u2026");
  EXPECT_EQ(f.fit(text, 0, 30, 30, f.width("ab \u2026", 0, 30)).first, "ab\u2026");
  EXPECT_EQ(f.fit(text, 0, 30, 30, 1).first, "\u2026");
}

TEST(TextFaces, FallbackAndMissingGlyphs) {
  const Fonts& f = fonts();
  const auto [main, g] = f.face(0, U'A');
  EXPECT_NE(g, 0u);
  // A character the built-in face lacks comes from the system font when it is there.
  if (f.has_fallback(0)) {
    EXPECT_NE(f.face(0, U'\u2603').first, main);
  }
  // White space keeps the main face even without a glyph; a character nobody has draws glyph 0.
  EXPECT_EQ(f.face(0, U'\u3000').first, main);
  const auto [none_face, none] = f.face(0, U'\uE000');
  EXPECT_EQ(none, 0u);
  EXPECT_EQ(none_face, main);
  const auto adv = f.advances("\uE000", 0, 40);
  ASSERT_EQ(adv.size(), 1u);
  EXPECT_GT(adv[0].advance, 0.0f);
}

std::vector<std::uint8_t> drawn(const std::string& text, float x, bool centred) {
  std::vector<std::uint8_t> px(200 * 60 * 3, 0);
  fonts().draw(px, 200, text, 1, 40, x, 45, centred, {255, 255, 255});
  return px;
}

TEST(TextDraw, CentredTextStartsAtTheRoundedHalf) {
  const std::string text = "Wig";
  const float total = fonts().width(text, 1, 40);
  const auto centred = drawn(text, 100.0f, true);
  EXPECT_EQ(centred, drawn(text, std::round(100.0f - total * 0.5f), false));
  EXPECT_NE(std::ranges::count(centred, 255), 0);
  // Glyphs past the picture's edges are cut, not wrapped.
  const auto off = drawn("WWWWWWWWWWWWWWWW", 150.0f, false);
  for (unsigned y = 0; y < 60; ++y)
    for (unsigned x = 0; x < 140; ++x) EXPECT_EQ(off[(y * 200 + x) * 3], 0) << x << "," << y;
}

}  // namespace
