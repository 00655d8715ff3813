// Render inputs and outputs it cannot use: hostile MIDI files, inputs that are not readable
// files, outputs that are not writable files. Each ends with its status and message, and no
// output, partial file or report is left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/cli_render/render_fixture.hpp"

namespace cli_render_test {
namespace {

using cli_test::Outcome;

// The low `width` bytes of v, highest first, as MIDI files store numbers: be(96, 2) shifts by 8,
// then by 0, and gives 00 60. Width must not pass 4, since shifting a 32-bit value by 32 or more
// is undefined.
std::string be(std::uint32_t v, int width) {
  std::string s;
  for (int i = width - 1; i >= 0; --i) s.push_back(static_cast<char>(v >> (8 * i)));
  return s;
}

// A header chunk (format 0, one track) with `division`, then `rest`.
std::string smf(std::uint16_t division, const std::string& rest, std::uint32_t header_len = 6) {
  // Four bytes of tag, four of length and six of data put `rest` at byte 14, the offset the
  // expected messages name. header_len changes only the length claimed; six bytes follow whatever
  // it says.
  return "MThd" + be(header_len, 4) + be(0, 2) + be(1, 2) + be(division, 2) + rest;
}

// One note and the end of the track.
const std::string kTrackBody = std::string("\x00\x90\x3c\x64\x60\x80\x3c\x00\x00\xff\x2f\x00", 12);

using RenderRefusals = RenderTest;

TEST_F(RenderRefusals, HostileMidiFilesAreRefusedBeforeAnyFileIsWritten) {
  // err is the start of the expected message; an empty one marks the file that must render.
  struct Case {
    std::string name;
    std::string bytes;
    std::string err;
  };
  // truncated.mid claims 12 bytes and keeps 5. 0xE700 has its top bit set, which marks an SMPTE
  // division, and its low byte gives 0 ticks per frame. The four 0xff bytes of endless_delta.mid
  // all carry the continuation bit, so the delta time is still open when the track ends.
  const std::vector<Case> cases = {
      {"fine.mid", smf(96, "MTrk" + be(12, 4) + kTrackBody), ""},
      {"truncated.mid", smf(96, "MTrk" + be(12, 4) + kTrackBody.substr(0, 5)),
       "error: invalid MIDI file: track chunk at byte 14 claims 12 bytes but only 5 follow\n"},
      {"cut_header.mid", smf(96, "MTr"), "error: invalid MIDI file: chunk header at byte 14 runs past the end"},
      {"absurd_track.mid", smf(96, "MTrk" + be(0xFFFFFFF0u, 4) + kTrackBody),
       "error: invalid MIDI file: track chunk at byte 14 claims 4294967280 bytes but only 12 follow\n"},
      {"absurd_header.mid", smf(96, "MTrk" + be(12, 4) + kTrackBody, 0xFFFFFFFFu),
       "error: invalid MIDI file: header chunk claims 4294967295 bytes"},
      {"division0.mid", smf(0, "MTrk" + be(12, 4) + kTrackBody),
       "error: invalid MIDI file: division of 0 ticks per quarter note\n"},
      {"smpte0.mid", smf(0xE700, "MTrk" + be(12, 4) + kTrackBody),
       "error: invalid MIDI file: SMPTE division with 0 ticks per frame\n"},
      // A running length that never ends inside the track.
      {"endless_delta.mid", smf(96, "MTrk" + be(4, 4) + std::string(4, '\xff')), "error: invalid MIDI file: track 1: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put("song.mid", c.bytes);
    const Outcome r = run({"render", "song.mid", "-o", "out.wav", "-p", "Big Band", "--report", "r.json", "--load-report",
                           "l.json", "--max-tail", "0.5"});
    // The intact file must succeed with the same options, so that a refusal of the others comes
    // from their bytes. Its outputs are removed because the next case expects nothing besides
    // song.mid.
    if (c.err.empty()) {
      ASSERT_EQ(r.status, 0) << "the well-formed file the others spoil: " << r.err;
      std::filesystem::remove(root() / "out.wav");
      std::filesystem::remove(root() / "r.json");
      std::filesystem::remove(root() / "l.json");
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
    // Some cases give only the beginning of the message; the single newline shows that no second
    // line follows it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(files_besides({"song.mid"}), std::vector<std::string>{});
  }
}

TEST_F(RenderRefusals, InputsAndOutputsThatAreNotFiles) {
  const std::string in = tune("in.mid").filename().string();
  std::ofstream(root() / "plain") << "a regular file";
  std::filesystem::create_directories(root() / "dir.wav");
  std::filesystem::create_directories(root() / "dir.flac");
  std::ofstream(root() / "dir.wav" / "kept") << "x";
  // Everything set up beforehand, so that the check after each run finds only what that run added.
  const std::vector<std::string> made = {in, "plain", "dir.wav", "dir.wav/kept", "dir.flac"};
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // An unusable input ends with 1, an unusable output with 2. plain is a regular file, so a path
  // through it is not a directory. In the load report cases out.wav could be written, yet it must
  // not appear either.
  const std::vector<Case> cases = {
      {{"render", "plain/in.mid", "-o", "out.wav"}, 1, "error: cannot read plain/in.mid: Not a directory\n"},
      {{"render", ".", "-o", "out.wav"}, 1, "error: cannot read .: Is a directory\n"},
      {{"render", in, "-o", "dir.wav"}, 2, "error: cannot write dir.wav: is a directory\n"},
      {{"render", in, "-o", "dir.flac"}, 2, "error: cannot write dir.flac: is a directory\n"},
      {{"render", in, "-o", "plain/out.wav"}, 2, "error: cannot write plain/out.wav: Not a directory\n"},
      {{"render", in, "-o", "plain/out.flac"}, 2, "error: cannot write plain/out.flac: Not a directory\n"},
      {{"render", in, "-o", "out.wav", "--load-report", "plain/l.json"}, 2,
       "error: cannot write load report: plain/l.json: Not a directory\n"},
      {{"render", in, "-o", "out.wav", "--load-report", "dir.wav"}, 2,
       "error: cannot write load report: dir.wav: is a directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args = c.args;
    for (const char* a : {"-p", "Big Band", "--max-tail", "0.5"}) args.push_back(a);
    const Outcome r = run(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(files_besides(made), std::vector<std::string>{});
    // Being refused as an output must not cost the directory its contents.
    EXPECT_EQ(cli_test::slurp(root() / "dir.wav" / "kept"), "x");
  }
}

}  // namespace
}  // namespace cli_render_test
