// The open window's clipboard and the choosers' owner, through a GLFW window on a private Xvfb:
// another program (xclip) reads what was copied, and zenity is told to stay above the window.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <cstdio>
#include <future>

#include "platform/spawn.hpp"
#include "tessaline/browse/browse.hpp"
#include "tessaline/desktop/desktop.hpp"
#include "tessaline/standalone/window_hooks.hpp"
#include "tests/desktop/desktop_fakes.hpp"
#include "tests/support/xvfb.hpp"

extern "C" unsigned long glfwGetX11Window(GLFWwindow* window);

namespace {

using sorvane_test::eventually;

class WindowHooksTest : public sorvane_test::DesktopFakes {
 protected:
  void SetUp() override {
    DesktopFakes::SetUp();
    if (!sorvane_test::xvfb_installed()) GTEST_SKIP() << sorvane_test::kNoXvfb;
    ASSERT_NO_FATAL_FAILURE(open_window());
    tessaline::set_desktop_hooks();
  }
  void TearDown() override {
    tessaline::desktop::set_clipboard({});
    tessaline::browse::set_owner({});
    close_window();
    DesktopFakes::TearDown();
  }
  // A window with its context current, on an Xvfb of its own.
  void open_window() {
    auto x = sorvane_test::Xvfb::start(320, 200, root() / ("xvfb-" + std::to_string(++displays) + ".log"));
    ASSERT_TRUE(x) << x.error();
    xvfb = std::move(*x);
    ::setenv("DISPLAY", xvfb->display().c_str(), 1);
    glfwSetErrorCallback([](int, const char* what) { std::fprintf(stderr, "GLFW: %s\n", what); });
    ASSERT_EQ(glfwInit(), GLFW_TRUE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    window = glfwCreateWindow(64, 64, "hooks", nullptr, nullptr);
    ASSERT_NE(window, nullptr) << "on " << xvfb->display() << " (GLFW's reason above)";
    glfwMakeContextCurrent(window);
  }
  void close_window() {
    if (window) glfwDestroyWindow(window);
    window = nullptr;
    glfwTerminate();
    xvfb.reset();
  }
  int displays = 0;
  std::unique_ptr<sorvane_test::Xvfb> xvfb;
  GLFWwindow* window = nullptr;
};

TEST_F(WindowHooksTest, AnotherProgramReadsWhatWasCopiedFromTheWindowsClipboard) {
  ASSERT_TRUE(tessaline::desktop::copy("Sorvane 1.0.0\nkernel 6.1, déjà"));
  auto reader = platform::start(std::vector<std::string>{"xclip", "-o", "-selection", "clipboard"}, true);
  ASSERT_TRUE(reader) << reader.error();
  platform::Child& xclip = **reader;
  auto read = std::async(std::launch::async, [&] { return xclip.wait(); });
  // The window answers the selection request from its own event loop.
  const bool done = eventually([&] {
    glfwPollEvents();
    return read.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  if (!done) xclip.stop();
  ASSERT_TRUE(done) << "xclip got no answer from the window";
  const auto out = read.get();
  ASSERT_TRUE(out) << out.error();
  EXPECT_TRUE(out->ended.ok()) << out->err;
  EXPECT_EQ(out->out, "Sorvane 1.0.0\nkernel 6.1, déjà");
}

TEST_F(WindowHooksTest, ChoosersAreOwnedByTheOpenWindowAndNoWindowMeansNoOwner) {
  fake("zenity");
  answer("zenity", "", 1);
  const tessaline::browse::Kind kind{.folder = root(), .id = {}, .filters = {}, .title = "Open"};
  {
    auto chooser = tessaline::browse::open_box(kind);
    ASSERT_TRUE(eventually([&] { return chooser.poll().has_value(); }));
  }
  const auto words = sorvane_test::read_lines(args_of("zenity"));
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(words.back(), "--attach=" + std::to_string(glfwGetX11Window(window)));

  glfwMakeContextCurrent(nullptr);
  const auto none = tessaline::desktop::copy("a");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "the clipboard: no window is open to hold it");
  {
    auto chooser = tessaline::browse::open_box(kind);
    ASSERT_TRUE(eventually([&] { return chooser.poll().has_value(); }));
  }
  EXPECT_EQ(sorvane_test::read_lines(args_of("zenity")).back(), "--filename=" + root().string() + "/")
      << "no window: no owner";
}

// Every test here opens its window on a display of its own, as each test of a run in one
// process does: the GL driver the test support keeps loaded must serve the next display too.
TEST_F(WindowHooksTest, AWindowOpensAgainOnAFreshDisplayOnceTheLastOneHasGone) {
  close_window();
  ASSERT_NO_FATAL_FAILURE(open_window());
  ASSERT_TRUE(tessaline::desktop::copy("again"));
}

}  // namespace
