// The program started from the desktop (standard error no terminal, a display): what it has to
// say before its window shows comes in an error box (a zenity stand-in on PATH), and it ends
// with status 2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/spawn.hpp"
#include "tests/desktop/desktop_fakes.hpp"

namespace {

using sorvane_test::read_lines;

class StartTest : public sorvane_test::DesktopFakes {
 protected:
  void SetUp() override {
    DesktopFakes::SetUp();
    ::setenv("DISPLAY", ":97", 1);
    fake("zenity");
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
  // The box's words: the caption and the text, its lines joined by line feeds.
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
      } else if (in_text) {
        text += "\n" + l;
      }
    }
    return {title, text};
  }
};

TEST_F(StartTest, HelpVersionAndAnUnknownOptionAreShownInABoxAndEndWithStatusTwo) {
  struct Case {
    const char* word;
    std::string begins;
    std::string holds;
  };
  const Case cases[] = {
      {"--help", "Sorvane: the player in a window of its own\n", "--delay <DELAY>"},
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
  ::setenv("DISPLAY", ":96", 1);  // no server there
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
