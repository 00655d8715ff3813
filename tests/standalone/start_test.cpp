// The program started from the desktop (standard error no terminal, a display): what it has to
// say before its window shows comes in an error box (a zenity stand-in on PATH), and it ends
// with status 2.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "platform/spawn.hpp"
#include "tests/desktop/desktop_fakes.hpp"

namespace {

using sorvane_test::display_with_no_server;
using sorvane_test::read_lines;

class StartTest : public sorvane_test::DesktopFakes {
 protected:
  void SetUp() override {
    DesktopFakes::SetUp();
    ::setenv("DISPLAY", display_with_no_server().c_str(), 1);
    // The scrolling box reads its text from a file that is gone once the box closes: kept here.
    fake("zenity", "for a in \"$@\"; do case \"$a\" in --filename=*) cp \"${a#--filename=}\" '" +
                       (root() / "zenity.file").string() + "';; esac; done");
  }
  // The program's exit status and its standard error.
  std::pair<int, std::string> run(std::vector<std::string> words) {
    words.insert(words.begin(), SORVANE_PROGRAM);
    auto child = platform::start(words, true);
    if (!child) return {-1, child.error()};
    const auto out = (*child)->wait();
    if (!out) return {-1, out.error()};
    return {out->ended.signal ? -1 : out->ended.status, out->err};
  }
  // The box's words: the caption and the text, its lines joined by line feeds (the scrolling
  // box's text is its file's).
  std::pair<std::string, std::string> box() const {
    const auto lines = read_lines(args_of("zenity"));
    std::string title;
    std::string text;
    bool in_text = false;
    for (const std::string& l : lines) {
      if (l.starts_with("--title=")) {
        title = l.substr(8);
        in_text = false;
      } else if (l.starts_with("--text=")) {
        text = l.substr(7);
        in_text = true;
      } else if (l.starts_with("--filename=")) {
        text = sorvane_test::read_text(root() / "zenity.file");
        in_text = false;
      } else if (l.starts_with("--")) {
        in_text = false;
      } else if (in_text) {
        text += "\n" + l;
      }
    }
    return {title, text};
  }
  // The kind of box: "--error", or "--text-info" for the one that scrolls.
  std::string box_kind() const {
    const auto lines = read_lines(args_of("zenity"));
    return lines.empty() ? std::string() : lines.front();
  }
};

TEST_F(StartTest, HelpVersionAndAnUnknownOptionAreShownInABoxAndEndWithStatusTwo) {
  struct Case {
    const char* word;
    std::string begins;
    std::string holds;
    std::string kind = "--error";
  };
  const Case cases[] = {
      // The help is longer than a screen's height: a box that scrolls.
      {"--help", "Sorvane: the player in a window of its own\n", "--delay <DELAY>", "--text-info"},
      {"--version", "Sorvane 1.0.0", ""},
      {"-V", "Sorvane 1.0.0", ""},
      {"--no-such-option", "error: unexpected argument '--no-such-option' found", "For more information, try '--help'"},
      {"--delay=3", "error: invalid value '3' for '--delay <DELAY>'", "not a number of seconds from 0 to 2"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(args_of("zenity"));
    const auto [status, err] = run({c.word});
    EXPECT_EQ(status, 2) << c.word << ": " << err;
    ASSERT_TRUE(ran("zenity")) << c.word << ": no box";
    const auto [title, text] = box();
    EXPECT_EQ(title, "Sorvane") << c.word;
    EXPECT_EQ(box_kind(), c.kind) << c.word;
    EXPECT_TRUE(text.starts_with(c.begins)) << c.word << ": " << text;
    EXPECT_NE(text.find(c.holds), std::string::npos) << c.word << ": " << text;
    EXPECT_NE(err.find(c.begins), std::string::npos) << c.word << ": standard error has the text too: " << err;
  }
  const auto lines = read_lines(args_of("zenity"));
  EXPECT_EQ(lines.at(0), "--error");
  EXPECT_EQ(lines.at(1), "--no-markup") << "the text is shown as it is";
}

TEST_F(StartTest, WithNoDisplayOnlyStandardErrorIsTold) {
  ::unsetenv("DISPLAY");
  const auto [status, err] = run({"--version"});
  EXPECT_EQ(status, 2);
  EXPECT_EQ(err, "Sorvane 1.0.0\n");
  EXPECT_FALSE(ran("zenity"));
}

TEST_F(StartTest, AWindowThatCannotOpenIsReportedAfterTheApplicationWasMade) {
  ::setenv("DISPLAY", display_with_no_server().c_str(), 1);
  ::setenv("TESSALINE_HOME", (root() / "home-folder").c_str(), 1);
  const auto [status, err] = run({"--silent", "--osc-in", "0"});
  ::unsetenv("TESSALINE_HOME");
  EXPECT_EQ(status, 2) << err;
  const auto [title, text] = box();
  EXPECT_EQ(title, "Sorvane");
  EXPECT_TRUE(text.starts_with("the window: ")) << text;
  EXPECT_TRUE(std::filesystem::is_directory(root() / "home-folder" / "presets"))
      << "the home folder is found with arguments given too";
}

}  // namespace

#include "tests/gui/kept_shots.hpp"
#include "tests/support/xvfb.hpp"

namespace {

// The program itself on a private Xvfb with the silent output: its window shows titled
// "Sorvane" at the place worked out from the screen, and a close request ends it with status 0.
TEST_F(StartTest, TheWindowOpensWhereTheWorkAreaPutsItAndAClosedWindowEndsWithStatusZero) {
  if (!sorvane_test::xvfb_installed()) GTEST_SKIP() << sorvane_test::kNoXvfb;
  auto x = sorvane_test::Xvfb::start(1920, 1080, root() / "xvfb.log");
  ASSERT_TRUE(x) << x.error();
  const sorvane_test::Xvfb& xvfb = **x;
  ::setenv("DISPLAY", xvfb.display().c_str(), 1);
  ::setenv("TESSALINE_HOME", (root() / "home-folder").c_str(), 1);
  auto child = platform::start(std::vector<std::string>{SORVANE_PROGRAM, "--silent", "--osc-in", "0"}, true);
  ::unsetenv("TESSALINE_HOME");
  ASSERT_TRUE(child) << child.error();
  platform::Child& program = **child;
  auto ended = std::async(std::launch::async, [&] { return program.wait(); });
  const auto window = xvfb.wait_window("Sorvane", std::chrono::seconds(120));
  if (!window) program.stop();
  ASSERT_TRUE(window) << "no window named Sorvane";
  // 1920 x 1080 at 96 DPI: the design size, centred (no window manager moves it).
  const auto geometry = xvfb.command("xdotool getwindowgeometry " + std::to_string(*window));
  ASSERT_TRUE(geometry);
  EXPECT_NE(geometry->find("Position: 152,24"), std::string::npos) << *geometry;
  EXPECT_NE(geometry->find("Geometry: 1600x992"), std::string::npos) << *geometry;
  ASSERT_TRUE(xvfb.send_close(*window));
  if (ended.wait_for(std::chrono::seconds(60)) != std::future_status::ready) program.stop();
  const auto out = ended.get();
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->ended.status, 0) << out->err;
  EXPECT_EQ(out->ended.signal, 0) << out->err;
  EXPECT_FALSE(ran("zenity")) << "a box was shown: " << out->err;
}

// The help from the desktop on a screen lower than the help is long, in the real zenity: its box
// stays on the screen and scrolls, and a click on its OK button, low at the right, ends the
// program. The screenshot is kept for a look.
TEST_F(StartTest, TheHelpFromTheDesktopFitsALowScreenAndItsOkButtonEndsTheProgram) {
  if (!sorvane_test::xvfb_installed()) GTEST_SKIP() << sorvane_test::kNoXvfb;
  std::filesystem::remove(bin_ / "zenity");
  auto x = sorvane_test::Xvfb::start(1280, 720, root() / "xvfb.log");
  ASSERT_TRUE(x) << x.error();
  const sorvane_test::Xvfb& xvfb = **x;
  ::setenv("DISPLAY", xvfb.display().c_str(), 1);
  auto child = platform::start(std::vector<std::string>{SORVANE_PROGRAM, "--help"}, true);
  ASSERT_TRUE(child) << child.error();
  platform::Child& program = **child;
  auto ended = std::async(std::launch::async, [&] { return program.wait(); });
  const auto window = xvfb.wait_window("Sorvane", std::chrono::seconds(60));
  if (!window) program.stop();
  ASSERT_TRUE(window) << "no box named Sorvane";
  const auto geometry = xvfb.command("xdotool getwindowgeometry " + std::to_string(*window));
  ASSERT_TRUE(geometry);
  int left = 0, top = 0, w = 0, h = 0;
  const auto at = geometry->find("Position: "), size = geometry->find("Geometry: ");
  ASSERT_TRUE(at != std::string::npos && size != std::string::npos) << *geometry;
  std::sscanf(geometry->c_str() + at + 10, "%d,%d", &left, &top);
  std::sscanf(geometry->c_str() + size + 10, "%dx%d", &w, &h);
  const auto png = root() / "help_box_720.png";
  EXPECT_TRUE(xvfb.screenshot(png));
  sorvane_test::keep_shot(png, png.filename().string());
  EXPECT_GE(top, 0) << *geometry;
  EXPECT_LE(top + h, 720) << "the box runs past the screen's bottom: " << *geometry;
  EXPECT_LE(left + w, 1280) << *geometry;
  // OK: the last button of the box's bottom row.
  EXPECT_TRUE(xvfb.click(left + w - 52, top + h - 25));
  const bool closed = ended.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  if (!closed) {
    (void)xvfb.send_close(*window);
    if (ended.wait_for(std::chrono::seconds(60)) != std::future_status::ready) program.stop();
  }
  const auto out = ended.get();
  ::unsetenv("DISPLAY");
  EXPECT_TRUE(closed) << "the click on OK did not close the box: " << *geometry;
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->ended.status, 2) << out->err;
}

}  // namespace
