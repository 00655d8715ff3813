// The video box's preview of a picture: the small picture and the cover copy it samples, their
// sizes and flattening colours. How fast a large photo's preview is made is bench/thumb's.
#include <gtest/gtest.h>

#include "tessaline/video/hand.hpp"
#include "tests/support/temp_home.hpp"
#include "tests/video/pictures.hpp"

namespace {

using namespace video_test;
using tessaline::video_ask::Rgb;
using tessaline::video_ask::ThemeName;
namespace hand = tessaline::video::hand;

// Writes pictures into a temporary folder and asks hand::thumb_pixels for their preview and cover
// copy. The preview keeps the whole picture's shape, while the copy is scaled to cover the video's
// picture area. The tests work through sizes, reduction, flattening colours and the error text.
class Thumb : public sorvane_test::TempHome {};

TEST_F(Thumb, ALargePhotoForATallVideoIsCroppedAcrossToTheVideosShape) {
  write_jpeg(root() / "photo.jpg", 4000, 3000, [](unsigned x, unsigned) { return Rgb{static_cast<std::uint8_t>(x % 256), 90, 160}; });
  auto t = hand::thumb_pixels(root() / "photo.jpg", false, ThemeName::Ondra);
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->preview_width, 320u);
  EXPECT_EQ(t->preview_height, 240u);
  EXPECT_EQ(t->preview_pixels.size(), 320u * 240u * 3u);
  // Covering 1080 x 1188 needs a scale of 1188 / 3000 = 0.396, so the width becomes 4000 * 0.396 =
  // 1584, of which the area shows 1080.
  EXPECT_EQ(t->cover_width, 1584u);
  EXPECT_EQ(t->cover_height, 1188u);
  EXPECT_EQ(t->full_width, 1584u);
  EXPECT_EQ(t->full_pixels.size(), 1584u * 1188u * 3u);
  EXPECT_EQ(t->reduction, 1.0);
  EXPECT_EQ(t->area_width, 1080u);
  EXPECT_EQ(t->area_height, 1188u);
}

TEST_F(Thumb, APanoramaForAWideVideoKeepsAReducedCopy) {
  write_jpeg(root() / "pano.jpg", 20000, 500, [](unsigned, unsigned) { return Rgb{40, 120, 60}; });
  auto t = hand::thumb_pixels(root() / "pano.jpg", true, ThemeName::Ondra);
  ASSERT_TRUE(t) << t.error();
  // Scaled to 560 high the picture would be 22400 wide. Times 0.97808 that is 21909 x 548 after
  // rounding, and the cover width follows from this rounded copy: 560 * 21909 / 548 = 22389.
  EXPECT_NEAR(t->reduction, 0.97808, 0.000005);
  EXPECT_EQ(t->full_width, 21909u);
  EXPECT_EQ(t->full_height, 548u);
  EXPECT_EQ(t->cover_width, 22389u);
  EXPECT_EQ(t->cover_height, 560u);
  EXPECT_EQ(t->preview_width, 560u);
}

TEST_F(Thumb, TransparencyLiesOverTheDarkGreyInThePreviewAndTheSchemesBackgroundInTheCopy) {
  // Every pixel is white but fully transparent, so any white in the result means that alpha was
  // ignored. The size is the area's 1080 x 1188 divided by 9.
  write_png(root() / "clear.png", 120, 132, [](unsigned, unsigned) { return Rgb{255, 255, 255}; },
            [](unsigned, unsigned) { return std::uint8_t{0}; });
  const std::pair<ThemeName, Rgb> cases[] = {
      {ThemeName::Ondra, {15, 17, 21}}, {ThemeName::Warm, {21, 17, 15}}, {ThemeName::Light, {233, 236, 240}}};
  for (const auto& [theme, under] : cases) {
    SCOPED_TRACE(static_cast<int>(theme));
    auto t = hand::thumb_pixels(root() / "clear.png", false, theme);
    ASSERT_TRUE(t) << t.error();
    EXPECT_EQ((Rgb{t->preview_pixels[0], t->preview_pixels[1], t->preview_pixels[2]}), (Rgb{15, 17, 21}));
    EXPECT_EQ((Rgb{t->full_pixels[0], t->full_pixels[1], t->full_pixels[2]}), under);
    EXPECT_EQ(t->cover_width, 1080u) << "the area's own shape is not cropped";
    EXPECT_EQ(t->cover_height, 1188u);
  }
}

TEST_F(Thumb, APictureThatCannotBeReadIsNamed) {
  std::ofstream(root() / "fake.jpg") << "not a photo";
  auto t = hand::thumb_pixels(root() / "fake.jpg", false, ThemeName::Ondra);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error(), "The background picture fake.jpg couldn't be read. Choose a JPEG or PNG photo.");
}

}  // namespace
