// The settings file: what reads as a kept value, the exact text a write leaves, members the
// program does not know, and files that must never be written over.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tessaline/live/settings.hpp"
#include "tests/support/file_size_limit.hpp"
#include "tests/support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using tessaline::live::keep_setting;
using tessaline::live::KeptNote;
using tessaline::live::kSettingsLimit;
using tessaline::live::setting;
using tessaline::live::settings_path;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void put(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Every name in the folder, for "nothing else was left beside it".
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// What keep_setting printed on standard error, through a pipe: a file to capture it in would be
// refused too while the file size limit stands.
std::string kept_printing(const fs::path& path, const std::string& key, const std::string& value) {
  int ends[2];
  if (::pipe(ends) != 0) return "(no pipe)";
  std::fflush(stderr);
  const int saved = ::dup(2);
  ::dup2(ends[1], 2);
  ::close(ends[1]);
  keep_setting(path, key, value);
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(ends[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(ends[0]);
  return out;
}

class SettingsFile : public sorvane_test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    path_ = root() / "config" / "sorvane" / "settings.json";
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST_F(SettingsFile, MissingFileReadsAsNothingAndTheFirstWriteMakesItWithItsFolders) {
  EXPECT_EQ(setting(path(), "sliders"), std::nullopt);
  EXPECT_EQ(kept_printing(path(), "sliders", "2"), "");
  EXPECT_EQ(read(path()), "{\n  \"sliders\": \"2\",\n  \"version\": 1\n}");
  EXPECT_EQ(setting(path(), "sliders"), "2");
  EXPECT_EQ(names_in(path().parent_path()), std::vector<std::string>{"settings.json"});
}

TEST_F(SettingsFile, MembersAreWrittenInByteOrderOfTheirNamesAndEveryKeyWrittenSurvives) {
  // Byte order: upper case before lower, and a UTF-8 name after every ASCII one.
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"touch:\xc3\x89tude", "t"}, {"preset", "set:3"}, {"touch:Z", "z"}, {"midi_in", "Keys \"A\" \\ \n"},
           {"delay", "0.020"}, {"touch:", "blank"}}) {
    ASSERT_EQ(kept_printing(path(), key, value), "") << key;
  }
  EXPECT_EQ(read(path()),
            "{\n"
            "  \"delay\": \"0.020\",\n"
            "  \"midi_in\": \"Keys \\\"A\\\" \\\\ \\n\",\n"
            "  \"preset\": \"set:3\",\n"
            "  \"touch:\": \"blank\",\n"
            "  \"touch:Z\": \"z\",\n"
            "  \"touch:\xc3\x89tude\": \"t\",\n"
            "  \"version\": 1\n"
            "}");
  EXPECT_EQ(setting(path(), "midi_in"), "Keys \"A\" \\ \n");
  EXPECT_EQ(setting(path(), "touch:\xc3\x89tude"), "t");
  EXPECT_EQ(setting(path(), "touch:"), "blank");
}

TEST_F(SettingsFile, AValueThatIsNotUtf8IsKeptWithItsBadBytesReplaced) {
  // A folder name from the system need not be UTF-8; the file must stay JSON, and the write must
  // not throw out of the window's frame.
  ASSERT_EQ(kept_printing(path(), "midi_folder", "/songs/\xff"), "");
  EXPECT_EQ(setting(path(), "midi_folder"), "/songs/\xef\xbf\xbd");
  ASSERT_EQ(kept_printing(path(), "touch:\xfe", "x"), "");
  EXPECT_EQ(setting(path(), "touch:\xef\xbf\xbd"), "x");
  EXPECT_EQ(setting(path(), "midi_folder"), "/songs/\xef\xbf\xbd");
}

TEST_F(SettingsFile, AFileWeWroteComesBackByteForByteWithTheMembersWeDoNotKnow) {
  const std::string written =
      "{\n"
      "  \"a_list\": [\n"
      "    1,\n"
      "    -2,\n"
      "    0.5,\n"
      "    \"x\"\n"
      "  ],\n"
      "  \"big\": 18446744073709551615,\n"
      "  \"empty\": {},\n"
      "  \"flag\": true,\n"
      "  \"nested\": {\n"
      "    \"deep\": null,\n"
      "    \"real\": 1e-7\n"
      "  },\n"
      "  \"output\": \"shared\",\n"
      "  \"sliders\": 2,\n"
      "  \"text\": \"\xe2\x99\xab\",\n"
      "  \"version\": 1\n"
      "}";
  put(path(), written);
  ASSERT_EQ(kept_printing(path(), "output", "shared"), "");
  EXPECT_EQ(read(path()), written);
  // A new value changes its own line and nothing else.
  ASSERT_EQ(kept_printing(path(), "output", "exclusive"), "");
  std::string expected = written;
  expected.replace(expected.find("\"shared\""), 8, "\"exclusive\"");
  EXPECT_EQ(read(path()), expected);
  EXPECT_FALSE(fs::exists(path().string() + ".bak"));
}

TEST_F(SettingsFile, MembersWeDoNotKnowKeepTheirValuesFromAnyLayout) {
  const std::string by_hand =
      R"({"zeta":{"b":[1,2,{"c":"d"}],"a":-3},"sliders":2,"midi_out":"Synth","alpha":false,"n":null,"r":2.5})";
  put(path(), by_hand);
  ASSERT_EQ(kept_printing(path(), "preset", "set:0"), "");
  const auto before = nlohmann::json::parse(by_hand);
  const auto after = nlohmann::json::parse(read(path()));
  for (const auto& [name, value] : before.items()) EXPECT_EQ(after.at(name), value) << name;
  EXPECT_EQ(after.at("preset"), "set:0");
  EXPECT_EQ(after.at("version"), 1);
  EXPECT_EQ(after.size(), before.size() + 2);
  EXPECT_EQ(setting(path(), "midi_out"), "Synth");
}

TEST_F(SettingsFile, OnlyAStringWithAtLeastOneCharacterReadsAsAValue) {
  struct Case {
    const char* file;
    std::optional<std::string> sliders;
  };
  const Case cases[] = {
      {R"({"sliders": "3"})", "3"},
      {R"({"sliders": " "})", " "},
      {R"({"sliders": ""})", std::nullopt},
      {R"({"sliders": 2})", std::nullopt},
      {R"({"sliders": true})", std::nullopt},
      {R"({"sliders": null})", std::nullopt},
      {R"({"sliders": ["2"]})", std::nullopt},
      {R"({"sliders": {"v": "2"}})", std::nullopt},
      {R"({"other": "2"})", std::nullopt},
      {R"(["sliders", "2"])", std::nullopt},
      {R"("sliders")", std::nullopt},
      {R"({"sliders": "2")", std::nullopt},  // not JSON
      {"{\"sliders\": \"2\xff\"}", std::nullopt},  // not UTF-8
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    put(path(), c.file);
    EXPECT_EQ(setting(path(), "sliders"), c.sliders) << c.file;
  }
}

TEST_F(SettingsFile, VersionStaysWhenAPositiveWholeNumberAndIsOneOtherwise) {
  struct Case {
    const char* version;  // the member's JSON, or none
    const char* written;
  };
  const Case cases[] = {
      {nullptr, "1"}, {"3", "3"}, {"1", "1"}, {"2.0", "2.0"}, {"\"1\"", "1"},  {"0", "1"},
      {"-2", "1"},    {"1.5", "1"}, {"null", "1"}, {"true", "1"}, {"[2]", "1"},
  };
  for (const Case& c : cases) {
    put(path(), c.version ? std::string("{\"version\": ") + c.version + "}" : "{}");
    ASSERT_EQ(kept_printing(path(), "midi_in", ""), "");
    EXPECT_EQ(read(path()), std::string("{\n  \"midi_in\": \"\",\n  \"version\": ") + c.written + "\n}")
        << (c.version ? c.version : "absent");
  }
}

TEST_F(SettingsFile, AFileHoldingNoSettingsObjectIsCopiedAsideThenReplaced) {
  const std::string cases[] = {
      "[1, 2]",
      "\"just text\"",
      "42",
      "{\"sliders\": \"2\"",      // cut short
      "{\"a\": 1e999}",           // a number no double holds
      "{\"preset\": \"\xc3(\"}",  // not UTF-8
      std::string("{\"a\": \"b\"}\0", 11),
      "",
  };
  for (const std::string& damaged : cases) {
    put(path(), damaged);
    fs::remove(path().string() + ".bak");
    ASSERT_EQ(kept_printing(path(), "dynamics", "18"), "") << damaged;
    EXPECT_EQ(read(path().string() + ".bak"), damaged);
    EXPECT_EQ(read(path()), "{\n  \"dynamics\": \"18\",\n  \"version\": 1\n}") << damaged;
  }
  EXPECT_EQ(names_in(path().parent_path()), (std::vector<std::string>{"settings.json", "settings.json.bak"}));
}

TEST_F(SettingsFile, ADamagedFileStaysWhenItsCopyCannotBeMade) {
  const fs::path backup = path().string() + ".bak";
  put(path(), "[\"mine\"]");
  fs::create_directories(backup);  // a folder where the copy would go
  EXPECT_EQ(kept_printing(path(), "preset", "set:1"), "settings " + backup.string() + ": not a regular file\n");
  EXPECT_EQ(read(path()), "[\"mine\"]");
  fs::remove(backup);

  // A FIFO there, both ends held here so that nothing can block: the copy is not written into it.
  ASSERT_EQ(::mkfifo(backup.c_str(), 0600), 0);
  const int fd = ::open(backup.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(kept_printing(path(), "preset", "set:1"), "settings " + backup.string() + ": not a regular file\n");
  char byte = 0;
  EXPECT_EQ(::read(fd, &byte, 1), -1) << "the FIFO was written into";
  ::close(fd);
  EXPECT_EQ(read(path()), "[\"mine\"]");
}

// Things in the settings file's place that exist but cannot be read: a write over them would
// lose what they hold, or block on a FIFO.
class UnreadableSettings : public SettingsFile {
 protected:
  void expect_left_alone(const std::string& reason) {
    EXPECT_EQ(setting(path(), "output"), std::nullopt);
    EXPECT_EQ(kept_printing(path(), "output", "shared"), "settings " + path().string() + ": " + reason + "\n");
    EXPECT_FALSE(fs::exists(path().string() + ".bak"));
  }
};

TEST_F(UnreadableSettings, AFolderInItsPlaceIsLeftAlone) {
  fs::create_directories(path() / "inside");
  expect_left_alone("not a regular file");
  EXPECT_TRUE(fs::is_directory(path() / "inside"));
}

TEST_F(UnreadableSettings, AFifoInItsPlaceIsNeitherWaitedOnNorWrittenInto) {
  fs::create_directories(path().parent_path());
  ASSERT_EQ(::mkfifo(path().c_str(), 0600), 0);
  // Both ends held open here, so that no open in the code under test can block the test; what it
  // wrote would then be readable.
  const int fd = ::open(path().c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  expect_left_alone("not a regular file");
  char byte = 0;
  EXPECT_EQ(::read(fd, &byte, 1), -1) << "the FIFO was written into";
  EXPECT_EQ(errno, EAGAIN);
  ::close(fd);
  EXPECT_EQ(fs::status(path()).type(), fs::file_type::fifo);
}

TEST_F(UnreadableSettings, AFileOverTheLimitIsLeftAloneAndOneAtTheLimitReads) {
  const std::string head = "{\"output\": \"exclusive\", \"pad\": \"";
  const std::string tail = "\"}";
  const std::string at_limit = head + std::string(kSettingsLimit - head.size() - tail.size(), 'x') + tail;
  put(path(), at_limit);
  EXPECT_EQ(setting(path(), "output"), "exclusive");

  const std::string over = head + std::string(kSettingsLimit + 1 - head.size() - tail.size(), 'x') + tail;
  put(path(), over);
  expect_left_alone("larger than 1 MiB");
  EXPECT_EQ(read(path()), over);
}

TEST_F(UnreadableSettings, ALinkThatLeadsNowhereReadableIsLeftAlone) {
  fs::create_directories(path().parent_path());
  fs::create_symlink("loop_b", path().parent_path() / "loop_a");
  fs::create_symlink("loop_a", path().parent_path() / "loop_b");
  fs::create_symlink("loop_a", path());
  expect_left_alone("Too many levels of symbolic links");
  EXPECT_TRUE(fs::is_symlink(path()));
}

TEST_F(SettingsFile, AFailedWriteIsPrintedAndTheOldFileStays) {
  const std::string old = "{\n  \"sliders\": \"3\",\n  \"version\": 1\n}";
  put(path(), old);
  std::string said;
  {
    sorvane_test::FileSizeLimit full(8);  // a disk that takes 8 bytes more
    said = kept_printing(path(), "preset", "set:2");
  }
  EXPECT_EQ(said, "settings " + path().string() + ": File too large\n");
  EXPECT_EQ(read(path()), old);
  EXPECT_EQ(names_in(path().parent_path()), std::vector<std::string>{"settings.json"});
}

TEST_F(SettingsFile, EachWriteSaysWhatTheStatusLineIsToTell) {
  EXPECT_EQ(keep_setting(path(), "sliders", "2"), std::nullopt) << "a plain write says nothing";

  put(path(), "{\"sliders\": \"2\",");  // cut short
  const auto reset = keep_setting(path(), "preset", "set:1");
  ASSERT_TRUE(reset);
  EXPECT_EQ(reset->kind, KeptNote::Kind::reset);
  EXPECT_EQ(reset->text, "The settings file could not be read, so your choices start again from the defaults; the old "
                         "file is kept as " + path().string() + ".bak.");
  EXPECT_EQ(read(path().string() + ".bak"), "{\"sliders\": \"2\",");

  fs::remove(path());
  fs::create_directories(path());
  const auto unkept = keep_setting(path(), "preset", "set:1");
  ASSERT_TRUE(unkept);
  EXPECT_EQ(unkept->kind, KeptNote::Kind::not_kept);
  EXPECT_EQ(unkept->text, "Your choices are not being kept (" + path().string() + ": not a regular file).");
}

TEST_F(SettingsFile, AReadOnlyFileIsLeftAloneAndALinkIsWrittenThrough) {
  const std::string old = "{\n  \"sliders\": \"3\",\n  \"version\": 1\n}";
  put(path(), old);
  // The mode bits are what is looked at: root could write the file all the same.
  fs::permissions(path(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const auto said = keep_setting(path(), "preset", "set:2");
  ASSERT_TRUE(said);
  EXPECT_EQ(said->text, "Your choices are not being kept (" + path().string() + ": the file is read-only).");
  EXPECT_EQ(read(path()), old);
  EXPECT_EQ(fs::status(path()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::remove(path());

  // A link to a file not made yet, relative and absolute: the file it names is made.
  fs::create_directories(root() / "dotfiles");
  for (const fs::path& to : {fs::path("../../dotfiles/a.json"), root() / "dotfiles" / "b.json"}) {
    fs::create_symlink(to, path());
    EXPECT_EQ(keep_setting(path(), "preset", "set:2"), std::nullopt) << to;
    EXPECT_TRUE(fs::is_symlink(path())) << to;
    EXPECT_EQ(setting(root() / "dotfiles" / to.filename(), "preset"), "set:2") << to;
    fs::remove(path());
  }
}

// Two processes (two windows) writing keys of their own into one file at the same moments: each
// write's read, change and rename must wait for the other's, or a key written is lost.
TEST_F(SettingsFile, WritesOfTwoProcessesAtOnceAllSurvive) {
  constexpr int kKeys = 150;
  put(path(), "{}");
  std::vector<pid_t> children;
  for (const char* side : {"a", "b"}) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0; i < kKeys; ++i) keep_setting(path(), fmt::format("{}{:03}", side, i), "x");
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  const auto doc = nlohmann::json::parse(read(path()));
  std::vector<std::string> lost;
  for (const char* side : {"a", "b"})
    for (int i = 0; i < kKeys; ++i)
      if (!doc.contains(fmt::format("{}{:03}", side, i))) lost.push_back(fmt::format("{}{:03}", side, i));
  EXPECT_EQ(lost, std::vector<std::string>{});
}

TEST_F(SettingsFile, ItsPlaceIsTheOptionElseTheConfigurationFolder) {
  EXPECT_EQ(settings_path(fs::path("mine.json")), fs::path("mine.json"));
  EXPECT_EQ(settings_path(std::nullopt), root() / "config" / "sorvane" / "settings.json");
  // A relative XDG_CONFIG_HOME does not count.
  ::setenv("XDG_CONFIG_HOME", "relative", 1);
  EXPECT_EQ(settings_path(std::nullopt), root() / "home" / ".config" / "sorvane" / "settings.json");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(settings_path(std::nullopt), root() / "home" / ".config" / "sorvane" / "settings.json");
  ::unsetenv("HOME");
  EXPECT_EQ(settings_path(std::nullopt), std::nullopt);
  EXPECT_EQ(settings_path(fs::path("given.json")), fs::path("given.json"));
}

}  // namespace
