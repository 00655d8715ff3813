// Nothing a command throws ends the program with an abort: it becomes one "error: " line naming
// the command, and status 1.
#include <gtest/gtest.h>

#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>

#include "tessaline/cli/command_guard.hpp"
#include "tests/cli/cli_run.hpp"

namespace cli_test {
namespace {

template <typename Run>
std::pair<int, std::string> guarded_run(std::string_view word, Run run) {
  std::FILE* err = std::tmpfile();
  const int status = tessaline::cli::guarded(word, err, run);
  std::rewind(err);
  std::string text;
  for (int c; (c = std::fgetc(err)) != EOF;) text += static_cast<char>(c);
  std::fclose(err);
  return {status, text};
}

TEST(CommandGuard, WhatACommandThrowsBecomesOneErrorLineAndStatusOne) {
  EXPECT_EQ(guarded_run("room", [] { return 2; }), std::make_pair(2, std::string()));
  EXPECT_EQ(guarded_run("loudness", []() -> int { throw std::bad_alloc(); }),
            std::make_pair(1, std::string("error: loudness stopped: out of memory\n")));
  EXPECT_EQ(guarded_run("room", []() -> int { throw std::runtime_error("the disk is on fire"); }),
            std::make_pair(1, std::string("error: room stopped: the disk is on fire\n")));
  EXPECT_EQ(guarded_run("render", []() -> int { throw 7; }),
            std::make_pair(1, std::string("error: render stopped by an unexpected failure\n")));
}

using CommandEntry = CliTest;

TEST_F(CommandEntry, RunningOutOfMemoryIsAMessageNotAnAbort) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers map more than the limit allows";
#else
  // Levelling (--to) holds the whole audio: two minutes of stereo are 46 MB of samples.
  ASSERT_EQ(shell("sox -n -r 48000 -c 2 -b 16 long.flac synth 120 sine 440 vol 0.3 && echo ok"), "ok\n");
  // 64 MB beyond what the program maps to start at all (its shared libraries, FFmpeg's among them).
  rlim_t start_up = rlim_t{2048} << 20;
  for (rlim_t mb = 32; mb < 2048; mb += 16) {
    if (run({"--version"}, std::nullopt, mb << 20).status == 0) {
      start_up = mb << 20;
      break;
    }
  }
  const Outcome r = run({"loudness", "--to", "-14", "long.flac"}, std::nullopt, start_up + (rlim_t{64} << 20));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: loudness stopped: out of memory\n");
#endif
}

}  // namespace
}  // namespace cli_test
