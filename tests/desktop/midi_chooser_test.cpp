// Where the MIDI file chooser opens and what its title says, on scratch trees.
#include <gtest/gtest.h>

#include "tessaline/browse/browse.hpp"
#include "tests/desktop/desktop_fakes.hpp"

namespace {

namespace browse = tessaline::browse;
namespace fs = std::filesystem;

class MidiChooserTest : public sorvane_test::TempHome {
 protected:
  fs::path docs() const { return root() / "docs"; }
  fs::path archive() const { return docs() / "Brindlewick" / "midi_archive"; }
  // Parents are made as well, so "2024/11" gives both the year and the month.
  void folders(const fs::path& under, std::initializer_list<const char*> names) {
    for (const char* n : names) fs::create_directories(under / n);
  }
};

TEST_F(MidiChooserTest, TheStartingFolderAndTitleFollowTheirOrder) {
  // The newest is looked for on two levels: 2024 beats 2023, then 12 beats 11 inside it.
  folders(archive(), {"2023", "2024/11", "2024/12"});
  folders(root(), {"tunes", "kept"});
  struct Case {
    const char* what;
    std::optional<fs::path> remembered, current, documents;
    fs::path folder;
    std::string title;
  };
  // An existing remembered folder wins even when there is an archive, as `kept` shows; a deleted
  // one is passed over. In the last case the open file's own folder is gone, which leaves the
  // working folder. The title names the path below the archive, such as "2024/12", and only for
  // folders inside it.
  const Case cases[] = {
      {"a deleted remembered folder: the archive's newest, two levels", root() / "deleted", std::nullopt, docs(),
       archive() / "2024" / "12", "Open MIDI: Brindlewick songs, 2024/12"},
      {"a remembered folder outside the archive", root() / "kept", std::nullopt, docs(), root() / "kept",
       "Open MIDI"},
      {"a remembered folder inside the archive", archive() / "2023", std::nullopt, docs(), archive() / "2023",
       "Open MIDI: Brindlewick songs, 2023"},
      {"no archive: the open file's folder", std::nullopt, root() / "tunes" / "a.mid", root() / "nodocs",
       root() / "tunes", "Open MIDI"},
      {"no documents folder either", std::nullopt, root() / "tunes" / "a.mid", std::nullopt, root() / "tunes",
       "Open MIDI"},
      {"nothing: the working folder", std::nullopt, root() / "gone" / "a.mid", std::nullopt, fs::current_path(),
       "Open MIDI"},
  };
  for (const Case& c : cases) {
    const browse::Kind k = browse::midi_request(c.remembered, c.current, c.documents);
    EXPECT_EQ(k.folder, c.folder) << c.what;
    EXPECT_EQ(k.title, c.title) << c.what;
  }
}

TEST_F(MidiChooserTest, AnArchiveWithoutNumberedFoldersOpensItself) {
  // "old" is no number, so there is nothing to descend into and the title gets no folder part.
  folders(archive(), {"old"});
  const browse::Kind k = browse::midi_request(std::nullopt, std::nullopt, docs());
  EXPECT_EQ(k.folder, archive());
  EXPECT_EQ(k.title, "Open MIDI: Brindlewick songs");
  EXPECT_EQ(k.id, (browse::Id{.high = 0x6B1F3C2E8D4A4F6BULL, .low = 0x9E215A7C0D3B9F41ULL}));
  const std::vector<std::pair<std::string, std::string>> filters = {{"MIDI files", "*.mid;*.midi"},
                                                                    {"All files", "*.*"}};
  EXPECT_EQ(k.filters, filters);
}

TEST_F(MidiChooserTest, TheNewestSongsCompareAsNumbersAndSkipWhatIsNoNumberedFolder) {
  const fs::path f = root() / "songs";
  // As text "9" would come after "10"; as numbers 10 wins. The name with a minus sign, the one
  // with a leading space and 4294967296 (2 to the 32nd) are all passed over, though the last two
  // would otherwise beat 10.
  folders(f, {"9", "10", "old", "-3", "4294967296", " 11"});
  // A larger number on a plain file must not count.
  sorvane_test::write_text(f / "99", "a plain file");
  EXPECT_EQ(browse::newest_songs(f), f / "10");
  // "007" reads as 7 and loses, while a plus sign is accepted, so "+12" beats 10.
  folders(f, {"007", "+12"});
  EXPECT_EQ(browse::newest_songs(f), f / "+12");
  fs::create_directories(root() / "elsewhere" / "3000");
  fs::create_directory_symlink(root() / "elsewhere" / "3000", f / "3000");
  EXPECT_EQ(browse::newest_songs(f), f / "3000") << "a link to a folder counts";
  // An empty folder and a missing one both give nullopt; neither is an error.
  EXPECT_EQ(browse::newest_songs(root() / "elsewhere" / "3000"), std::nullopt);
  EXPECT_EQ(browse::newest_songs(root() / "no-such"), std::nullopt);
  const fs::path seven = root() / "seven";
  folders(seven, {"007", "5"});
  // 7 beats 5, and the path returned keeps the name as it is on disk, zeros included.
  EXPECT_EQ(browse::newest_songs(seven), seven / "007");
}

}  // namespace
