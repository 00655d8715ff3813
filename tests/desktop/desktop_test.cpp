// The desktop's calls against stand-ins: a FileManager1 on a private bus, xdg-open on PATH, and
// the window's clipboard hook.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "tessaline/desktop/desktop.hpp"
#include "tests/desktop/desktop_fakes.hpp"

namespace {

using sorvane_test::eventually;
using sorvane_test::read_lines;
using sorvane_test::write_text;
namespace util = tessaline_core::util;

// What a Later said: its message, or "" once it closed without one; fails after 60 s.
std::string later_text(tessaline::desktop::Later& later) {
  // Stays empty until an end is seen, so a timeout can be told apart from a close without a
  // message.
  std::optional<std::string> said;
  const bool ended = eventually(
      [&] {
        auto got = later.try_recv();
        // Only ChannelEmpty keeps the wait going; a string or a close ends it at the first try
        // that finds one.
        if (std::holds_alternative<util::ChannelEmpty>(got)) return false;
        if (auto* text = std::get_if<std::string>(&got)) said = *text;
        else said = "";
        return true;
      },
      60.0);
  EXPECT_TRUE(ended) << "the background step never ended";
  // After a timeout the text is "(no end)" and not "", so a caller that expects success fails its
  // own comparison too.
  return said.value_or("(no end)");
}

// Each test runs with `songs` as its working folder, so the relative names it passes have to be
// made absolute by the code under test.
class DesktopTest : public sorvane_test::DesktopFakes {
 protected:
  void SetUp() override {
    DesktopFakes::SetUp();
    // Needs the base's SetUp first, which makes bin_ and puts it at the front of PATH. Without an
    // answer the fake ends with status 0.
    fake("xdg-open");
    std::filesystem::create_directories(root() / "songs");
    // The comma and the space in the name are there for the escaping: they must come out as %2C
    // and %20.
    write_text(root() / "songs" / "a, b.mid", "MThd");
    saved_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(root() / "songs");
  }
  void TearDown() override {
    // The working folder belongs to the whole process, so it is put back here or later tests would
    // start in `songs`.
    std::filesystem::current_path(saved_cwd_);
    DesktopFakes::TearDown();
  }
  std::filesystem::path saved_cwd_;
};

TEST_F(DesktopTest, ShowInFolderRefusesAnEmptyPathAndOneThatIsGone) {
  const auto empty = tessaline::desktop::show_in_folder("");
  ASSERT_FALSE(empty);
  // The message is the path, a colon and the reason; with an empty path nothing stands before the
  // colon.
  EXPECT_EQ(empty.error(), ": Invalid argument");
  const auto gone = tessaline::desktop::show_in_folder("gone.mid");
  ASSERT_FALSE(gone);
  // The relative name was resolved against the working folder before it was put in the message.
  EXPECT_EQ(gone.error(), (root() / "songs" / "gone.mid").string() + " isn't there any more.");
  EXPECT_FALSE(ran("xdg-open"));
}

TEST_F(DesktopTest, ShowInFolderAsksTheFileManagerForTheAbsolutePathAsOneAddress) {
  // Must come before the call: the constructor sets DBUS_SESSION_BUS_ADDRESS once the bus has
  // written its address.
  sorvane_test::PrivateBus bus(root(), true);
  ASSERT_EQ(bus.error(), "");
  auto later = tessaline::desktop::show_in_folder("a, b.mid");
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ(later_text(*later), "") << "the file manager was there";
  // One call with one address gives one line. Slashes stay as they are, while "a, b.mid" becomes
  // "a%2C%20b.mid".
  const std::vector<std::string> expected = {"file://" + (root() / "songs").string() + "/a%2C%20b.mid"};
  EXPECT_EQ(read_lines(bus.calls()), expected);
  EXPECT_FALSE(ran("xdg-open"));
}

TEST_F(DesktopTest, WithoutAFileManagerOnTheBusTheFolderIsOpened) {
  // The bus answers here but nobody holds FileManager1 on it, which leads to xdg-open.
  sorvane_test::PrivateBus bus(root(), false);
  ASSERT_EQ(bus.error(), "");
  auto later = tessaline::desktop::show_in_folder("a, b.mid");
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ(later_text(*later), "");
  // xdg-open is given the folder and not the file, as a single word.
  const std::vector<std::string> expected = {(root() / "songs").string()};
  EXPECT_EQ(read_lines(args_of("xdg-open")), expected);
}

TEST_F(DesktopTest, WhenEveryWayFailsTheMessageComesLater) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root() / "no-bus").string()).c_str(), 1);
  // With the bus address naming a socket that isn't there, this makes the second way fail as well.
  // The call itself still returns a Later, and the failure arrives through it.
  answer("xdg-open", "", 3);
  auto later = tessaline::desktop::show_in_folder("a, b.mid");
  ASSERT_TRUE(later) << later.error();
  const std::string said = later_text(*later);
  // Only the start and the end of the message are fixed; the words between them may vary.
  EXPECT_TRUE(said.starts_with((root() / "songs" / "a, b.mid").string() + " could not be shown in the file manager: "))
      << said;
  EXPECT_TRUE(said.ends_with("xdg-open: ended with status 3")) << said;
}

TEST_F(DesktopTest, OpenHandsTheTargetToXdgOpenWhole) {
  // A shell would split this at the space and the semicolon and expand $x; one unchanged line in
  // the args file shows that none took part.
  auto later = tessaline::desktop::open("https://example.org/a b?$x;y");
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ(later_text(*later), "");
  EXPECT_EQ(read_lines(args_of("xdg-open")), std::vector<std::string>{"https://example.org/a b?$x;y"});

  answer("xdg-open", "", 3);
  auto failed = tessaline::desktop::open("notes.xyz");
  ASSERT_TRUE(failed) << failed.error();
  EXPECT_EQ(later_text(*failed), "the desktop could not open notes.xyz");

  ::setenv("PATH", bin_.c_str(), 1);
  // PATH holds only bin_ by now, so an xdg-open installed on the machine can't be found in place
  // of the removed fake. The start fails at once, and the error comes back directly, not through a
  // Later.
  std::filesystem::remove(bin_ / "xdg-open");
  const auto missing = tessaline::desktop::open("notes.xyz");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "the desktop could not open notes.xyz: xdg-open: No such file or directory");
}

TEST_F(DesktopTest, CopyGoesThroughTheWindowsClipboardAndSaysWhenThereIsNone) {
  // An empty function means that no window offers a clipboard.
  tessaline::desktop::set_clipboard({});
  const auto none = tessaline::desktop::copy("a");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "the clipboard: no window is open to hold it");

  std::string held;
  tessaline::desktop::set_clipboard([&](const std::string& t) -> std::expected<void, std::string> {
    held = t;
    return {};
  });
  // Both kinds of line end must reach the hook unchanged.
  EXPECT_TRUE(tessaline::desktop::copy("a\nb\r\nc"));
  EXPECT_EQ(held, "a\nb\r\nc");

  tessaline::desktop::set_clipboard([](const std::string&) -> std::expected<void, std::string> {
    return std::unexpected("another program holds it");
  });
  const auto refused = tessaline::desktop::copy("a");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the clipboard: another program holds it");
  // The hook outlives a single test, so it is cleared for those that follow.
  tessaline::desktop::set_clipboard({});
}

TEST_F(DesktopTest, TheKnownFoldersAreTheDocumentsAndTheSettingsFolders) {
  EXPECT_FALSE(tessaline::desktop::known_folder(true)) << "no user-dirs.dirs: no documents folder";
  // $HOME inside the value is replaced, which gives the Docs folder under root()/home.
  write_text(root() / "config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
  EXPECT_EQ(tessaline::desktop::known_folder(true), root() / "home" / "Docs");
  EXPECT_EQ(tessaline::desktop::known_folder(false), root() / "config");
}

}  // namespace
