// Which pictures a video may use, how they open, and the small picture and its colour.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "tessaline/video/backdrop.hpp"
#include "tessaline/video/hand.hpp"
#include "tessaline/video/picture_fit.hpp"
#include "tests/support/temp_home.hpp"
#include "tests/video/pictures.hpp"

namespace {

using namespace video_test;
namespace backdrop = tessaline::video::backdrop;
namespace video_ask = tessaline::video_ask;
using tessaline::video_ask::Rgb;

class Backdrop : public sorvane_test::TempHome {
 protected:
  // Writes one byte, then stretches or cuts the file to the wanted size, so the 50 MB cases need
  // no real picture data. Since these files hold no picture, an accepted one shows that allowed()
  // goes by path, kind and size and leaves the contents to backdrop::open().
  std::filesystem::path plain_file(const std::string& name, std::uintmax_t size = 10) const {
    const auto p = root() / name;
    std::ofstream(p) << "x";
    std::filesystem::resize_file(p, size);
    return p;
  }
};

TEST_F(Backdrop, WhichPathsMayBeUsed) {
  const auto unreadable = [](const std::string& n) {
    return "The background picture " + n + " couldn't be read. Choose a JPEG or PNG photo.";
  };
  // Both names end in a picture extension, so the kind of file has to decide: the directory gets
  // the same answer as a missing file, the pipe the answer for an unreadable one.
  std::filesystem::create_directory(root() / "pics.jpg");
  ::mkfifo((root() / "pipe.png").c_str(), 0600);
  // Extensions match in either case, and 50,000,000 bytes is the last size accepted. To
  // std::filesystem ".png" is a name without an extension, so it is refused like "nodot". A
  // relative path is refused too, and the message shows just its last part.
  const struct {
    std::filesystem::path path;
    std::optional<std::string> message;
  } cases[] = {
      {plain_file("a.JPG"), std::nullopt},
      {plain_file("b.Jpeg"), std::nullopt},
      {plain_file("c.png", 50'000'000), std::nullopt},
      {plain_file("d.png", 50'000'001),
       "The background picture d.png is too large. Choose one under 100 megapixels and 50 MB."},
      {plain_file(".png"), unreadable(".png")},
      {plain_file("nodot"), unreadable("nodot")},
      {plain_file("a.gif"), unreadable("a.gif")},
      {"relative/a.png", unreadable("a.png")},
      {root() / "pics.jpg", "The background picture pics.jpg isn't there any more."},
      {root() / "gone.png", "The background picture gone.png isn't there any more."},
      {root() / "pipe.png", unreadable("pipe.png")},
  };
  for (const auto& c : cases) EXPECT_EQ(video_ask::allowed(c.path), c.message) << c.path;
  // A relative path can't be placed, nor can a name of 1000 bytes, longer than file systems
  // usually allow. A path whose parent folder is missing still counts as Local.
  EXPECT_EQ(video_ask::local_path("song.png"), video_ask::PathPlace::Unsure);
  EXPECT_EQ(video_ask::local_path("/" + std::string(1000, 'a')), video_ask::PathPlace::Unsure);
  EXPECT_EQ(video_ask::local_path(root() / "missing" / "deeper.png"), video_ask::PathPlace::Local);
}

TEST_F(Backdrop, SizeLimitsAndOrientation) {
  const auto grey = [](unsigned, unsigned) { return Rgb{100, 100, 100}; };
  // 20000 x 5000 is exactly 100,000,000 pixels and passes. The next file has about 2 million
  // pixels but one side over 20000; the third keeps both sides under that and fails on its 108
  // million pixels.
  write_jpeg_header(root() / "ok.jpg", 20000, 5000);
  write_jpeg_header(root() / "wide.jpg", 20001, 100);
  write_jpeg_header(root() / "many.jpg", 12000, 9000);
  write_jpeg(root() / "turned.jpg", 8, 4, grey, 6);
  // EXIF orientations run from 1 to 8. The 9 doesn't stop the file from opening; it gives
  // orientation 0.
  write_jpeg(root() / "odd.jpg", 8, 4, grey, 9);
  write_png(root() / "plain.png", 3, 2, grey);
  // Starts with the JPEG marker, so a look at the first two bytes isn't enough to refuse it.
  std::ofstream(root() / "broken.jpg") << "\xFF\xD8 not a picture";
  auto ok = backdrop::open(root() / "ok.jpg");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->width, 20000u);
  EXPECT_EQ(backdrop::open(root() / "wide.jpg").error(), video_ask::too_large(root() / "wide.jpg"));
  EXPECT_EQ(backdrop::open(root() / "many.jpg").error(), video_ask::too_large(root() / "many.jpg"));
  EXPECT_EQ(backdrop::open(root() / "turned.jpg")->orientation, 1u);
  EXPECT_EQ(backdrop::open(root() / "odd.jpg")->orientation, 0u);
  EXPECT_EQ(backdrop::open(root() / "plain.png")->height, 2u);
  EXPECT_EQ(backdrop::open(root() / "broken.jpg").error(), video_ask::unreadable(root() / "broken.jpg"));
  EXPECT_EQ(backdrop::orientation_of_exif(5), 11u);
  EXPECT_EQ(backdrop::orientation_of_exif(8), 3u);
}

TEST(BackdropBlur, AveragesAWindowWithRepeatedEdges) {
  // Three RGB pixels with values in red alone: 0, 30 and 60. Radius 2 makes a window of 5, and the
  // 2 added before dividing rounds to the nearest. Sums must use the unblurred values: with the 18
  // already in place of pixel 0, line[3] would be (18 + 18 + 30 + 60 + 60 + 2) / 5 = 37, not 30.
  std::vector<std::uint8_t> line = {0, 0, 0, 30, 0, 0, 60, 0, 0};
  backdrop::blur(line, 3, 1, 9, 3, 2);
  // j = 0 sums the pixels at 0, 0, 0, 1, 2: (0 + 0 + 0 + 30 + 60 + 2) / 5.
  EXPECT_EQ(line[0], 18);
  EXPECT_EQ(line[3], 30);   // (0 + 0 + 30 + 60 + 60 + 2) / 5
  EXPECT_EQ(line[6], 42);   // (0 + 30 + 60 + 60 + 60 + 2) / 5
  // Green stays 0, so the channels aren't mixed.
  EXPECT_EQ(line[1], 0);
}

TEST_F(Backdrop, TheSmallPictureIsUprightAndFittedIn560By240) {
  // Stored red above blue; EXIF 6 turns it a quarter clockwise: blue on the left, red on the right.
  write_jpeg(root() / "turned.jpg", 300, 400, [](unsigned, unsigned y) { return y < 200 ? Rgb{255, 0, 0} : Rgb{0, 0, 255}; }, 6);
  auto small = tessaline::video::hand::small_picture(root() / "turned.jpg");
  ASSERT_TRUE(small) << small.error();
  // The turn comes before the fit: 300 x 400 becomes 400 x 300, and min(560 / 400, 240 / 300) =
  // 0.8 gives 320 x 240. Fitting the stored shape first would give 180 x 240.
  EXPECT_EQ(small->width, 320u);
  EXPECT_EQ(small->height, 240u);
  const auto at = [&](unsigned x, unsigned y) {
    // Rows follow each other without padding, three bytes to a pixel.
    const std::uint8_t* p = small->rgb.data() + (y * small->width + x) * 3;
    return Rgb{p[0], p[1], p[2]};
  };
  // Both points lie far from the seam at x = 160, and the bounds are loose because JPEG and
  // scaling shift the colours a little.
  EXPECT_GT(at(20, 120)[2], 200);
  EXPECT_LT(at(20, 120)[0], 40);
  EXPECT_GT(at(300, 120)[0], 200);
  EXPECT_LT(at(300, 120)[2], 40);
  EXPECT_EQ(tessaline::video::hand::picture_colour(root() / "turned.jpg").has_value(), true);
}

TEST_F(Backdrop, TransparencyLiesOverTheDarkGreyAndPictureColoursComeFromTheSmallPicture) {
  write_png(root() / "clear.png", 40, 20, [](unsigned, unsigned) { return Rgb{255, 255, 255}; },
            [](unsigned, unsigned) { return std::uint8_t{0}; });
  auto small = tessaline::video::hand::small_picture(root() / "clear.png");
  ASSERT_TRUE(small) << small.error();
  // Small pictures are enlarged as well: min(560 / 40, 240 / 20) = 12, so 40 x 20 becomes 480 x
  // 240.
  EXPECT_EQ(small->width, 480u);
  // The hidden white of fully transparent pixels must not show through.
  EXPECT_EQ((Rgb{small->rgb[0], small->rgb[1], small->rgb[2]}), (Rgb{15, 17, 21}));
  EXPECT_EQ(tessaline::video::hand::picture_colour(root() / "clear.png"), (Rgb{137, 146, 153}));
  write_png(root() / "red.png", 40, 20, [](unsigned, unsigned) { return Rgb{220, 30, 30}; });
  const auto red = tessaline::video::hand::picture_colour(root() / "red.png");
  ASSERT_TRUE(red);
  EXPECT_GT((*red)[0], 150);
  // No a.gif is made here, yet the message isn't the one for a missing file: the extension is
  // judged before the file is looked up.
  EXPECT_EQ(tessaline::video::hand::picture_colour(root() / "a.gif").error(),
            "The background picture a.gif couldn't be read. Choose a JPEG or PNG photo.");
}

TEST(CoverFit, ThePictureCoversTheAreaAndVeryLargeCopiesAreReduced) {
  using tessaline::video::picture_fit::cover_fit;
  const auto photo = cover_fit(1080, 1188, 4000, 3000);  // s = max(0.27, 0.396)
  EXPECT_EQ(photo.width, 1584u);
  EXPECT_EQ(photo.height, 1188u);
  EXPECT_EQ(photo.reduction, 1.0);
  // The height decides: 560 / 500 = 1.12 gives 22400 x 560. Reduced by 0.97808 and rounded, that
  // is 21909 x 548. The stored width follows from the rounded sides, 21909 * 560 / 548 = 22389,
  // and so differs a little from 22400.
  const auto panorama = cover_fit(1920, 560, 20000, 500);
  EXPECT_EQ(panorama.width, 22400u);
  EXPECT_NEAR(panorama.reduction, 0.97808, 0.000005);
  EXPECT_EQ(panorama.full_width, 21909u);
  EXPECT_EQ(panorama.full_height, 548u);
  EXPECT_EQ(panorama.stored_width, 22389u);
  EXPECT_EQ(panorama.stored_height, 560u);
  // Both ratios are exactly 0.5, so rounding must not add a pixel to either side.
  const auto exact = cover_fit(1920, 560, 3840, 1120);
  EXPECT_EQ(exact.width, 1920u);
  EXPECT_EQ(exact.height, 560u);
}

TEST(HexColour, OnlySevenBytesOfHash) {
  using tessaline::video_ask::hex_colour;
  EXPECT_EQ(hex_colour("#ff8800"), (Rgb{255, 136, 0}));
  EXPECT_EQ(hex_colour("#FF8800"), (Rgb{255, 136, 0}));
  // "#+12345" and "# ff880" have the right length and a hash, but a lenient number parser would
  // accept the sign or the space, so each digit has to be checked.
  for (const char* bad : {"ff8800", "#ff880", "#ff88000", "#gg0000", "#+12345", "# ff880", "", "#fff"})
    EXPECT_EQ(hex_colour(bad), std::nullopt) << bad;
}

}  // namespace
