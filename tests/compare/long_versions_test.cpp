// compare through the real program on versions too long to hold cheaply: --list measures them in
// bounded memory, and the screen refuses, before holding them, a set larger than half of the
// machine's memory (made small for the test by a preloaded sysconf).
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <filesystem>
#include <string>

#include "tests/cli/cli_run.hpp"

namespace {

class LongVersions : public cli_test::CliTest {
 protected:
  // A second of a tone, then silence: cheap to make and to store, long to decode.
  void version(const std::string& name, int seconds, double volume) const {
    const std::string made =
        shell("sox -n -r 48000 -c 2 -b 16 '" + name + "' synth 1 sine 440 vol " + std::to_string(volume) + " pad 0 " +
              std::to_string(seconds - 1) + " && echo made");
    ASSERT_EQ(made, "made\n") << "sox could not make " << name;
  }
};

TEST_F(LongVersions, ListingMeasuresLongVersionsInBoundedMemory) {
  // Two ten-minute versions: held whole, 461 MB.
  version("long_1_loud.flac", 600, 0.5);
  version("long_2_soft.flac", 600, 0.1);
  extra_env = {"TESSALINE_OUTPUT=silent"};
  rusage used{};
  const cli_test::Outcome r = finish(spawn({"compare", "long_1_loud.flac", "long_2_soft.flac", "--list"}), &used);
  ASSERT_EQ(r.status, 0) << r.err;
  // The louder one's peak (-6 dBFS) is brought to -1 dBFS, the softer one 14 dB further.
  EXPECT_EQ(r.out,
            "long  (10:00.0)\n"
            "  1  1 loud                    +5.0 dB  long_1_loud.flac\n"
            "  2  2 soft                   +19.0 dB  long_2_soft.flac\n");
  const long peak_mb = used.ru_maxrss / 1024;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "peak " << peak_mb << " MB: the sanitizers' own memory says nothing of the program's";
#endif
  EXPECT_LT(peak_mb, 150) << "the listing held " << peak_mb << " MB";
}

TEST_F(LongVersions, TheScreenRefusesASetLargerThanHalfTheMemoryBeforeHoldingIt) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a preloaded library cannot come before the sanitizer's runtime";
#endif
  version("tune_1_a.flac", 10, 0.5);
  version("tune_2_b.flac", 10, 0.5);
  // 8 MB of memory: the two versions take 7.7 MB held.
  extra_env = {"TESSALINE_OUTPUT=silent", std::string("LD_PRELOAD=") + SORVANE_FAKE_MEMORY,
               "SORVANE_TEST_PHYS_PAGES=2048"};
  const cli_test::Outcome r = run({"compare", "tune_1_a.flac", "tune_2_b.flac", "--no-midi"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "loading ...\nerror: tune: its versions would take 7.7 MB of memory decoded, more than half of this "
            "machine's 8.4 MB: compare fewer or shorter versions at once (--list measures them without holding "
            "them)\n");
  // With twice the memory they fit, and the screen goes on (here to a terminal it cannot open).
  extra_env.back() = "SORVANE_TEST_PHYS_PAGES=4096";
  const cli_test::Outcome fits = run({"compare", "tune_1_a.flac", "tune_2_b.flac", "--no-midi"});
  EXPECT_EQ(fits.err.find("of memory decoded"), std::string::npos) << fits.err;
}

}  // namespace
