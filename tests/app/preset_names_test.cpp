// Preset identifiers, display names, saved preset files and the words of written file names.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "tessaline/live/file_names.hpp"
#include "tessaline/live/preset_files.hpp"
#include "tessaline/live/preset_ids.hpp"
#include "tessaline/presets/builtin.hpp"
#include "tests/support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tessaline::live;
using tessaline::BuiltIn;
using tessaline::built_ins;

// Writing to an existing path replaces its whole content, which lets a test put one text after
// another into the same file.
void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

constexpr const char* kLayered3 =
    R"({"base": "default", "layers": [{"slot": "A"}, {"slot": "B"}, {"slot": "C"}], "room": "B"})";

TEST(PresetIds, IndexTextIsADecimalBelowTheBuiltInCountWithOneOptionalPlus) {
  // The bounds come from the real list, so the last valid index and the first invalid one stay
  // right when its size changes. The case "007" needs at least eight built-ins.
  const std::size_t n = built_ins().size();
  // A minus sign is refused even for zero. The number beyond 64 bits is 2 to the power of 64,
  // which would wrap to 0, a valid index, if overflow went unnoticed.
  const struct {
    std::string text;
    std::optional<std::size_t> index;
  } cases[] = {
      {"0", 0},
      {"+2", 2},
      {"007", 7},
      {std::to_string(n - 1), n - 1},
      {std::to_string(n), std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-1", std::nullopt},
      {"-0", std::nullopt},
      {"++1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1x", std::nullopt},
      {"0x1", std::nullopt},
      {"18446744073709551616", std::nullopt},  // beyond 64 bits
  };
  for (const auto& c : cases) EXPECT_EQ(built_in_index(c.text), c.index) << "\"" << c.text << "\"";
}

TEST(PresetIds, KeptFormNamesABuiltInByNameAndLeavesEveryOtherIdentifier) {
  const auto list = built_ins();
  EXPECT_EQ(kept_preset_id("set:2"), "set:" + list[2].name);
  EXPECT_EQ(kept_preset_id("set:+0"), "set:" + list[0].name);
  // What is not a valid index after "set:" comes back unchanged, and so do paths and "builtin:"
  // identifiers. "set:Trumpet" already has the form with a name.
  for (const std::string id : {"set:99999", "set:", "set:-1", "set:Trumpet", "file:/x/Warm.json", "/x/Warm.json",
                               "builtin:default", "builtin:Thing", ""})
    EXPECT_EQ(kept_preset_id(id), id);
}

TEST(PresetIds, KeptBuiltInFindsItsPresetByExactNameAfterTheOrderChanges) {
  const auto list = built_ins();
  ASSERT_GE(list.size(), 3u);
  const std::string kept = kept_preset_id("set:2");
  EXPECT_EQ(list_preset_id(kept), "set:2");

  // Reversing moves position 2 to size - 3; in a list of ten, that is position 7. The kept
  // identifier holds the name, so it must follow the preset there, and the new position must give
  // the same kept identifier again.
  std::vector<BuiltIn> reordered(list.rbegin(), list.rend());
  EXPECT_EQ(list_preset_id(kept, reordered), "set:" + std::to_string(list.size() - 3));
  EXPECT_EQ(kept_preset_id("set:" + std::to_string(list.size() - 3), reordered), kept);
}

TEST(PresetIds, KeptBuiltInMatchesByteForByteNotLoosely) {
  const std::string name = built_ins()[0].name;  // "Horn Section", which built_in_named finds typed loosely
  // Shows first that the loose search accepts another spelling, so the refusals below come from
  // exact matching and not from a missing preset.
  ASSERT_NE(tessaline::built_in_named("horn-section"), nullptr);
  EXPECT_EQ(list_preset_id("set:" + name), "set:0");
  // "set:0" is refused too: in a kept identifier the text after "set:" is a name, never a
  // position.
  for (const std::string& kept : std::vector<std::string>{"set:horn section", "set:HornSection", "set: " + name,
                                                          "set:" + name + " ", "set:No Such Preset", "set:", "set:0"})
    EXPECT_EQ(list_preset_id(kept), std::nullopt) << kept;
}

TEST(PresetIds, EngineSoundsAreNeverListed) {
  for (const std::string kept : {"builtin:default", "builtin:", "builtin:Trumpet"})
    EXPECT_EQ(list_preset_id(kept), std::nullopt) << kept;
}

class PresetFilesTest : public sorvane_test::TempHome {
 protected:
  fs::path home() const { return root() / "home"; }
  fs::path presets() const { return presets_folder(home()); }
};

TEST_F(PresetFilesTest, KeptFileIsListedWhileItIsARegularFile) {
  const fs::path file = presets() / "Warm pad.json";
  write_file(file, "{}");
  const std::string id = "file:" + file.string();
  // A file identifier comes back exactly as it was given, with or without the "file:" prefix.
  EXPECT_EQ(list_preset_id(id), id);
  EXPECT_EQ(list_preset_id(file.string()), file.string()) << "a bare path is a file identifier";

  const fs::path link = presets() / "link.json";
  fs::create_symlink(file, link);
  EXPECT_EQ(list_preset_id("file:" + link.string()), "file:" + link.string()) << "links are followed";

  // The same identifiers are asked again after the file is gone, so the answer has to come from
  // the disk at each call. The link itself still exists, but what it leads to does not.
  fs::remove(file);
  EXPECT_EQ(list_preset_id(id), std::nullopt);
  EXPECT_EQ(list_preset_id("file:" + link.string()), std::nullopt) << "a dangling link";
  fs::create_directories(file);
  EXPECT_EQ(list_preset_id(id), std::nullopt) << "a folder";
  // A pipe is refused here although preset_files lists one by its name: being in the folder is not
  // enough for a kept identifier.
  const fs::path fifo = presets() / "pipe.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(list_preset_id("file:" + fifo.string()), std::nullopt) << "a FIFO";
}

TEST(PresetNames, DisplayNameComesFromTheIdentifierAlone) {
  const auto list = built_ins();
  // Nothing is created under /x, so no case can depend on the disk. A valid index gives the
  // built-in's name, and any other text after "set:" is shown as it stands. For a file only the
  // last extension goes, so "My.Sound.json" becomes "My.Sound", while a name that merely begins
  // with a dot stays whole. A byte that is not UTF-8 turns into U+FFFD.
  const struct {
    std::string id;
    std::string name;
  } cases[] = {
      {"set:1", list[1].name},
      {"set:+1", list[1].name},
      {"set:-1", "-1"},
      {"set:", ""},
      {"set:99999", "99999"},
      {"set:Trumpet", "Trumpet"},
      {"builtin:default", "Concert Grand"},
      {"builtin:Rhodes", "Rhodes"},
      {"builtin:", ""},
      {"file:/x/Warm pad.json", "Warm pad"},
      {"/x/Warm pad.json", "Warm pad"},
      {"file:/x/My.Sound.json", "My.Sound"},
      {"file:/x/.json", ".json"},
      {"file:/x/.hidden", ".hidden"},
      {"file:/x/noext", "noext"},
      {"file:/x/..", ""},
      {"file:/x/", "x"},
      {"file:", ""},
      {"file:/x/Bad\xff name.json", "Bad\xEF\xBF\xBD name"},
  };
  for (const auto& c : cases) EXPECT_EQ(preset_name_of(c.id), c.name) << c.id;
}

TEST_F(PresetFilesTest, SavedPresetsAreTheLowerCaseJsonFilesDirectlyInTheFolderInByteOrder) {
  // Some names differ only in case, so the test needs a file system that tells them apart.
  for (const char* name : {"b.json", "B.json", "a.json", "Mellow.JSON", "Mellow.json", ".json", "x.json.bak", "noext",
                           "two.dots.json"})
    write_file(presets() / name, "{}");
  write_file(presets() / "sub" / "inner.json", "{}");
  write_file(deleted_presets_folder(home()) / "Gone.json", "{}");
  // The folder has the right ending and must still be left out, whereas the pipe made next is
  // expected in the list. Its content is judged only when it is read.
  fs::create_directories(presets() / "folder.json");
  ASSERT_EQ(::mkfifo((presets() / "pipe.json").c_str(), 0600), 0);

  std::vector<std::string> names;
  for (const auto& p : preset_files(home())) {
    EXPECT_EQ(p.parent_path(), presets());
    names.push_back(p.filename().string());
  }
  // Byte order puts capitals before small letters, so "B.json" and "Mellow.json" come ahead of
  // "a.json".
  EXPECT_EQ(names, (std::vector<std::string>{"B.json", "Mellow.json", "a.json", "b.json", "pipe.json", "two.dots.json"}));
}

TEST_F(PresetFilesTest, NoPresetsFolderOrAFileInItsPlaceGivesNoSavedPresets) {
  EXPECT_TRUE(preset_files(home()).empty());
  // Now a regular file has the folder's name, so the listing meets an error instead of an absence;
  // the result must be empty as well.
  write_file(presets(), "not a folder");
  EXPECT_TRUE(preset_files(home()).empty());
}

TEST_F(PresetFilesTest, LayerCountIsTheLengthOfTheTopLevelLayersArray) {
  // No value means that there is no such array to count, which differs from an array of length 0.
  // Only its direct elements count: [[1, 2], {"layers": [3]}] gives 2.
  const struct {
    const char* text;
    std::optional<std::size_t> count;
  } cases[] = {
      {kLayered3, 3},
      {R"({"layers": []})", 0},
      {R"({"base": "default", "params": {}})", std::nullopt},
      {R"({"layers": {"a": 1}})", std::nullopt},
      {R"([{"layers": [1, 2]}])", std::nullopt},
      {R"({"inner": {"layers": [1, 2]}})", std::nullopt},
      {R"({"layers": [[1, 2], {"layers": [3]}]})", 2},
      {R"({"layers": [1, 2)", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    // Each text goes into the same path, so a count remembered from the case before would show up
    // as a failure.
    write_file(presets() / "p.json", c.text);
    EXPECT_EQ(layers_in(presets() / "p.json"), c.count) << c.text;
  }
  EXPECT_EQ(layers_in(presets() / "missing.json"), std::nullopt);
}

// A FIFO or a huge file among the presets reads as damaged at once: nothing waits for a writer
// and nothing is read past the limit.
TEST_F(PresetFilesTest, FifoFolderAndHugeFileReadAsDamagedWithoutWaiting) {
  const fs::path fifo = presets() / "pipe.json";
  fs::create_directories(presets());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path huge = presets() / "huge.json";
  write_file(huge, R"({"layers": [1, 2]})");
  // The file still begins with a valid preset of two layers and is one byte over the limit. A
  // reader that looked only at the beginning would return 2.
  fs::resize_file(huge, tessaline::kPresetFileLimit + 1);  // sparse: no disk taken
  fs::create_directories(presets() / "folder.json");

  // The reads run on a thread of their own so that this one can give up waiting if a read blocks.
  auto reads = std::async(std::launch::async, [&] {
    std::vector<std::string> errors;
    for (const auto& p : {fifo, huge, presets() / "folder.json"}) {
      EXPECT_EQ(layers_in(p), std::nullopt) << p;
      const auto read = read_preset_file(p);
      // A success also adds an entry, so the positions in errors keep matching the order of the
      // paths: pipe, huge file, folder.
      errors.push_back(read ? "read" : read.error());
    }
    return errors;
  });
  // The future of std::async waits for its task when destroyed. Without a way to release the
  // reader, leaving the test by FAIL would hang as well.
  if (reads.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    // Give the stuck reader its end of file, so that the test ends and says so.
    for (int i = 0; i < 10 && reads.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready; ++i)
      if (const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); w >= 0) ::close(w);
    FAIL() << "reading a FIFO among the presets waited for a writer";
  }
  const auto errors = reads.get();
  EXPECT_EQ(errors[0], "cannot read preset file " + fifo.string() + ": not a regular file");
  EXPECT_EQ(errors[1], "cannot read preset file " + huge.string() + ": larger than 4 MiB");
  EXPECT_EQ(errors[2], "cannot read preset file " + (presets() / "folder.json").string() + ": not a regular file");
}

TEST_F(PresetFilesTest, PresetFileReadsItsLayers) {
  write_file(presets() / "Stack.json", kLayered3);
  const auto read = read_preset_file(presets() / "Stack.json");
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(read->layered);
  ASSERT_EQ(read->layers.size(), 3u);
  // The room of kLayered3 is slot B, the second of its layers, hence index 1.
  EXPECT_TRUE(read->layers[1].room_layer);

  write_file(presets() / "Bad.json", "{ nope");
  const auto bad = read_preset_file(presets() / "Bad.json");
  ASSERT_FALSE(bad);
  // Only the beginning is compared, up to the path and colon; what follows describes the damage.
  EXPECT_TRUE(bad.error().starts_with("invalid preset file " + (presets() / "Bad.json").string() + ": "))
      << bad.error();
}

TEST(PresetFileName, NameBecomesAStemThatEveryFileSystemTakes) {
  // Forbidden characters are dropped, not replaced, and white space and dots go from the end.
  // Device names that Windows reserves get " preset" added, whatever their case. "CON." has to
  // lose its dot before that comparison, giving "CON preset". COM10 has two digits and is not
  // reserved.
  const struct {
    std::string name;
    std::string stem;
  } cases[] = {
      {"Lead: bright/2", "Lead bright2"},
      {"Pad. . .", "Pad"},
      {"Pad .. ", "Pad"},
      {"a\\b*c?d\"e<f>g|h", "abcdefgh"},
      {"Tab\there\x01\x7f", "Tabhere"},
      {"Next\xC2\x85Line", "NextLine"},  // U+0085, a C1 control
      {"  \xE3\x80\x80Warm\xC2\xA0", "Warm"},  // ideographic space and no-break space are white space
      {"Über Töne", "Über Töne"},
      {"lpt1", "lpt1 preset"},
      {"con", "con preset"},
      {"Nul", "Nul preset"},
      {"COM0", "COM0 preset"},
      {"CON.", "CON preset"},
      {"COM10", "COM10"},
      {"console", "console"},
      {"LPT", "LPT"},
  };
  for (const auto& c : cases) EXPECT_EQ(preset_file_name(c.name), c.stem) << c.name;
}

TEST(FileWord, NameBecomesOneWordOfAFileName) {
  // A space becomes an underscore, but a tab, punctuation and bytes that are not UTF-8 vanish. "My
  // tune (live)" thus gives "My_tune_live", and a name with nothing left gives "untitled".
  const struct {
    std::string name;
    std::string word;
  } cases[] = {
      {"My tune (live)", "My_tune_live"},
      {"", "untitled"},
      {"!?*()", "untitled"},
      {"über-Ton", "über-Ton"},
      {"a_b\tc", "a_bc"},
      {"\xD9\xA3 x", "\xD9\xA3_x"},  // an Arabic-Indic digit is a digit
      {"bad\xff", "bad"},
  };
  for (const auto& c : cases) EXPECT_EQ(file_word(c.name), c.word) << c.name;
}

class Numbered : public sorvane_test::TempHome {
 protected:
  fs::path folder() const { return root() / "out"; }
  // The folder is emptied first, or the numbers of one case would raise the result of the next.
  // The files have no content, as only their names matter.
  void files(std::initializer_list<const char*> names) {
    fs::remove_all(folder());
    fs::create_directories(folder());
    for (const char* n : names) write_file(folder() / n, "");
  }
};

TEST_F(Numbered, NextNumberIsOneAboveTheLargestAfterThePrefix) {
  // One extension is removed and the rest after the prefix must be a number of 32 bits. "+5"
  // counts as 5, while "-9" and " 9" do not, so the next is 6. "002.tar.gz" leaves "002.tar",
  // which is no number. 4294967296 is too large and ignored; 4294967295 is the largest that fits,
  // and the result stays there instead of wrapping to 0.
  const struct {
    std::initializer_list<const char*> names;
    std::uint32_t next;
  } cases[] = {
      {{"Tune_Pad_001.flac", "Tune_Pad_007.wav"}, 8},
      {{"Tune_Pad_x.flac"}, 1},
      {{}, 1},
      {{"Tune_Pad_+5.flac", "Tune_Pad_-9.flac", "Tune_Pad_ 9.flac"}, 6},
      {{"Tune_Pad_012", "Tune_Pad_3.mid"}, 13},
      {{"Tune_Pad_002.tar.gz"}, 1},
      {{"Other_009.flac", "tune_pad_009.flac"}, 1},
      {{"Tune_Pad_4294967296.flac"}, 1},
      {{"Tune_Pad_4294967295.flac"}, 4294967295u},
      {{"Tune_Pad_9\xff.flac"}, 1},
  };
  for (const auto& c : cases) {
    files(c.names);
    // A case is labelled by its first file name; the size is checked first because an empty list
    // has no element to read.
    EXPECT_EQ(numbered(folder(), "Tune_Pad_"), c.next) << (c.names.size() ? *c.names.begin() : "(empty)");
  }
  // A folder that does not exist counts as one without numbered files, so numbering starts at 1.
  EXPECT_EQ(numbered(root() / "missing", "Tune_Pad_"), 1u);
}

}  // namespace
