// Override files named by the environment: what each kind of file gives, and that the accessors
// read their variables (in a child process, since each table is built once per process).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tessaline-core/model/regulate.hpp"
#include "tessaline-core/model/table_io.hpp"
#include "tessaline-core/model/voicing.hpp"
#include "tests/piano_tables/fixtures.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/temp_home.hpp"

namespace {

using namespace piano_test;
using tessaline_core::model::table_io::kOverrideLimit;
using tessaline_core::model::table_io::table_text;
using tessaline_core::regulate::Regulation;
using tessaline_core::voicing::Voicing;

// Each case writes or names a file, points one environment variable at it and passes what
// table_text returns to Regulation::parse, so that the resulting velocities show which text was
// used. The accessors of Voicing and Regulation need another path: in_fresh_process starts this
// same program again with chosen variables and a scenario name. The disabled test in that child
// picks its branch by the name, and its checks come back to the parent only as an exit status. The
// scenario strings must therefore be equal on both sides.
constexpr const char* kVariable = "TESSALINE_TEST_OVERRIDE";

class Overrides : public sorvane_test::TempHome {
 protected:
  // The variable belongs to the whole process, so the last case's path would otherwise reach later
  // tests. This override replaces the base method, which therefore has to be called explicitly.
  void TearDown() override {
    ::unsetenv(kVariable);
    TempHome::TearDown();
  }
  std::string file(const std::string& name, const std::string& text) {
    const auto p = root() / name;
    // Binary mode keeps the bytes and the size exactly as given, which the byte \xe9 and the size
    // limit cases rely on. The unnamed stream closes at the end of this statement, so the file is
    // complete before its path is returned.
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
};

// Absent covers two routes that the test does not tell apart: table_text gives no text, or it
// gives text that Regulation::parse refuses.
enum class Gives { builtin, file, absent };

TEST_F(Overrides, EachKindOfFileGivesTheBuiltInItsOwnTextOrAnAbsentTable) {
  // The two tables differ in their velocities, {35} against {35, 61}, so the parsed result alone
  // tells which one was read.
  const std::string builtin = regulation_json({35}, {0.0}).dump();
  const std::string own = regulation_json({35, 61}, {1.0, 2.0}).dump();
  struct Case {
    const char* what;
    // Called inside the loop, so each file is made only when its case runs. An empty string is not
    // the same as nothing: it sets the variable to an empty name.
    std::function<std::optional<std::string>()> path;  // nothing: the variable unset
    Gives gives;
  };
  const Case cases[] = {
      {"unset", [] { return std::nullopt; }, Gives::builtin},
      {"a valid table", [&] { return file("own.json", own); }, Gives::file},
      {"missing", [&] { return (root() / "none.json").string(); }, Gives::builtin},
      {"empty name", [] { return std::string(); }, Gives::builtin},
      {"not UTF-8", [&] { return file("latin1.json", "{\"source\": \"caf\xe9\"}"); }, Gives::builtin},
      {"name not UTF-8", [&] { return (root() / "\xff.json").string(); }, Gives::builtin},
      {"broken JSON", [&] { return file("broken.json", "{\"velocities\": [35"); }, Gives::absent},
      {"wrong shape", [&] { return file("short.json", regulation_json({35, 61}, {1.0}).dump()); }, Gives::absent},
      {"a folder", [&] { return root().string(); }, Gives::absent},
      {"a FIFO without a writer",
       [&] {
         const auto p = (root() / "fifo").string();
         // Opening a FIFO for reading normally blocks until a writer opens it, and here none ever
         // does.
         EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0);
         return p;
       },
       Gives::absent},
      {"larger than 16 MiB",
       [&] {
         const auto p = (root() / "large.json").string();
         const int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
         // One byte above the limit is the smallest size that must be refused.
         EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(kOverrideLimit + 1)), 0);  // sparse: costs no disk
         ::close(fd);
         return p;
       },
       Gives::absent},
      {"exactly 16 MiB of JSON",
       [&] {
         std::string text = own;
         // JSON allows white space after the value, so padding with spaces reaches the limit
         // exactly and leaves the table valid. This case shows that the limit itself is still
         // accepted.
         text.resize(kOverrideLimit, ' ');
         return file("padded.json", text);
       },
       Gives::file},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = c.path();
    // The final 1 overwrites the value left by the case before.
    if (path) ::setenv(kVariable, path->c_str(), 1);
    else ::unsetenv(kVariable);
    // Against a read that never ends (a FIFO, an endless file): far above the moment it takes.
    const auto start = std::chrono::steady_clock::now();
    const auto text = table_text(kVariable, builtin);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(took, 5.0) << "the table was read in " << took << " s";
    // A missing text becomes an error of the type that parse returns, so the switch below handles
    // both failures alike.
    const auto table =
        text ? Regulation::parse(*text) : std::expected<Regulation, std::string>(std::unexpect, "malformed file");
    switch (c.gives) {
      case Gives::builtin:
        ASSERT_TRUE(table);
        EXPECT_EQ(table->velocities, std::vector<double>{35});
        break;
      case Gives::file:
        ASSERT_TRUE(table) << table.error();
        EXPECT_EQ(table->velocities, (std::vector<double>{35, 61}));
        break;
      case Gives::absent: EXPECT_FALSE(table); break;
    }
  }
}

// The scenarios run in a fresh process each (this program started again on the scenario's
// test alone), since each table is built once per process.
TEST(OverrideScenario, DISABLED_InAFreshProcess) {
  const char* scenario = std::getenv("PIANO_OVERRIDE_SCENARIO");
  // Without a scenario there is nothing to check, so running the disabled tests by hand skips this
  // one instead of failing.
  if (!scenario) GTEST_SKIP();
  const std::string s = scenario;
  if (s == "top with other layers") {
    // The merged tables are absent, the base and the other top text stay.
    EXPECT_EQ(Voicing::c5_top(), nullptr);
    EXPECT_EQ(Voicing::c5_top_evened(), nullptr);
    EXPECT_NE(Voicing::c5(), nullptr);
    EXPECT_NE(Voicing::c5_top_b(), nullptr);
  } else if (s == "base of two layers") {
    ASSERT_NE(Voicing::c5(), nullptr);
    // Two notes are what the fixture file holds, which shows that the variable was read.
    EXPECT_EQ(Voicing::c5()->notes.size(), 2u);
    EXPECT_NE(Voicing::c5_clean(), nullptr);
    // Both top tables are merged onto this base, and a merge needs equal velocities in both texts.
    // The base and its cleaned form need no merge.
    EXPECT_EQ(Voicing::c5_top(), nullptr);
    EXPECT_EQ(Voicing::c5_top_b(), nullptr);
  } else if (s == "broken strike, missing regulation") {
    EXPECT_EQ(Regulation::strike(), nullptr);
    EXPECT_EQ(Regulation::strike_evened(), nullptr);
    // A missing file falls back to the built-in table, whereas the broken strike file leaves its
    // table and the evened one null.
    ASSERT_NE(Regulation::built_in(), nullptr);
    EXPECT_EQ(Regulation::built_in()->velocities.size(), 9u);
  } else {
    FAIL() << "unknown scenario " << s;
  }
}

// Runs the scenario in a fresh process with the variables set; true when it passed.
bool in_fresh_process(const char* scenario, std::initializer_list<std::pair<const char*, std::string>> env) {
  std::vector<std::string> vars;
  for (char** e = environ; *e; ++e) vars.emplace_back(*e);
  vars.push_back(std::string("PIANO_OVERRIDE_SCENARIO=") + scenario);
  for (const auto& [name, value] : env) vars.push_back(std::string(name) + "=" + value);
  std::vector<char*> envp;
  // Pointers are taken only after the last push_back, since growth of vars could move the strings
  // and leave them dangling. The closing null marks the end of the list.
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  // On Linux this link leads to the running executable, whatever the working directory or the name
  // it was started by.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // The child's report is not ours: only its exit status counts.
  return sorvane_test::run_program(self,
                                   {"--gtest_filter=OverrideScenario.DISABLED_InAFreshProcess",
                                    "--gtest_also_run_disabled_tests"},
                                   envp.data(), true) == 0;
}

TEST_F(Overrides, AccessorsReadTheirVariablesAndTheTopTextsAreResolvedApart) {
  Json top = voicing_json();
  // Only the velocities are changed, so the notes cannot be the reason why the merge fails.
  top["velocities"] = {35, 61, 91, 125};
  EXPECT_TRUE(in_fresh_process("top with other layers", {{"TESSALINE_VOICING_TOP", file("top.json", top.dump())}}));
  EXPECT_TRUE(in_fresh_process("base of two layers", {{"TESSALINE_VOICING", file("base.json", voicing_json().dump())}}));
  EXPECT_TRUE(in_fresh_process("broken strike, missing regulation",
                               {{"TESSALINE_STRIKE", file("broken.json", "[")},
                                {"TESSALINE_REGULATION", (root() / "none").string()}}));
}

}  // namespace
