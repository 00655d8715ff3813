// Gathering renders from files and folders, and grouping them into pieces by their names.
#include <gtest/gtest.h>

#include <fstream>

#include "tessaline/compare/sets.hpp"
#include "tests/support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using tessaline::compare::collect;
using tessaline::compare::group;

// Names go through `group` as plain paths first, then real files in a temporary folder go through
// `collect`, and one test passes the output of `collect` on to `group`. The grouping cases are
// rows of a table, each with file names and the pieces expected from them. The order of the
// results is checked along with their content, since the order of the collected paths decides the
// order of pieces and versions.
struct GroupCase {
  const char* what;
  std::vector<std::string> files;
  // Per piece: its name, then its labels.
  std::vector<std::vector<std::string>> pieces;
};

TEST(Grouping, NamesTakesAndFallbacks) {
  const std::vector<GroupCase> cases = {
      {"two pieces in order of first appearance",
       {"tune_1_a.wav", "tune_2_b.wav", "other_1_x.wav", "other_2_y.wav"},
       {{"tune", "1 a", "2 b"}, {"other", "1 x", "2 y"}}},
      {"the digit part may be followed by takes with underscores",
       {"my_tune_12_take_2.flac", "my_tune_3_soft.wav"},
       {{"my_tune", "12 take_2", "3 soft"}}},
      {"one version per piece falls back to files",
       {"alpha_1_a.wav", "beta_1_a.wav"},
       {{"files", "alpha_1_a", "beta_1_a"}}},
      {"digits last fit no piece", {"waltz_3.wav", "waltz_4_b.wav"}, {{"files", "waltz_3", "waltz_4_b"}}},
      {"digits first fit no piece", {"3_intro.wav", "waltz_4_b.wav"}, {{"files", "3_intro", "waltz_4_b"}}},
      {"an empty part is no digit part", {"a__1_x.wav", "a__2_y.wav"}, {{"a_", "1 x", "2 y"}}},
      {"only the last extension goes", {"x_1_a.b.wav", "x_2_c.wav"}, {{"x", "1 a.b", "2 c"}}},
      {"a leading dot starts no extension", {".x_1_a", ".x_2_b"}, {{".x", "1 a", "2 b"}}},
      {"nothing gives no pieces", {}, {}},
  };
  for (const auto& c : cases) {
    std::vector<fs::path> paths;
    // The folder prefix must show up in neither piece names nor labels.
    for (const auto& f : c.files) paths.emplace_back("dir/" + f);
    const auto sets = group(paths);
    std::vector<std::vector<std::string>> got;
    for (const auto& s : sets) {
      // Flattens a piece to its name followed by its labels, so one comparison covers names,
      // labels and both orders: `tune_1_a.wav` and `tune_2_b.wav` become {"tune", "1 a", "2 b"}.
      std::vector<std::string> row{s.name};
      for (const auto& v : s.versions) row.push_back(v.label);
      got.push_back(row);
      EXPECT_FALSE(s.midi) << c.what;
    }
    EXPECT_EQ(got, c.pieces) << c.what;
  }
}

TEST(Grouping, VersionsKeepTheirPathsInCollectedOrder) {
  // Number 2 comes before number 1 and the folders differ, yet both files join one piece and are
  // not re-sorted by number.
  const auto sets = group({"a/tune_2_b.wav", "b/tune_1_a.wav"});
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].versions[0].path, fs::path("a/tune_2_b.wav"));
  EXPECT_EQ(sets[0].versions[1].path, fs::path("b/tune_1_a.wav"));
}

class Collecting : public sorvane_test::TempHome {
 protected:
  // The temporary stream closes at the end of the statement, so the file is on disk before
  // `collect` looks. Parent folders must already exist.
  void touch(const std::string& name) const { std::ofstream(root() / name) << "x"; }
};

TEST_F(Collecting, FolderGivesItsAudioFilesSortedByteWise) {
  // `wav` and `.wav` have no extension in `std::filesystem` terms, so they are left out like
  // `d.mp3`; `a.WAV` shows that case is ignored.
  for (const char* f : {"c.flac", "a.WAV", "B.wav", "d.mp3", "wav", ".wav"}) touch(f);
  // A folder with an audio name is neither taken as a file nor searched.
  fs::create_directory(root() / "sub.wav");
  touch("sub.wav/inner.wav");
  auto got = collect({root()});
  ASSERT_TRUE(got) << got.error();
  // Upper case sorts first by byte value: 'B' is 0x42, 'a' is 0x61.
  EXPECT_EQ(*got, (std::vector<fs::path>{root() / "B.wav", root() / "a.WAV", root() / "c.flac"}));
}

TEST_F(Collecting, FolderOrderDecidesThePieces) {
  // Created with `tune` first, but sorting puts `other` first, and `group` keeps that order.
  for (const char* f : {"tune_1_a.wav", "tune_2_b.wav", "other_1_x.wav", "other_2_y.wav"}) touch(f);
  auto got = collect({root()});
  ASSERT_TRUE(got);
  const auto sets = group(*got);
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].name, "other");
  EXPECT_EQ(sets[1].name, "tune");
}

TEST_F(Collecting, FilesAreTakenWhateverTheirExtension) {
  // Named directly, a file skips the extension filter that applies to a folder's contents.
  touch("notes.txt");
  touch("one.wav");
  auto got = collect({root() / "notes.txt", root() / "one.wav"});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->size(), 2u);
}

TEST_F(Collecting, Refusals) {
  touch("one.wav");
  const std::string too_few = "give at least two audio files (or a folder holding them)";
  EXPECT_EQ(collect({}).error(), too_few);
  // The folder holds one audio file, so it counts as one, not as enough by itself.
  EXPECT_EQ(collect({root()}).error(), too_few);
  EXPECT_EQ(collect({root() / "one.wav"}).error(), too_few);
  // Two paths are given, so the missing file is what gets reported, by its full path.
  EXPECT_EQ(collect({root() / "one.wav", root() / "gone.wav"}).error(), (root() / "gone.wav").string() + ": not found");
}

}  // namespace
