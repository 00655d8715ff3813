// The built-in piano tables: the checked-in files are what the generator makes from the
// checked-in measurements, and the library embeds exactly those files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tessaline-core/model/table_io.hpp"
#include "tests/support/run_program.hpp"

namespace {

namespace fs = std::filesystem;

// Each name serves three times: in the generator's output directory, in data/piano and as the key
// for builtin_text.
const char* const kTables[] = {
    "voicing_c5.json",        "voicing_top.json",         "voicing_top_b.json",      "voicing_every_key.json",
    "touch.json",             "regulation_strike.json",   "regulation_built_in.json", "regulation_top_level.json",
    "tone_match_c5.json",     "tone_match_even.json",     "ring_grands.json",        "ring_grands_b.json",
    "ring_tone.json",         "ping_c5.json",             "residual_c5.json",
};

// Binary mode keeps the bytes as they are on disk. A file that can't be opened reads as an empty
// string, not as an error.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path data_dir() { return fs::path(SORVANE_SOURCE_DIR) / "data/piano"; }

int run_generator(const fs::path& out) {
  return sorvane_test::run_program(PIANO_TABLES_TOOL, {(data_dir() / "measurements.json").string(), out.string()});
}

TEST(PianoTablesFile, GeneratorReproducesEveryCheckedInTableAndTheLibraryEmbedsThem) {
#ifdef SORVANE_SANITIZED
  GTEST_SKIP() << "the regeneration runs in the plain build";
#endif
  // mkdtemp writes the final name over the X's, so this has to be a writable array.
  char tmpl[] = "/tmp/piano_tables_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path dir(tmpl);
  ASSERT_EQ(run_generator(dir), 0);
  for (const char* name : kTables) {
    SCOPED_TRACE(name);
    const std::string made = read_file(dir / name);
    const std::string checked_in = read_file(data_dir() / name);
    // Two missing files would both read as empty and compare equal; this check rules that out.
    ASSERT_FALSE(checked_in.empty());
    // Comparing to a bool keeps a failure to the message and command given here instead of
    // printing both texts.
    EXPECT_TRUE(made == checked_in) << "data/piano/" << name << " is stale: run build/tools/piano_tables "
                                    << "data/piano/measurements.json data/piano";
    EXPECT_TRUE(tessaline_core::model::table_io::builtin_text(name) == checked_in);
  }
  fs::remove_all(dir);
}

}  // namespace
