// A render is a function of its song and options: the same seed writes the same bytes, run after
// run, as WAV and as FLAC; another seed changes the sound.
#include <gtest/gtest.h>

#include <string>

#include "tests/cli_render/render_fixture.hpp"

namespace cli_render_test {
namespace {

using cli_test::slurp;

TEST_F(RenderTest, SameSeedWritesTheSameBytesAnotherSeedOtherAudio) {
  for (const std::string ext : {".wav", ".flac"}) {
    SCOPED_TRACE(ext);
    for (const std::string name : {"a", "b", "c"}) {
      const std::string seed = name == "c" ? "8" : "7";
      const auto r = run(tune_args(name + ext, {"--seed", seed, "-q", "draft"}));
      ASSERT_EQ(r.status, 0) << r.err;
    }
    const std::string a = slurp(root() / ("a" + ext));
    ASSERT_GT(a.size(), 100000u);
    EXPECT_TRUE(a == slurp(root() / ("b" + ext))) << "same seed, different bytes";
    const Stereo sa = decode("a" + ext), sc = decode("c" + ext);
    ASSERT_GT(sc.left.size(), 48000u);
    EXPECT_NE(sa.left, sc.left) << "another seed, the same audio";
  }
}

}  // namespace
}  // namespace cli_render_test
