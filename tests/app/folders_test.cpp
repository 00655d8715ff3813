/*
 * Checks where the user's files go and how they get there, on a real file system below a temporary
 * home. The first tests steer user_folder through a user-dirs.dirs file and compare the folder and
 * the note shown for a fallback. The rest drive write_whole, which prepares a part file beside the
 * target and then renames it into place, and PartFile, which lets the caller choose a new name at
 * the end. After a failure they look at the disk as well as the error: old content kept, no part
 * file left.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tessaline/files/folders.hpp"
#include "tessaline/files/part_file.hpp"
#include "tests/support/file_size_limit.hpp"
#include "tests/support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using tessaline::fallback_folder;
using tessaline::fallback_note;
using tessaline::user_folder;
using tessaline::write_whole;

// The result is a view without the terminating null; it stays valid as long as the characters
// behind it, which here are string literals.
std::span<const std::byte> bytes_of(std::string_view s) { return std::as_bytes(std::span(s.data(), s.size())); }

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class UserFolders : public sorvane_test::TempHome {
 protected:
  // The value goes between the quotes unchanged, so "$HOME/Papers" reaches the code under test
  // with $HOME still to be expanded. A second call replaces the file.
  void name_documents(const std::string& value) {
    fs::create_directories(root() / "config");
    std::ofstream(root() / "config" / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                         << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                                         << "XDG_DOCUMENTS_DIR=\"" << value << "\"\n";
  }
};

TEST_F(UserFolders, NamedDocumentsFolderHoldsTheUserFolderAndNeedsNoNote) {
  name_documents("$HOME/Papers");
  EXPECT_EQ(user_folder(), root() / "home" / "Papers" / "Sorvane");
  // Once a Documents folder is named, even the data folder itself gets no note: the note depends
  // on the desktop's setting as well as on the path.
  EXPECT_EQ(fallback_note(fallback_folder()), std::nullopt);
  EXPECT_EQ(fallback_note(user_folder()), std::nullopt);
}

TEST_F(UserFolders, AbsoluteDocumentsPathIsTakenAsWritten) {
  name_documents((root() / "elsewhere").string());
  EXPECT_EQ(user_folder(), root() / "elsewhere" / "Sorvane");
}

TEST_F(UserFolders, NoDocumentsFolderFallsBackToTheDataFolderWithANote) {
  // No user-dirs.dirs at all, then one naming the home folder itself: both mean "none".
  for (bool home_itself : {false, true}) {
    // The order of the passes matters: the file written here stays for the rest of the test, so
    // the pass without one has to come first.
    if (home_itself) name_documents("$HOME/");
    const fs::path expected = root() / "data" / "sorvane";
    EXPECT_EQ(user_folder(), expected);
    const std::string says = "Your desktop didn't name a Documents folder, so your presets and recordings are kept in ";
    EXPECT_EQ(fallback_note(expected), says + expected.string() + ".");
    // Trailing and doubled separators do not matter; the note shows the folder as given.
    const fs::path odd = fs::path(root().string() + "//data/sorvane/");
    EXPECT_EQ(fallback_note(odd), says + odd.string() + ".");
    EXPECT_TRUE(fallback_note(root() / "data" / "." / "sorvane").has_value());
    EXPECT_EQ(fallback_note(root() / "data" / "x" / ".." / "sorvane"), std::nullopt);  // names, not lookups
    EXPECT_EQ(fallback_note(root() / "data" / "Sorvane"), std::nullopt);  // case matters
    EXPECT_EQ(fallback_note(root() / "other"), std::nullopt);
  }
}

TEST_F(UserFolders, WithoutXdgDataHomeTheFallbackIsBelowHome) {
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(fallback_folder(), root() / "home" / ".local" / "share" / "sorvane");
}

TEST_F(UserFolders, WriteWholeCreatesMissingFoldersAndReplacesTheFile) {
  const fs::path target = root() / "a" / "b" / "settings.json";
  ASSERT_TRUE(write_whole(target, bytes_of("first")).has_value());
  EXPECT_EQ(read(target), "first");
  ASSERT_TRUE(write_whole(target, bytes_of("second, longer")).has_value());
  EXPECT_EQ(read(target), "second, longer");
  // Nothing but the target is left in the folder.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(target.parent_path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST_F(UserFolders, WriteWholeOfABareNameWritesInTheCurrentFolder) {
  const fs::path before = fs::current_path();
  fs::current_path(root());
  const auto written = write_whole("bare.txt", bytes_of("x"));
  // Goes back before the assertion, because a fatal failure returns at once and would leave later
  // tests in this process running in the temporary folder.
  fs::current_path(before);
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(read(root() / "bare.txt"), "x");
}

TEST_F(UserFolders, APartFileLeftByAnEarlierProcessWithTheSameIdIsReplaced) {
  // A part file is named after its target, the process id and .part, for example
  // settings.json.1234.part. The names built here must match that exactly, or the leftovers would
  // not be in the writer's way.
  const std::string part_suffix = "." + std::to_string(::getpid()) + ".part";
  // A crash left a half-written part file; a link there must not lead the write elsewhere.
  const fs::path target = root() / "settings.json";
  std::ofstream(root() / ("settings.json" + part_suffix)) << "half";
  ASSERT_TRUE(write_whole(target, bytes_of("whole")).has_value());
  EXPECT_EQ(read(target), "whole");
  const fs::path outside = root() / "outside.txt";
  std::ofstream(outside) << "untouched";
  // Opening this name and following the link would put "new" into outside.txt; the leftover has to
  // be removed or replaced as a link.
  fs::create_symlink(outside, root() / ("linked.json" + part_suffix));
  ASSERT_TRUE(write_whole(root() / "linked.json", bytes_of("new")).has_value());
  EXPECT_EQ(read(root() / "linked.json"), "new");
  EXPECT_EQ(read(outside), "untouched");
  EXPECT_FALSE(fs::exists(root() / ("settings.json" + part_suffix)));
}

TEST_F(UserFolders, FailedWritesKeepTheOldFileAndLeaveNoTemporary) {
  const fs::path target = root() / "keep.json";
  ASSERT_TRUE(write_whole(target, bytes_of("old")).has_value());

  // A folder below a regular file cannot be made: the OS's message, nothing written.
  const auto below_file = write_whole(target / "inner.json", bytes_of("x"));
  ASSERT_FALSE(below_file.has_value());
  EXPECT_EQ(below_file.error(), "Not a directory");

  // A rename onto a non-empty folder fails after the temporary was written.
  fs::create_directories(root() / "dir" / "child");
  // The part file is made beside the folder, not inside it, which is why the next check looks for
  // dir.<pid>.part in the root.
  const auto onto_folder = write_whole(root() / "dir", bytes_of("x"));
  ASSERT_FALSE(onto_folder.has_value());
  EXPECT_FALSE(fs::exists(root() / ("dir." + std::to_string(::getpid()) + ".part")));

  // The file-size limit makes the write itself fail part-way.
  const auto too_big = [&] {
    // The text is 25 bytes long, so it can't fit within the limit of 4.
    sorvane_test::FileSizeLimit limit(4);
    return write_whole(target, bytes_of("much more than four bytes"));
  }();
  ASSERT_FALSE(too_big.has_value());
  EXPECT_EQ(too_big.error(), "File too large");
  EXPECT_EQ(read(target), "old");
  EXPECT_FALSE(fs::exists(root() / ("keep.json." + std::to_string(::getpid()) + ".part")));
}

TEST_F(UserFolders, OnlyARegularFileIsReplacedAndNothingElseIsWaitedOnOrWrittenInto) {
  // A FIFO with both ends held here, so that a blocking open in the code under test returns and
  // what it wrote would be readable.
  const fs::path fifo = root() / "pipe.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opened for both reading and writing, the descriptor keeps a reader and a writer on the FIFO,
  // so another open of either kind doesn't block. O_NONBLOCK makes the read at the end return
  // instead of waiting for data.
  const int held = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(held, 0);
  fs::create_directories(root() / "folder.json");
  fs::create_symlink(fifo, root() / "to_pipe.json");
  std::ofstream(root() / "kept.json") << "read-only";
  // A rename needs write permission on the folder, not on the file it replaces, so the mode alone
  // would not protect this file: the writer has to look at it.
  fs::permissions(root() / "kept.json", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const struct {
    fs::path path;
    std::string says;
  } cases[] = {
      {fifo, "not a regular file"},
      {root() / "to_pipe.json", "not a regular file"},
      {"/dev/null", "not a regular file"},
      {root() / "folder.json", "Is a directory"},
      {root() / "kept.json", "the file is read-only"},
  };
  for (const auto& c : cases) {
    const auto written = write_whole(c.path, bytes_of("new"));
    ASSERT_FALSE(written.has_value()) << c.path;
    EXPECT_EQ(written.error(), c.says) << c.path;
  }
  char byte = 0;
  // With a writer still held open, an empty FIFO gives -1 rather than the 0 of end of file; a
  // result of 1 would mean that a byte of "new" had arrived.
  EXPECT_EQ(::read(held, &byte, 1), -1) << "the FIFO was written into";
  ::close(held);
  // symlink_status reports the entry itself, which shows that the FIFO was not swapped for a
  // regular file.
  EXPECT_EQ(fs::symlink_status(fifo).type(), fs::file_type::fifo);
  EXPECT_EQ(read(root() / "kept.json"), "read-only");
  // Comparing lists instead of counting makes a failure print the names of the part files left
  // behind.
  EXPECT_EQ(std::vector<std::string>{}, [&] {
    std::vector<std::string> parts;
    for (const auto& e : fs::directory_iterator(root()))
      if (e.path().extension() == ".part") parts.push_back(e.path().filename().string());
    return parts;
  }());
}

TEST_F(UserFolders, AWriteThroughALinkToNothingYetMakesTheFileItNames) {
  fs::create_directories(root() / "real");
  // The relative target is resolved from the folder that holds the link, not from the current
  // folder, so both links lead into root()/real.
  for (const fs::path& to : {fs::path("real/one.json"), root() / "real" / "two.json"}) {
    const fs::path link = root() / ("link_" + to.filename().string());
    fs::create_symlink(to, link);
    ASSERT_TRUE(write_whole(link, bytes_of("through")).has_value()) << to;
    EXPECT_TRUE(fs::is_symlink(link)) << to;
    EXPECT_EQ(read(root() / "real" / to.filename()), "through") << to;
  }
}

TEST_F(UserFolders, AFileCommittedAsNewNeverReplacesWhatIsThere) {
  auto file = tessaline::PartFile::create(root() / "take.flac.0");
  ASSERT_TRUE(file.has_value());
  ASSERT_TRUE(file->write(bytes_of("take")).has_value());
  // A file, a dangling link and a folder each hold their name; the part file waits for another.
  std::ofstream(root() / "a.flac") << "earlier";
  fs::create_symlink(root() / "nowhere", root() / "b.flac");
  fs::create_directory(root() / "c.flac");
  for (const char* name : {"a.flac", "b.flac", "c.flac"}) {
    // A refused commit leaves the part file open to another try under a different name, and its
    // error is the errno value rather than a text.
    const auto placed = file->commit_new(root() / name);
    ASSERT_FALSE(placed.has_value()) << name;
    EXPECT_EQ(placed.error(), EEXIST) << name;
  }
  EXPECT_EQ(read(root() / "a.flac"), "earlier");
  // The dangling link counts as a taken name and is not followed, so its target must not appear.
  EXPECT_FALSE(fs::exists(root() / "nowhere"));
  ASSERT_TRUE(file->commit_new(root() / "d.flac").has_value());
  EXPECT_EQ(read(root() / "d.flac"), "take");
  EXPECT_FALSE(fs::exists(tessaline::part_path(root() / "take.flac.0")));
}

}  // namespace
