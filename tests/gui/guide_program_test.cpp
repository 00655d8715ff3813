// The program itself on a private Xvfb: Help's User guide opens the guide the build copied
// beside it, as a local file, through the desktop's xdg-open.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/gui/guide_from_help.hpp"
#include "tests/support/temp_home.hpp"

namespace sorvane_test {
namespace {

class GuideProgram : public TempHome {};

TEST_F(GuideProgram, HelpsUserGuideOpensTheGuideBesideTheBuiltProgram) {
  if (!xvfb_installed()) GTEST_SKIP() << kNoXvfb;
  const auto seen = guide_opened_from_help(SORVANE_PROGRAM, root());
  ASSERT_TRUE(seen) << seen.error();
  const auto guide = std::filesystem::path(SORVANE_PROGRAM).parent_path() / "help" / "index.html";
  EXPECT_EQ(*seen, guide.string() + "\n");
  EXPECT_TRUE(std::filesystem::is_regular_file(guide));
}

}  // namespace
}  // namespace sorvane_test
