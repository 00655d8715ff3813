// The sound area: the pictures carried inside the program, their shrink and how they cover an
// area, made into a texture once per window; against a real App the selection row's lists for
// the piano and the winds, and the Character panel's buttons.
#include <gtest/gtest.h>

#include <imgui.h>

#include "tessaline/live/gui/screen_parts.hpp"
#include "tessaline/live/gui/sound_picture.hpp"
#include "tests/gui/body_frame.hpp"

namespace sorvane_test {
namespace {

using namespace tessaline::live::gui;
using tessaline::live::ListBox;

TEST(SoundPicture, ThePicturesAreEightBitRgbAtTheirSizes) {
  struct Case {
    int which, width, height;
  };
  for (const Case c : {Case{0, 2079, 756}, Case{1, 2079, 483}}) {
    const auto p = decode_picture(sound_picture_png(c.which));
    ASSERT_TRUE(p.has_value()) << c.which;
    EXPECT_EQ(p->width, c.width);
    EXPECT_EQ(p->height, c.height);
    ASSERT_EQ(p->rgba.size(), static_cast<std::size_t>(c.width * c.height * 4));
    EXPECT_EQ(p->rgba[3], 255) << "RGB comes opaque";
  }
  // It begins like a PNG and then breaks off, so a decoder that looked only at the first bytes
  // would be caught.
  const std::vector<unsigned char> junk{0x89, 'P', 'N', 'G', 0, 1, 2, 3};
  EXPECT_FALSE(decode_picture(junk).has_value());
}

TEST(SoundPicture, ShrinkByTheWholeFactorTheRendererNeeds) {
  // The factor is the longer side over the limit, rounded up: 2079 / 2048 gives 2. A limit of 100
  // counts as 256, and 2079 / 256 = 8.1 gives 9.
  EXPECT_EQ(shrink_factor(2079, 756, 2048), 2);
  EXPECT_EQ(shrink_factor(2079, 756, 16384), 1);
  EXPECT_EQ(shrink_factor(2079, 756, 100), 9) << "a limit of at least 256";
  Pixels p{3, 2, {}};
  // Red runs 0, 10, 20 in the first row and 30, 40, 50 in the second. Halving averages the left 2
  // by 2 block to 20 and drops the third column, which fills no whole block.
  for (int i = 0; i < 6; ++i) p.rgba.insert(p.rgba.end(), {static_cast<unsigned char>(10 * i), 0, 255, 255});
  const Pixels half = shrunk(p, 2);
  ASSERT_EQ(half.width, 1);
  ASSERT_EQ(half.height, 1);
  EXPECT_EQ(half.rgba[0], (0 + 10 + 30 + 40) / 4);
  const auto hidden = decode_picture(sound_picture_png(0));
  ASSERT_TRUE(hidden.has_value());
  const Pixels small = shrunk(*hidden, shrink_factor(hidden->width, hidden->height, 2048));
  EXPECT_EQ(small.width, 1039);
  EXPECT_EQ(small.height, 378);
}

TEST(SoundPicture, ThePictureCoversItsAreaCutMostlyAtTheBottom) {
  // Filling twice the width doubles the height too, so half of the picture is cut: 0.1 at the top
  // and 0.4 at the bottom.
  const auto wide = cover(2 * 2079, 756, 2079, 756);  // twice as wide as the picture
  ASSERT_TRUE(wide.has_value());
  EXPECT_FLOAT_EQ(wide->uv0.x, 0);
  EXPECT_FLOAT_EQ(wide->uv1.x, 1);
  EXPECT_FLOAT_EQ(wide->uv0.y, 0.1f);
  EXPECT_FLOAT_EQ(wide->uv1.y, 0.6f);
  const auto tall = cover(1000, 756, 2079, 756);
  ASSERT_TRUE(tall.has_value());
  EXPECT_FLOAT_EQ(tall->uv0.y, 0);
  EXPECT_FLOAT_EQ(tall->uv1.y, 1);
  // Too narrow an area cuts the sides evenly: 1000 of 2079 columns stay, about 0.26 is lost on
  // each side.
  EXPECT_NEAR(tall->uv0.x, (1 - 1000 / 2079.0) / 2, 1e-6);
  EXPECT_FALSE(cover(0, 100, 2079, 756).has_value());
  EXPECT_FALSE(cover(100, -1, 2079, 756).has_value());
}

const ScreenFrame kScreen{.area = {0, 0, 1600, 992}, .x0 = 8, .right = 1592};

class SoundArea : public BodyTest {
 protected:
  void SetUp() override {
    BodyTest::SetUp();
    piano();
    // The count after adding serves as the texture's id, so ids start at 1 and none is null.
    backend_.texture = [this](int w, int h, const unsigned char*) {
      made_.emplace_back(w, h);
      return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(made_.size()));
    };
    // ImGui::GetIO works on the current context, so the backend is attached only after a first,
    // empty frame.
    body({}, [](Gui&) {});
    ImGui::GetIO().UserData = &backend_;
  }
  void TearDown() override {
    // ImGui holds a bare pointer to a member of this fixture; it is taken back before the base
    // class tears down.
    ImGui::GetIO().UserData = nullptr;
    BodyTest::TearDown();
  }
  void draw(const Pointer& p, const ScreenFrame& s = kScreen) {
    body(p, [&](Gui& g) { sound_area(g, s); });
  }
  // A click takes two frames, one with the button down and one with it up at the same place.
  void click(float x, float y) {
    draw(at(x, y, true));
    draw(at(x, y, false));
  }
  tessaline::live::gui::Backend backend_;
  std::vector<std::pair<int, int>> made_;
};

TEST_F(SoundArea, EachPictureBecomesATextureOnceAtItsFirstUse) {
  the_app().view().choose_slider_set(1);
  draw({});
  draw({});
  the_app().view().choose_slider_set(2);
  draw({});
  draw({});
  // Four frames make only two textures, in the order the slider sets were chosen, both at full
  // size.
  EXPECT_EQ(made_, (std::vector<std::pair<int, int>>{{2079, 756}, {2079, 483}}));
}

TEST_F(SoundArea, AnAreaOfFortyPointsOrLessShowsNoPicture) {
  the_app().view().choose_slider_set(1);
  const ScreenFrame low{.area = {0, 0, 1600, 456}, .x0 = 8, .right = 1592};  // 274 to 314: 40 high
  draw({}, low);
  EXPECT_TRUE(made_.empty());
}

TEST_F(SoundArea, TheWindsListOnlySpaceFromTheLeft) {
  the_app().view().choose_slider_set(1);
  click(8 + 100, 256);
  ASSERT_TRUE(the_app().view().dialog().has_value());
  EXPECT_EQ(std::get<ListBox>(*the_app().view().dialog()).argument, 0u) << "the piano: Piano first";
  // Closed so that the dialog found next can only come from the second click, at the same place.
  the_app().view().close();
  ASSERT_TRUE(the_app().sound().set_param("engine", 1.0));
  click(8 + 100, 256);
  ASSERT_TRUE(the_app().view().dialog().has_value()) << the_app().status();
  EXPECT_EQ(std::get<ListBox>(*the_app().view().dialog()).argument, 2u) << "the winds: Space first";
}

TEST_F(SoundArea, TheCharacterPanelsButtonsGiveNewSeeds) {
  the_app().view().choose_slider_set(3);
  // The Character panel: column 1 of the Piano row, from x 326.4, y 270.
  const double seed = the_app().sound().params().get("seed");
  click(326.4f + 60, 270 + 38);
  EXPECT_NE(the_app().sound().params().get("seed"), seed);
  // Read after the first click, so that only the second button can account for the change.
  const double variation = the_app().sound().params().get("variation_seed");
  click(326.4f + 60, 270 + 71);
  EXPECT_NE(the_app().sound().params().get("variation_seed"), variation);
}

}  // namespace
}  // namespace sorvane_test
