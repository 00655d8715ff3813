// The widgets drawn for real: a GLFW window with OpenGL under Xvfb (Mesa's llvmpipe), the fonts
// and the icon uploaded, the picture read back: the box, the fills, the text and the icon are
// where they were put. SORVANE_KEEP_SCREENSHOTS=<folder> keeps the picture.
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_opengl3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <filesystem>

#include "tessaline/live/gui/fonts.hpp"
#include "tessaline/live/gui/gui.hpp"
#include "tessaline/live/gui/style.hpp"
#include "tessaline/live/gui/widgets.hpp"
#include "tessaline/live/window/window.hpp"
#include "tests/support/gl_shot.hpp"
#include "tests/support/temp_home.hpp"
#include "tests/support/xvfb.hpp"

namespace sorvane_test {
namespace {

using namespace tessaline::live::gui;

// Screen, window, viewport and ImGui's display all share this size, and the fonts are built at
// scale 1, so a place given to a widget is the same place in the picture read back.
constexpr int kW = 800;
constexpr int kH = 496;

// Draws the fixed scene whose pixels the test samples. Moving or recolouring anything here means
// going through the sampled places below as well.
void gallery() {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(kW, kH));
  ImGui::Begin("gallery", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
  frame({10, 10, 390, 240}, "Titled box", std::nullopt);
  frame({400, 10, 790, 240}, "Accented box", Colour{98, 190, 255, 255});
  button("play", {20, 40, 140, 70}, "Play", palette::gold, Colour{20, 20, 20});
  button("stop", {150, 40, 270, 70}, "Stop", palette::field, palette::text);
  chooser("piano", {20, 80, 200, 106}, "Concert grand, bright and very long", palette::text);
  small_slider("level", {20, 120, 380, 140}, "Level", 0.5, 0.0, 1.0, "0.50", true);
  small_slider("off", {20, 150, 380, 170}, "Off", 0.5, 0.0, 1.0, "0.50", false);
  text_at(ImGui::GetWindowDrawList(), 20, 200, Anchor::LeftCentre, "Sorvane — “word” 13", proportional(13), palette::text);
  text_at(ImGui::GetWindowDrawList(), 200, 200, Anchor::LeftCentre, "mono 12: 0.50 dB", monospace(12), palette::gold);
  text_at(ImGui::GetWindowDrawList(), 20, 225, Anchor::LeftCentre, "Strong 20", strong(20), palette::light_blue);
  ImGui::GetWindowDrawList()->AddImage(icon(), ImVec2(410, 40), ImVec2(474, 104));
  // The cursor is counted from the window's corner, which is at (0, 0), so these are screen places
  // too. act, tick and hint take their place from it, while the widgets above are given
  // rectangles.
  ImGui::SetCursorPos(ImVec2(410, 120));
  act("OK", palette::tick_green);
  ImGui::SetCursorPos(ImVec2(410, 160));
  tick(true, "Loop the take");
  ImGui::SetCursorPos(ImVec2(410, 190));
  hint("A hint in dim text under the buttons.");
  ImGui::End();
}

class WidgetsDrawn : public TempHome {};

TEST_F(WidgetsDrawn, TheFillsTextAndIconShowWhereTheyWerePut) {
  if (!xvfb_installed()) GTEST_SKIP() << kNoXvfb;
  auto x = Xvfb::start(kW, kH, root() / "xvfb.log");
  ASSERT_TRUE(x) << x.error();
  ::setenv("DISPLAY", (*x)->display().c_str(), 1);
  ASSERT_TRUE(glfwInit());
  // A 3.2 core context is what the shaders' "#version 150" further down asks for.
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  GLFWwindow* window = glfwCreateWindow(kW, kH, "gallery", nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  // The renderer's set-up and the uploads call OpenGL, so the context has to be current first.
  glfwMakeContextCurrent(window);
  ImGuiContext* context = ImGui::CreateContext();
  set_style();
  ImGui_ImplOpenGL3_Init("#version 150");
  Backend backend = opengl_backend();
  ImGui::GetIO().UserData = &backend;
  // The fonts must be built before they are uploaded, and both come before the first frame.
  build_fonts(1.0f);
  backend.upload_fonts();
  ImGui::GetIO().DisplaySize = ImVec2(kW, kH);
  // The second frame is the one read back, when ImGui already knows the window from the first.
  for (int i = 0; i < 2; ++i) {
    // No platform backend feeds ImGui here, so the time step, like the display size, is set by
    // hand.
    ImGui::GetIO().DeltaTime = 1.0f / 30.0f;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    gallery();
    ImGui::Render();
    glViewport(0, 0, kW, kH);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  }
  glFinish();
  const auto pixels = read_pixels(kW, kH);
  if (const char* keep = std::getenv("SORVANE_KEEP_SCREENSHOTS")) {
    write_png(std::filesystem::path(keep) / "widgets.png", pixels, kW, kH);
  }
  using Px = std::array<std::uint8_t, 3>;
  EXPECT_EQ(pixel_at(pixels, kW, 300, 60), (Px{23, 26, 32})) << "the box's fill";
  EXPECT_EQ(pixel_at(pixels, kW, 10, 120), (Px{52, 58, 70})) << "the box's outline";
  // The accented outline is (69, 133, 179) at alpha 179, over the box's fill.
  const Px accent = pixel_at(pixels, kW, 400, 120);
  const Px blended{55, 101, 136};
  // Red, for one: 69 * 179/255 + 23 * 76/255 is about 55. The margin of 2 allows for rounding in
  // the blend.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(accent[i], blended[i], 2) << "the accented outline, channel " << i;
  // Five pixels in from the button's corner, clear of its label.
  EXPECT_EQ(pixel_at(pixels, kW, 25, 45), (Px{235, 200, 50})) << "the gold button";
  // The track begins 58 in from the slider's left and ends 34 before its right, so from 78 to 346.
  // At 0.5 the bar reaches 212, and x 100 is well inside it.
  EXPECT_EQ(pixel_at(pixels, kW, 100, 130), (Px{58, 150, 221})) << "the slider's bar";
  // Text: some pixel of the title's letters is near the text colour.
  int bright = 0;
  // The text is centred on y 200, so 16 rows about it are searched. The fill behind has a red of
  // 23, so a red above 150 can only come from letters.
  for (int y = 192; y < 208; ++y) {
    for (int xx = 20; xx < 120; ++xx) bright += pixel_at(pixels, kW, xx, y)[0] > 150;
  }
  EXPECT_GT(bright, 20) << "the text at (20, 200)";
  // The icon's gold tiles (row 190 of 256, column 45) at a quarter of its size.
  const Px gold = pixel_at(pixels, kW, 410 + 45 / 4, 40 + 190 / 4);
  // Bounds and not exact values, as shrinking the icon mixes neighbouring pixels.
  EXPECT_GT(gold[0], 180) << "the icon";
  EXPECT_GT(gold[1], 150);
  EXPECT_LT(gold[2], 110);

  // The renderer frees its OpenGL objects first, while both the ImGui context and the window's
  // context still exist.
  ImGui_ImplOpenGL3_Shutdown();
  ImGui::DestroyContext(context);
  glfwDestroyWindow(window);
  glfwTerminate();
  ::unsetenv("DISPLAY");
}

}  // namespace
}  // namespace sorvane_test
