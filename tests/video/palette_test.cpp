// Colour conversion and the vivid note colour of a photo.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tessaline/video/nv12.hpp"
#include "tessaline/video/palette.hpp"

namespace {

using tessaline::video_ask::Rgb;
namespace palette = tessaline::video::palette;

// Feeds made-up pixel buffers to the palette functions and to rgb_to_nv12 and compares the results
// with known colours or with a floating-point reference. filled() makes plain areas of packed RGB,
// and joining two of them gives a photo with known shares of each colour. The NV12 tests check the
// two ends of the range exactly and random pixels to within one step.
std::vector<std::uint8_t> filled(std::size_t pixels, Rgb c) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < pixels; ++i) out.insert(out.end(), c.begin(), c.end());
  return out;
}

TEST(Palette, LabToSrgbAtTheEndsAndOutsideTheGamut) {
  EXPECT_EQ(palette::rgb(100, 0, 0), (Rgb{255, 255, 255}));
  EXPECT_EQ(palette::rgb(0, 0, 0), (Rgb{0, 0, 0}));
  // A Lab colour that sRGB cannot show gives no value instead of the nearest colour.
  EXPECT_EQ(palette::rgb(50, 100, 0), std::nullopt);
  // An independent value: sRGB red is L 53.24, a 80.09, b 67.20.
  EXPECT_EQ(palette::rgb(53.2408, 80.0925, 67.2032), (Rgb{255, 0, 0}));
}

TEST(Palette, VividFallsBackToABluishGreyWithoutAVividHue) {
  const Rgb fallback{137, 146, 153};
  // An empty photo has no pixels to group and must still give a colour.
  EXPECT_EQ(palette::vivid({}), fallback);
  EXPECT_EQ(palette::vivid(filled(560 * 240, {128, 128, 128})), fallback);
  EXPECT_EQ(palette::vivid(filled(1000, {255, 255, 255})), fallback);
  // A colourful spot on 1 % of a grey photo does not compete.
  auto photo = filled(9900, {90, 90, 90});
  // 100 red pixels after 9900 grey ones make exactly 1 % of the photo.
  const auto spot = filled(100, {255, 0, 0});
  photo.insert(photo.end(), spot.begin(), spot.end());
  EXPECT_EQ(palette::vivid(photo), fallback);
}

TEST(Palette, VividPrefersTheBetterScoringOfTwoEqualAreas) {
  auto photo = filled(5000, {255, 0, 0});
  const auto blue = filled(5000, {0, 0, 255});
  photo.insert(photo.end(), blue.begin(), blue.end());
  EXPECT_EQ(palette::vivid(photo), (Rgb{255, 0, 0}));
  const auto groups = palette::groups(photo);
  ASSERT_EQ(groups.size(), 2u);
  // Only the sum is checked, so the test does not depend on the order of the two groups.
  EXPECT_DOUBLE_EQ(groups[0].share + groups[1].share, 1.0);
}

TEST(Palette, SchemesHoldTheirColours) {
  using tessaline::video_ask::ThemeName;
  using tessaline::video::draw::scheme;
  EXPECT_EQ(scheme(ThemeName::Ondra).background, (Rgb{15, 17, 21}));
  EXPECT_EQ(scheme(ThemeName::Warm).glow, (Rgb{255, 122, 89}));
  EXPECT_EQ(scheme(ThemeName::Light).keyboard_gap, (Rgb{95, 102, 114}));
}

// BT.709 in TV range, from the standard's coefficients in floating point.
struct Yuv {
  double y, u, v;
};
Yuv reference(double r, double g, double b) {
  const double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
  const double yy = kr * r + kg * g + kb * b;
  // White has yy = 255, so Y is 16 + 219 = 235 and both differences are 0, giving 128. Pure blue
  // has yy = 18.411, and its U is 128 + 112 = 240, the top of the chroma range.
  return {16 + 219 * yy / 255, 128 + 224 * (b - yy) / (2 * (1 - kb)) / 255, 128 + 224 * (r - yy) / (2 * (1 - kr)) / 255};
}

TEST(Nv12, WhiteAndBlackAtTheEndsOfTvRange) {
  for (const auto& [c, y] : {std::pair{Rgb{255, 255, 255}, 235}, std::pair{Rgb{0, 0, 0}, 16}}) {
    const auto rgb = filled(4, c);
    // Four Y bytes and one shared U, V pair for a 2 x 2 picture.
    std::vector<std::uint8_t> nv12(6);
    tessaline::video::rgb_to_nv12(rgb, 2, 2, nv12);
    EXPECT_EQ(nv12, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(y),
                                                static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(y), 128, 128}));
  }
}

TEST(Nv12, AgreesWithTheStandardWithinOneStep) {
  // A fixed seed makes a failure repeatable; it is also printed with each mismatch.
  const unsigned seed = 19;
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  const unsigned w = 64, h = 32;
  std::vector<std::uint8_t> rgb(w * h * 3);
  for (auto& b : rgb) b = static_cast<std::uint8_t>(byte(gen));
  std::vector<std::uint8_t> nv12(w * h * 3 / 2);
  tessaline::video::rgb_to_nv12(rgb, w, h, nv12);
  for (unsigned y = 0; y < h; y += 2) {
    for (unsigned x = 0; x < w; x += 2) {
      double sum[3] = {0, 0, 0};
      for (unsigned dy = 0; dy < 2; ++dy) {
        for (unsigned dx = 0; dx < 2; ++dx) {
          const std::size_t p = ((y + dy) * w + x + dx) * 3;
          const Yuv e = reference(rgb[p], rgb[p + 1], rgb[p + 2]);
          EXPECT_NEAR(nv12[(y + dy) * w + x + dx], e.y, 1.0) << "seed " << seed;
          for (std::size_t c = 0; c < 3; ++c) sum[c] += rgb[p + c];
        }
      }
      // One U, V pair stands for a 2 x 2 block, so its reference comes from the block's mean
      // colour.
      const Yuv e = reference(sum[0] / 4, sum[1] / 4, sum[2] / 4);
      // The chroma plane follows the w * h Y bytes, with rows of w bytes holding U and V in turn.
      // For x = 4, y = 2 the U is at 2048 + 64 + 4 = 2116 and the V right after it.
      EXPECT_NEAR(nv12[w * h + (y / 2) * w + x], e.u, 1.0) << "seed " << seed;
      EXPECT_NEAR(nv12[w * h + (y / 2) * w + x + 1], e.v, 1.0) << "seed " << seed;
    }
  }
}

}  // namespace
