// An install as a user makes one: `cmake --install` of this build into a prefix of the test's,
// then the installed programs run from there (no build tree beside them), a video made through
// the installed video module, and Help opening the installed guide in the window program (on a
// private Xvfb) and in the plug-in's editor.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/spawn.hpp"
#include "tessaline/live/gui/dialogs.hpp"
#include "tests/gui/dialog_fixture.hpp"
#include "tests/gui/guide_from_help.hpp"
#include "tests/video/midi_files.hpp"

namespace sorvane_test {
namespace {

using tessaline::live::App;

// A program run to its end with its outputs, or the reason it could not be.
platform::Output ran(const std::vector<std::string>& argv) {
  auto child = platform::start(argv, true);
  if (!child) return {.out = "", .err = child.error(), .ended = {.status = -1}};
  auto out = (*child)->wait();
  if (!out) return {.out = "", .err = out.error(), .ended = {.status = -1}};
  return *out;
}

class Install : public DialogGui {};

TEST_F(Install, TheInstalledProgramsRunFromThePrefixWithTheirModuleAndGuide) {
  const std::filesystem::path prefix = root() / "prefix";
  const auto installed = ran({SORVANE_CMAKE, "--install", SORVANE_BUILD_DIR, "--prefix", prefix.string()});
  ASSERT_TRUE(installed.ended.ok()) << installed.out << installed.err;
  const std::filesystem::path bin = prefix / "bin";
  for (const auto& file : {bin / "sorvane-cli", bin / "Sorvane", prefix / "lib/sorvane/sorvane-video.so",
                           prefix / "lib/vst3/Sorvane.vst3/Contents/x86_64-linux/Sorvane.so"})
    EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file << " not installed:\n" << installed.out;
  EXPECT_FALSE(std::filesystem::exists(bin / "sorvane-video.so")) << "the module belongs in lib/sorvane";

  const auto version = ran({(bin / "sorvane-cli").string(), "--version"});
  EXPECT_TRUE(version.ended.ok()) << version.err;
  EXPECT_TRUE(version.out.starts_with("sorvane-cli 1.0.0 (build ")) << version.out;
  // The window program tells its options on standard error and ends with status 2; with no
  // display it opens nothing.
  ::unsetenv("DISPLAY");
  const auto help = ran({(bin / "Sorvane").string(), "--help"});
  EXPECT_EQ(help.ended.status, 2) << help.err;
  EXPECT_TRUE(help.err.starts_with("Sorvane: the player in a window of its own\n")) << help.err;

  // A video of a one-note song through the installed module, from a working folder of its own.
  using video_test::off;
  using video_test::on;
  std::ofstream(root() / "song.mid", std::ios::binary) << video_test::smf({{{480, on(60)}, {600, off(60)}}});
  const auto clip = root() / "clip.mp4";
  const auto video = ran({(bin / "sorvane-cli").string(), "video", (root() / "song.mid").string(), "-p", "Trumpet",
                          "-o", clip.string(), "--no-end-card", "--software"});
  EXPECT_TRUE(video.ended.ok()) << video.err;
  const auto probed = ran({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0",
                           clip.string()});
  EXPECT_EQ(probed.out, "video\naudio\n") << probed.err;

  // Help's User guide in the installed plug-in's editor (whose own file is the bundle's module),
  // then in the installed window program, on an Xvfb of the test's.
  const std::filesystem::path bundle = prefix / "lib/vst3/Sorvane.vst3/Contents";
  piano_at_docs();
  App& a = the_app();
  const OpenerOnPath opens(root() / "opener", 0);
  a.status_line().tell("as it was");
  tessaline::live::gui::open_guide(a, true, [&](bool) {
    return std::optional<std::filesystem::path>(bundle / "x86_64-linux/Sorvane.so");
  });
  EXPECT_EQ(opens.opened(), (bundle / "Resources/help/index.html").string() + "\n");
  EXPECT_EQ(a.status(), "as it was");
  for (const auto& folder : {prefix / "share/doc/sorvane/help", bundle / "Resources/help"})
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "keys.html")) << folder;
  if (!xvfb_installed()) GTEST_SKIP() << kNoXvfb;
  const auto seen = guide_opened_from_help((bin / "Sorvane").string(), root() / "window");
  ASSERT_TRUE(seen) << seen.error();
  EXPECT_EQ(*seen, (prefix / "share/doc/sorvane/help/index.html").string() + "\n");
}

}  // namespace
}  // namespace sorvane_test
