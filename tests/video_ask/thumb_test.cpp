// The video box's preview kept on the box: made once per picture, shape and scheme, a failure
// taking the picture out, the note colour a new picture brings; the crop frame's place and the
// eyedropper's sampling.
#include <gtest/gtest.h>

#include "tessaline/video_ask/thumb.hpp"
#include "tessaline/video_ask/video_box.hpp"

namespace {

namespace video_ask = tessaline::video_ask;
using tessaline::video_ask::Rgb;
using tessaline::video_ask::ThemeName;

// A cover copy whose pixel (x, y) is (x, y, 7), full size or reduced.
video_ask::ThumbPixels cover(unsigned cw, unsigned ch, unsigned aw, unsigned ah, double reduction = 1.0) {
  // The cover size stays at full scale whatever the reduction is; only the kept pixels shrink, so
  // a caller can tell cover coordinates from kept ones.
  video_ask::ThumbPixels t;
  t.cover_width = cw;
  t.cover_height = ch;
  t.area_width = aw;
  t.area_height = ah;
  t.reduction = reduction;
  // Adding 0.5 before the cast rounds to the nearest whole pixel: 1000 at 0.5 gives 500.5, cut to
  // 500.
  t.full_width = reduction == 1.0 ? cw : static_cast<unsigned>(cw * reduction + 0.5);
  t.full_height = reduction == 1.0 ? ch : static_cast<unsigned>(ch * reduction + 0.5);
  // Three bytes a pixel, rows packed without padding; widening to size_t first keeps the product
  // from being worked out in unsigned.
  t.full_pixels.resize(std::size_t{t.full_width} * t.full_height * 3);
  for (unsigned y = 0; y < t.full_height; ++y)
    for (unsigned x = 0; x < t.full_width; ++x) {
      auto* p = t.full_pixels.data() + (std::size_t{y} * t.full_width + x) * 3;
      // The cast wraps past 255, so column 300 would read 44. The eyedropper cases stay at columns
      // 0 to 251, where a colour names its pixel without doubt.
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = 7;
    }
  return t;
}

TEST(ThumbCrop, TheShownPartFollowsThePositionAcrossOrDown) {
  struct Case {
    unsigned cw, ch, aw, ah;
    std::int64_t position;
    // Top left corner of the shown part in cover pixels, or nothing when the cover and the area
    // are the same size and there is nothing to move.
    std::optional<std::pair<unsigned, unsigned>> at;
  };
  // The position counts in thousandths of the spare length: 1584 - 1080 leaves 504 across, so 500
  // gives 252, while -70 and 1400 are held to 0 and 504. Down, 2560 - 560 leaves 2000, and 250
  // gives 500.
  const Case cases[] = {
      {1584, 1188, 1080, 1188, 500, std::pair{252u, 0u}},  {1584, 1188, 1080, 1188, 0, std::pair{0u, 0u}},
      {1584, 1188, 1080, 1188, 1000, std::pair{504u, 0u}}, {1584, 1188, 1080, 1188, -70, std::pair{0u, 0u}},
      {1584, 1188, 1080, 1188, 1400, std::pair{504u, 0u}}, {1920, 2560, 1920, 560, 250, std::pair{0u, 500u}},
      {1080, 1188, 1080, 1188, 500, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cw << "x" << c.ch << " at " << c.position);
    const auto shown = video_ask::shown_part(cover(c.cw, c.ch, c.aw, c.ah), c.position);
    // This must stop the test on a mismatch, because the corner check below dereferences the
    // expected value whenever a part is shown.
    ASSERT_EQ(shown.has_value(), c.at.has_value());
    if (shown) {
      EXPECT_EQ(std::pair(shown->x0, shown->y0), *c.at);
    }
  }
}

TEST(ThumbEyedropper, SamplesAboutFiveByFiveCoverPixelsUnderThePointer) {
  const auto photo = cover(200, 100, 100, 100);
  const auto pano = cover(1000, 100, 100, 100, 0.5);  // 500 x 50 kept; a square of 3 (round(2.5))
  struct Case {
    const video_ask::ThumbPixels* t;
    float fx, fy;
    Rgb colour;
  };
  // Red and green rise by one a pixel, so the average over a square equals its middle pixel:
  // columns 195 to 199 give 197.
  const Case cases[] = {
      {&photo, 0.5f, 0.5f, {100, 50, 7}},    // x 98..102, y 48..52
      {&photo, 0.0f, 0.0f, {2, 2, 7}},       // the square held inside: 0..4
      {&photo, 1.0f, 1.0f, {197, 97, 7}},    // the very edge samples the last column: 195..199
      {&photo, -0.3f, 2.0f, {2, 97, 7}},     // outside the image: clamped
      {&pano, 0.5f, 0.5f, {250, 25, 7}},     // cover (500, 50) is kept pixel (250, 25): 249..251
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fx << ", " << c.fy);
    EXPECT_EQ(video_ask::sample(*c.t, c.fx, c.fy), c.colour);
  }
}

// GoogleTest builds a new fixture for each test, so the box and the counter start afresh.
class BoxThumb : public testing::Test {
 protected:
  video_ask::VideoBox box;
  int made = 0;
  bool fail = false;
  // The lambda holds the fixture by pointer and reads the failure flag at each call, so a test can
  // set it after construction.
  video_ask::ThumbMaker maker = [this](const std::filesystem::path&, bool landscape,
                                  ThemeName) -> std::expected<video_ask::ThumbPixels, std::string> {
    // Counted before the failure check, so failed attempts count too.
    ++made;
    if (fail) return std::unexpected(std::string("The background picture sea.jpg couldn't be read. Choose a JPEG or PNG photo."));
    // The two shapes differ in width, 20 against 10, which lets a test see which one was asked
    // for.
    auto t = cover(landscape ? 20 : 10, 10, 10, 10);
    t.vivid = {200, 40, 90};
    return t;
  };
};

TEST_F(BoxThumb, MadeOncePerPictureShapeAndScheme) {
  EXPECT_EQ(box.thumb(maker), nullptr) << "no picture, no preview";
  box.choices.picture = "/p/sea.jpg";
  ASSERT_NE(box.thumb(maker), nullptr);
  box.preview->texture = std::make_shared<int>(1);
  // A weak pointer owns nothing, so it expires once the box drops its preview, and shows the
  // release without prolonging the texture's life.
  std::weak_ptr<void> texture = box.preview->texture;
  (void)box.thumb(maker);
  EXPECT_EQ(made, 1) << "kept";
  EXPECT_FALSE(texture.expired());
  box.choices.theme = ThemeName::Light;
  (void)box.thumb(maker);
  EXPECT_EQ(made, 2) << "a new scheme makes it again";
  EXPECT_TRUE(texture.expired()) << "and releases the old texture";
  box.choices.landscape = true;
  EXPECT_EQ(box.thumb(maker)->pixels.cover_width, 20u);
  // The same file spelt differently: paths compare by their text, so this is a new picture. It is
  // the fourth making, after the first, the scheme and the shape.
  box.choices.picture = "/p/./sea.jpg";
  (void)box.thumb(maker);
  EXPECT_EQ(made, 4) << "another path";
}

TEST_F(BoxThumb, AFailureTakesThePictureOutWithItsMessage) {
  box.choices.picture = "/p/sea.jpg";
  fail = true;
  EXPECT_EQ(box.thumb(maker), nullptr);
  // With the picture gone, the box is back in the state where no preview is asked of the maker.
  EXPECT_FALSE(box.choices.picture);
  EXPECT_FALSE(box.preview);
  EXPECT_EQ(box.picture_error, "The background picture sea.jpg couldn't be read. Choose a JPEG or PNG photo.");
}

TEST_F(BoxThumb, ANewPictureTakesItsKeptColourOrTheOneItSuggestsWithoutKeepingIt) {
  box.choices.picture = "/p/sea.jpg";
  (void)box.thumb(maker);
  EXPECT_EQ(box.choices.note, (video_ask::NoteColour{video_ask::Way::Eyedropper, {200, 40, 90}}));
  EXPECT_TRUE(box.choices.colours.empty()) << "not kept until the user changes it";
  // An unset note is what lets the box choose again; the picture is unchanged, so the choice does
  // not depend on a new path.
  box.choices.note.reset();
  // The kept entry must win over the maker's vivid colour, which is still {200, 40, 90}.
  box.choices.colours[video_ask::picture_key("/p/sea.jpg")] = video_ask::Kept{video_ask::Way::Picker, {1, 2, 3}, 500, 500};
  (void)box.thumb(maker);
  EXPECT_EQ(box.choices.note, (video_ask::NoteColour{video_ask::Way::Picker, {1, 2, 3}}));
  // The picker entry is still kept for this picture, so this shows that a note already set
  // outranks it.
  box.choices.note = video_ask::NoteColour{video_ask::Way::Theme, {}};
  (void)box.thumb(maker);
  EXPECT_EQ(box.choices.note, (video_ask::NoteColour{video_ask::Way::Theme, {}})) << "a chosen colour stays";
}

}  // namespace
