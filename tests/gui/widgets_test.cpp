// The widgets on a headless context: clicks on flat buttons and choice fields, clipped and
// disabled ones, the compact slider's values and its degenerate tracks, the colours they paint
// with, the hover texts and the icon's texture.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

#include "tessaline/live/gui/fonts.hpp"
#include "tessaline/live/gui/gui.hpp"
#include "tessaline/live/gui/style.hpp"
#include "tessaline/live/gui/widgets.hpp"
#include "tessaline/live/window/window.hpp"

namespace sorvane_test {
namespace {

using namespace tessaline::live::gui;

class Widgets : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = ImGui::CreateContext();
    set_style();
    build_fonts(1.0f);
    ImGui::GetIO().DisplaySize = ImVec2(400.0f, 300.0f);
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
  }
  void TearDown() override { ImGui::DestroyContext(context_); }

  // One frame with the pointer at (x, y), the primary button `down`, drawing `body` into a
  // window over the whole display.
  void frame(float x, float y, bool down, const std::function<void()>& body) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(x, y);
    io.MouseDown[0] = down;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("region", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    body();
    ImGui::End();
    ImGui::Render();
  }
  // A click at (x, y): rest, press, release; whether `widget` reported it, and on which frame.
  std::optional<int> click(float x, float y, const std::function<bool()>& widget) {
    std::optional<int> when;
    for (int i = 0; i < 3; ++i) {
      frame(x, y, i == 1, [&] {
        if (widget() && !when) when = i;
      });
    }
    return when;
  }
  // The values a slider gave while pressed at (x, y).
  std::optional<double> slide(float x, float y, const std::function<std::optional<double>()>& slider) {
    std::optional<double> got;
    for (int i = 0; i < 3; ++i) {
      frame(x, y, i >= 1, [&] {
        if (const auto v = slider()) got = v;
      });
    }
    return got;
  }

 private:
  ImGuiContext* context_ = nullptr;
};

TEST_F(Widgets, AFlatButtonIsClickedOnTheRelease) {
  const Rect r{20, 10, 80, 30};
  EXPECT_EQ(click(50, 20, [&] { return button("b", r, "Play", palette::field, palette::text); }), 2);
  EXPECT_EQ(click(100, 20, [&] { return button("b", r, "Play", palette::field, palette::text); }), std::nullopt);
  EXPECT_EQ(click(50, 20, [&] { return button("b", 3, r, "Play", palette::field, palette::text); }), 2);
  EXPECT_EQ(click(50, 20, [&] { return tip_button("t", r, "Play", palette::field, palette::text, "Plays"); }), 2);
  EXPECT_EQ(click(50, 20, [&] { return chooser("c", r, "Grand", palette::text); }), 2);
}

TEST_F(Widgets, AButtonPartlyOutsideTheClipReactsOnlyOnItsVisiblePart) {
  const Rect r{20, 10, 80, 30};
  const auto clipped = [&] {
    ImGui::PushClipRect(ImVec2(0, 0), ImVec2(40, 300), true);
    const bool c = button("b", r, "Play", palette::field, palette::text);
    ImGui::PopClipRect();
    return c;
  };
  EXPECT_EQ(click(60, 20, clipped), std::nullopt);
  EXPECT_EQ(click(30, 20, clipped), 2);
}

TEST_F(Widgets, NothingInADisabledRegionOrOnARectangleSpanningNothingIsClicked) {
  const auto disabled = [&] {
    ImGui::BeginDisabled(true);
    const bool c = button("b", {20, 10, 80, 30}, "Play", palette::field, palette::text);
    ImGui::EndDisabled();
    return c;
  };
  EXPECT_EQ(click(50, 20, disabled), std::nullopt);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const Rect r : {Rect{50, 10, 50, 30}, Rect{50, 30, 80, 10}, Rect{nan, 10, 80, 30}, Rect{80, 10, 20, 30}}) {
    EXPECT_EQ(click(50, 20, [&] { return button("b", r, "x", palette::field, palette::text); }), std::nullopt)
        << r.left << " " << r.top << " " << r.right << " " << r.bottom;
    EXPECT_EQ(click(50, 20, [&] { return chooser("c", r, "x", palette::text); }), std::nullopt);
  }
}

TEST_F(Widgets, TheSmallSliderGivesThePointersPlaceOnItsTrackWithinTheRange) {
  // Track from 58 to 166 (108 wide), sensed from 52 to 172.
  const Rect r{0, 0, 200, 20};
  const auto slider = [&](double value, double lo, double hi) {
    return [=] { return small_slider("s", r, "Level", value, lo, hi, "0.50", true); };
  };
  struct Case {
    float x;
    double value, lo, hi;
    std::optional<double> got;
  };
  const Case cases[] = {
      {112, 0.2, 0, 1, 0.5},
      {58, 0.2, -10, 10, -10},
      {170, 0.2, -10, 10, 10},  // past the track's end, inside the sensed area
      {54, 5.0, 0, 1, 0.0},     // a value out of range still gives one inside it
      {40, 0.2, 0, 1, std::nullopt},  // the label
      {180, 0.2, 0, 1, std::nullopt}, // the value text
      {112, 0.2, 1, 1, std::nullopt}, // no range
      {112, 0.2, 1, 0, std::nullopt},
      {112, 0.2, 0, std::numeric_limits<double>::infinity(), std::nullopt},
      {112, std::numeric_limits<double>::quiet_NaN(), 0, 1, 0.5},
  };
  for (const Case& c : cases) {
    const auto got = slide(c.x, 10, slider(c.value, c.lo, c.hi));
    ASSERT_EQ(got.has_value(), c.got.has_value()) << "x " << c.x << " range " << c.lo << ".." << c.hi;
    if (got) {
      EXPECT_NEAR(*got, *c.got, 1e-9) << "x " << c.x;
    }
  }
}

TEST_F(Widgets, ADisabledOrTracklessSliderNeverGivesAValue) {
  EXPECT_EQ(slide(112, 10, [] { return small_slider("s", {0, 0, 200, 20}, "L", 0.5, 0, 1, "0.5", false); }),
            std::nullopt);
  // 92 wide: a track of 0; 80 wide: less than none. Pressed anywhere, no value (and no NaN).
  for (const float right : {92.0f, 80.0f, 0.0f, -30.0f}) {
    for (const float x : {0.0f, 50.0f, 58.0f, 60.0f}) {
      EXPECT_EQ(slide(x, 10, [&] { return small_slider("s", {0, 0, right, 20}, "L", 0.5, 0, 1, "0.5", true); }),
                std::nullopt)
          << "right " << right << " pressed at " << x;
    }
  }
}

TEST_F(Widgets, ACheckBoxTakesItsPlaceInTheLayoutAndIsClicked) {
  float w = 0.0f;
  const auto box = [&] {
    const bool c = tick(true, "Loop");
    w = ImGui::GetItemRectSize().x;
    return c;
  };
  EXPECT_EQ(click(15, 15, box), 2);  // the window's padding is 8
  EXPECT_FLOAT_EQ(w, text_width("Loop", proportional(12.5f)) + 20.0f);
  EXPECT_TRUE(click(15, 15, [] { return act("OK", palette::tick_green); }).has_value());
}

TEST_F(Widgets, TheFillsAndOutlinesTheyPaint) {
  EXPECT_EQ((Colour{230, 100, 0}.raised(44)), (Colour{255, 144, 44}));
  EXPECT_EQ((Colour{212, 211, 1}.raised(44)), (Colour{255, 255, 45}));
  EXPECT_EQ((Colour{212, 211, 1}.raised(22)), (Colour{234, 233, 23}));
  EXPECT_EQ(box_outline({98, 190, 255, 255}), (Colour{69, 133, 179, 179}));
  // Text widths grow with the size and are measured at one line.
  EXPECT_GT(width("Sorvane", proportional(13.0f)), width("Sorvane", proportional(12.0f)));
  EXPECT_GT(text_width("Sorvane", proportional(13.0f)), 0.0f);
  EXPECT_FLOAT_EQ(about_height(), 42.5f);
}

bool tooltip_shown() {
  ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
  return tip && tip->Active;
}

TEST_F(Widgets, AChooserShowsItsWholeTextOnHoverOnlyWhenItIsCut) {
  frame(50, 20, false, [] { chooser("c", {20, 10, 200, 30}, "Grand", palette::text); });
  frame(50, 20, false, [] { chooser("c", {20, 10, 200, 30}, "Grand", palette::text); });
  EXPECT_FALSE(tooltip_shown());
  const char* longer = "A very long preset name that is cut at the field's edge";
  frame(50, 20, false, [&] { chooser("c", {20, 10, 120, 30}, longer, palette::text); });
  EXPECT_TRUE(tooltip_shown());
}

TEST_F(Widgets, TheIconIsMadeOncePerContextFromItsPicture) {
  EXPECT_GT(icon_png().size(), 1000u);
  int made = 0;
  int w = 0, h = 0;
  Backend backend;
  backend.texture = [&](int width, int height, const unsigned char*) {
    ++made;
    w = width;
    h = height;
    return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(7));
  };
  ImGui::GetIO().UserData = &backend;
  EXPECT_EQ(icon(), reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(7)));
  EXPECT_EQ(icon(), reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(7)));
  EXPECT_EQ(made, 1);
  EXPECT_EQ(w, 256);
  EXPECT_EQ(h, 256);
  // A new context makes its own, even where the old one's memory was.
  ImGuiContext* old = ImGui::GetCurrentContext();
  ImGuiContext* other = ImGui::CreateContext();
  ImGui::SetCurrentContext(other);
  ImGui::GetIO().UserData = &backend;
  EXPECT_NE(icon(), nullptr);
  EXPECT_EQ(made, 2);
  ImGui::DestroyContext(other);
  ImGui::SetCurrentContext(old);
  ImGui::GetIO().UserData = nullptr;

  WindowOptions options;
  ASSERT_TRUE(with_program_icon(options));
  EXPECT_EQ(options.icon_width, 256);
  EXPECT_EQ(options.icon_height, 256);
  EXPECT_EQ(options.icon_pixels.size(), 256u * 256u * 4u);
  // The corners are transparent, the middle opaque.
  EXPECT_EQ(options.icon_pixels[3], 0);
  EXPECT_EQ(options.icon_pixels[(128 * 256 + 128) * 4 + 3], 255);
}

}  // namespace
}  // namespace sorvane_test
