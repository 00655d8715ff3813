// Inputs the commands must refuse whole: hostile audio for loudness, bad options for the
// listings, an output the room command cannot write. Each ends with its status and one error
// line, and leaves no partial output behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/cli/cli_run.hpp"

namespace cli_test {
namespace {

using RefusedInputs = CliTest;

std::string le32(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

TEST_F(RefusedInputs, LoudnessRefusesHostileAudioByName) {
  ASSERT_EQ(shell("sox -n -r 48000 -c 2 -b 16 good.wav synth 1 sine 440 vol 0.3 && echo ok"), "ok\n");
  const std::string good = slurp(root() / "good.wav");
  ASSERT_EQ(good.size(), 44u + 48000 * 4);
  put("truncated.wav", good.substr(0, 44 + 1000));
  put("header_only.wav", good.substr(0, 30));
  // A chunk before the data that claims far more than the file holds.
  put("chunk_past_end.wav", "RIFF" + le32(4 + 8 + 16 + 8 + 4) + "WAVE" + good.substr(12, 24) + "LIST" +
                                le32(0xFFFFFF00u) + "abcd");
  put("riff_garbage.wav", "RIFF" + le32(5000) + std::string(5000, '\x5a'));
  std::filesystem::create_directory(root() / "folder.wav");
  // The marker and an application block stating a length of 0, less than its own identifier.
  put("zero_length.flac", std::string("fLaC\x82\0\0\0abcd", 12));
  ASSERT_EQ(shell("sox -D -n -r 48000 -c 2 -b 16 tone.flac synth 1 sine 440 vol 0.3 && echo ok"), "ok\n");
  const std::string flac = slurp(root() / "tone.flac");
  put("cut.flac", flac.substr(0, flac.size() / 2));
  struct Case {
    std::string file;
    std::string reason;  // the start of what follows "error: <file>: "
  };
  const std::vector<Case> cases = {
      {"header_only.wav", ""},
      {"chunk_past_end.wav", "Ill-formed WAVE file: chunk 'LIST' states 4294967040 bytes"},
      {"riff_garbage.wav", "Ill-formed WAVE file: no WAVE tag found\n"},
      {"folder.wav", "Is a directory\n"},
      {"zero_length.flac", "Ill-formed FLAC stream: a metadata block could not be read"},
      // A fragment is not measured as if it were the file.
      {"cut.flac", "damaged FLAC stream (it ends "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    for (bool json : {false, true}) {
      std::vector<std::string> args = {"loudness", "good.wav", c.file, "good.wav"};
      if (json) args.push_back("--json");
      const Outcome r = run(args);
      EXPECT_EQ(r.status, 1);
      const std::string head = "error: " + c.file + ": ";
      EXPECT_TRUE(r.err.starts_with(head + c.reason)) << r.err;
      EXPECT_GT(r.err.size(), head.size() + 1) << "a reason is given";
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      // Text lines go out file by file; the JSON document is all or nothing.
      if (json) EXPECT_EQ(r.out, "");
      else EXPECT_TRUE(r.out.starts_with("good.wav ") && std::count(r.out.begin(), r.out.end(), '\n') == 1) << r.out;
    }
  }
}

TEST_F(RefusedInputs, TruncatedWavGivesTheWholeFramesItHolds) {
  // A render cut off while being written still has its length claim from the header.
  ASSERT_EQ(shell("sox -n -r 48000 -c 2 -b 16 good.wav synth 1 sine 440 vol 0.3 && echo ok"), "ok\n");
  put("truncated.wav", slurp(root() / "good.wav").substr(0, 44 + 4 * 24000 + 3));
  const Outcome r = run({"loudness", "--json", "truncated.wav"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(nlohmann::json::parse(r.out)[0]["seconds"].get<double>(), 0.5);
}

TEST_F(RefusedInputs, ListingsRefuseBadOptionsBeforePrintingAnything) {
  struct Case {
    std::vector<std::string> args;
    std::string err_has;
  };
  const std::vector<Case> cases = {
      {{"presets", "--bogus"}, "unexpected argument '--bogus' found"},
      {{"presets", "Big Band"}, "unexpected argument 'Big Band' found"},
      {{"presets", "--list-json=yes"}, "unexpected value 'yes' for '--list-json' found"},
      {{"params", "--json", "-x"}, "unexpected argument '-x' found"},
      {{"params", "--json=1"}, "unexpected value '1' for '--json' found"},
      {{"params", "--json", "--json"}, "the argument '--json' cannot be used multiple times"},
      {{"selections", "--list-json"}, "unexpected argument '--list-json' found"},
      {{"selections", "--json", "--json"}, "the argument '--json' cannot be used multiple times"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.starts_with("error: ")) << r.err;
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(RefusedInputs, RoomWithAFolderAsItsOutputLeavesTheFolderAsItWas) {
  std::filesystem::create_directory(root() / "out.wav");
  std::ofstream(root() / "out.wav" / "kept") << "x";
  const Outcome r = run({"room", "-o", "out.wav"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.err.starts_with("error: out.wav: ")) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(files_besides(), (std::vector<std::string>{"out.wav", "out.wav/kept"}));
}

}  // namespace
}  // namespace cli_test
