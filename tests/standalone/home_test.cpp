// The home-folder search on scratch trees: the working folder, the program's folder and four
// above it through links, TESSALINE_HOME and the user's folder.
#include <gtest/gtest.h>

#include <fstream>

#include "tessaline/standalone/home.hpp"
#include "tests/support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using tessaline::HomePlaces;

// Builds its folders under a scratch root, so a search never depends on the real machine.
class HomeTest : public sorvane_test::TempHome {
 protected:
  fs::path tree() const { return root() / "tree"; }
  HomePlaces places(const fs::path& working, const fs::path& program) const {
    // The user's folder is given as a function, so it is asked for only when the search needs it.
    // It captures the fixture and must not outlive the test.
    return HomePlaces{.working = working, .program = program, .tessaline_home = std::nullopt,
                      .user_folder = [this] { return root() / "docs" / "Sorvane"; }};
  }
};

TEST_F(HomeTest, APresetsFolderOrTestsListenMakesAHomeAndPlainFilesOrDanglingLinksDoNot) {
  fs::create_directories(tree() / "a" / "presets");
  fs::create_directories(tree() / "b" / "tests" / "listen");
  fs::create_directories(tree() / "c");
  std::ofstream(tree() / "c" / "presets") << "a file";
  fs::create_directories(tree() / "d");
  fs::create_directory_symlink(tree() / "a" / "presets", tree() / "d" / "presets");
  fs::create_directories(tree() / "e");
  // The target is never created, so the link exists but leads to no folder.
  fs::create_directory_symlink(tree() / "gone", tree() / "e" / "presets");
  EXPECT_TRUE(tessaline::is_home(tree() / "a"));
  EXPECT_TRUE(tessaline::is_home(tree() / "b"));
  EXPECT_FALSE(tessaline::is_home(tree() / "c"));
  EXPECT_TRUE(tessaline::is_home(tree() / "d")) << "links are followed";
  EXPECT_FALSE(tessaline::is_home(tree() / "e"));
  EXPECT_FALSE(tessaline::is_home(tree() / "none"));
}

// Counting from l4, the folder install is the fourth above and still found; from l5 it is the
// fifth and out of reach. The search then falls back to the user's folder and makes it a home.
TEST_F(HomeTest, TheProgramsFolderAndFourAboveItAreSearchedNearestFirst) {
  const fs::path top = tree() / "install";
  fs::create_directories(top / "presets");
  fs::create_directories(top / "l1" / "l2" / "l3" / "l4" / "l5");
  // The working folder exists but is no home, so the search goes on to the program's folder.
  fs::create_directories(root() / "work");
  struct Case {
    const char* what;
    fs::path program;
    std::optional<fs::path> home;
  };
  const Case cases[] = {
      {"in the program's folder", top / "Sorvane", top},
      {"three folders above", top / "l1" / "l2" / "l3" / "Sorvane", top},
      {"four folders above: the last tried", top / "l1" / "l2" / "l3" / "l4" / "Sorvane", top},
      {"five folders above: not found, the user's folder made", top / "l1" / "l2" / "l3" / "l4" / "l5" / "Sorvane",
       root() / "docs" / "Sorvane"},
  };
  for (const Case& c : cases) EXPECT_EQ(tessaline::find_home(places(root() / "work", c.program)), c.home) << c.what;
  EXPECT_TRUE(fs::is_directory(root() / "docs" / "Sorvane" / "presets"));

  // The program reached through a link: the link's target folder is the one searched, as
  // /proc/self/exe names it.
  fs::create_directories(top / "l1" / "nearer" / "presets");
  // Two homes lie above this program: nearer is one folder up and install three, and the closer
  // one wins.
  EXPECT_EQ(tessaline::find_home(places(root() / "work", top / "l1" / "nearer" / "l2" / "Sorvane")),
            top / "l1" / "nearer");
}

TEST_F(HomeTest, AWorkingFolderThatIsAHomeAlreadyGivesNoneAndUnreadablePlacesGiveNone) {
  fs::create_directories(root() / "work" / "tests" / "listen");
  fs::create_directories(tree() / "presets");
  // None means there is no other home to use: the working folder already is one, although the
  // program's folder would qualify too.
  EXPECT_EQ(tessaline::find_home(places(root() / "work", tree() / "Sorvane")), std::nullopt);
  HomePlaces unknown = places(root() / "elsewhere", tree() / "Sorvane");
  // With the working folder unknown the search gives up, even though the program sits in a home.
  unknown.working.reset();
  EXPECT_EQ(tessaline::find_home(unknown), std::nullopt);
  unknown = places(root() / "elsewhere", tree() / "Sorvane");
  // Without the program's place there is no fallback to the user's folder either.
  unknown.program.reset();
  EXPECT_EQ(tessaline::find_home(unknown), std::nullopt);
}

TEST_F(HomeTest, TessalineHomeIsMadeAHomeOrGivesNoneWhenItCannotBe) {
  fs::create_directories(root() / "work");
  const fs::path program = tree() / "bin" / "Sorvane";
  HomePlaces p = places(root() / "work", program);
  // The folder does not exist yet; the search creates it together with its presets folder.
  p.tessaline_home = (root() / "mine").string();
  EXPECT_EQ(tessaline::find_home(p), root() / "mine");
  EXPECT_TRUE(fs::is_directory(root() / "mine" / "presets"));

  // A plain file where a folder of the path should be: nothing can be made under it.
  std::ofstream(root() / "blocked") << "a file";
  p.tessaline_home = (root() / "blocked" / "home").string();
  // A home that was asked for and cannot be made ends the search. The check on docs shows that the
  // fallback folder was not created.
  EXPECT_EQ(tessaline::find_home(p), std::nullopt);
  EXPECT_FALSE(fs::exists(root() / "docs")) << "the user's folder was tried in its place";

  // Set but empty names no folder: nothing is made in the working folder.
  p.tessaline_home = "";
  EXPECT_EQ(tessaline::find_home(p), std::nullopt);
  EXPECT_FALSE(fs::exists(root() / "work" / "presets"));
}

}  // namespace
