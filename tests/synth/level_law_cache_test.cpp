// The level law kept between runs: the same table as measured, under a key that follows what the
// measurement reads, and measured anew when its file is damaged.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "tessaline-core/model/model.hpp"
#include "tessaline-core/stream/synth/level_law_cache.hpp"
#include "tests/support/temp_home.hpp"
#include "tests/synth/synth_harness.hpp"

using namespace synth_test;
namespace fs = std::filesystem;

namespace {

// Final quality measures the law; a low rate keeps it quick.
constexpr double kLowRate = 16000.0;

// Final quality with both of these settings on gives an engine a law, which the tests rely on when
// they read law(). The checks are EXPECT because a gtest ASSERT can't be used in a function that
// returns a value.
tessaline_core::params::Params regulated() {
  auto p = preset("default");
  EXPECT_TRUE(p.set("regulation", 1.0).has_value());
  EXPECT_TRUE(p.set("regulation_model", 1.0).has_value());
  return p;
}

std::vector<std::uint64_t> bits_of(const std::vector<ss::LevelRow>& law) {
  std::vector<std::uint64_t> out;
  for (const auto& row : law)
    for (double v : row) out.push_back(std::bit_cast<std::uint64_t>(v));
  return out;
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class LevelLawCache : public sorvane_test::TempHome {
 protected:
  // Environment variables outlive the fixture, so a ring table left set would carry over into
  // later tests of the same process.
  void TearDown() override {
    ::unsetenv("TESSALINE_RING");
    TempHome::TearDown();
  }
  // The quality is fixed here, so this gives the right key only for engines built with
  // QualityLevel::Final.
  static std::string key_of(const ss::SynthEngine& e) {
    return ss::level_law_key(e.model(), QualityLevel::Final, e.apart());
  }
  fs::path folder() const { return fs::path(std::getenv("XDG_CACHE_HOME")) / "sorvane" / "piano_level_law"; }
};

TEST_F(LevelLawCache, TheKeptLawIsTheMeasuredOneBitForBit) {
  ::setenv("TESSALINE_NO_CACHE", "1", 1);
  // With the cache off this engine has to measure, which makes its law the reference for the three
  // comparisons at the end.
  const ss::SynthEngine measured(regulated(), kLowRate, QualityLevel::Final, 3);
  ASSERT_TRUE(measured.law().has_value());
  EXPECT_FALSE(fs::exists(folder())) << "the cache is off";
  ::unsetenv("TESSALINE_NO_CACHE");

  const ss::SynthEngine cold(regulated(), kLowRate, QualityLevel::Final, 3);
  const std::string key = key_of(cold);
  ASSERT_EQ(key, key_of(measured));
  const auto file = ss::level_law_file(key);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->folder, folder());
  // Read before the warm engine exists, so the file can only have been stored by the cold one.
  const auto kept = ss::read_level_law(key);
  ASSERT_TRUE(kept.has_value()) << "the first engine stores its law";
  const ss::SynthEngine warm(regulated(), kLowRate, QualityLevel::Final, 3);
  ASSERT_TRUE(cold.law() && warm.law());
  EXPECT_EQ(bits_of(*cold.law()), bits_of(*measured.law()));
  EXPECT_EQ(bits_of(*kept), bits_of(*measured.law()));
  EXPECT_EQ(bits_of(*warm.law()), bits_of(*measured.law()));
}

TEST_F(LevelLawCache, EverythingTheMeasurementReadsIsInTheKey) {
  const auto model = [](const tessaline_core::params::Params& p, double rate, std::uint64_t seed) {
    return std::make_unique<tessaline_core::model::Model>(p.resolved(), rate, seed);
  };
  const auto base = model(regulated(), kLowRate, 3);
  const auto key = [](const tessaline_core::model::Model& m, QualityLevel q = QualityLevel::Final,
                      double apart = 1.0) { return ss::level_law_key(m, q, apart); };
  // Two separately built models agree, so nothing particular to one object, such as an address,
  // gets into the key.
  EXPECT_EQ(key(*base), key(*model(regulated(), kLowRate, 3))) << "the same settings, the same key";

  auto harder = regulated();
  ASSERT_TRUE(harder.set("hardness", harder.get("hardness") + 0.1).has_value());
  auto curved = regulated();
  ASSERT_TRUE(curved.apply_curve("hardness=0,0,0,0.2,0,0,0,0").has_value());
  const fs::path table = fs::path(std::getenv("HOME")) / "ring.json";
  // The model was built before the variable is set, so a new key here shows that level_law_key
  // looks at the override itself when called. The variable is unset again at once to keep the
  // other cases on the built-in table.
  const auto with_ring = [&](const char* content) {
    std::ofstream(table, std::ios::binary | std::ios::trunc) << content;
    ::setenv("TESSALINE_RING", table.c_str(), 1);
    std::string k = key(*base);
    ::unsetenv("TESSALINE_RING");
    return k;
  };
  // The two override contents have the same path and length and differ in one digit, so neither
  // the file's name nor its size is enough to tell them apart.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"the base", key(*base)},
      {"a knob", key(*model(harder, kLowRate, 3))},
      {"a knob's curve", key(*model(curved, kLowRate, 3))},
      {"the seed", key(*model(regulated(), kLowRate, 4))},
      {"the rate", key(*model(regulated(), 22050.0, 3))},
      {"the quality", key(*base, QualityLevel::Regular)},
      {"the apart factor", key(*base, QualityLevel::Final, 0.5)},
      {"an override file", with_ring("{\"a\": 1}")},
      {"the override file changed", with_ring("{\"a\": 2}")},
  };
  std::set<std::string> seen;
  // insert reports false for a key already in the set, so each case is compared with all those
  // before it, not only with the base.
  for (const auto& [what, k] : cases) EXPECT_TRUE(seen.insert(k).second) << what << " gives no key of its own";
  EXPECT_EQ(key(*base), cases[0].second) << "the override left no trace once unset";
}

TEST_F(LevelLawCache, ADamagedFileIsMeasuredAnewAndReplaced) {
  const ss::SynthEngine first(regulated(), kLowRate, QualityLevel::Final, 5);
  ASSERT_TRUE(first.law().has_value());
  const std::string key = key_of(first);
  const auto file = ss::level_law_file(key);
  ASSERT_TRUE(file.has_value());
  const fs::path path = file->folder / file->name;
  const std::string good = read_all(path);
  // The file is the key, one separator byte, 88 * 5 levels and one check value, 8 bytes each: 441
  // * 8 = 3528 bytes after the separator.
  ASSERT_EQ(good.size(), key.size() + 1 + 8 * (88 * 5 + 1));
  // Overwrites value i in a copy of the good file and leaves the length alone, so a size test
  // can't be what refuses the result. Indices 0 to 439 are levels; 440 is the check.
  const auto with_value = [&](std::size_t i, double v) {
    std::string s = good;
    std::memcpy(s.data() + key.size() + 1 + 8 * i, &v, 8);
    return s;
  };
  // The level is read back so that the damaged one is a plausible number, just 0.5 away. Nothing
  // but the check value can then give it away.
  double level = 0.0;
  std::memcpy(&level, good.data() + key.size() + 1 + 8 * 7, 8);
  const struct {
    const char* name;
    std::string content;
  } damaged[] = {
      {"one byte more", good + "x"},
      {"one byte short", good.substr(0, good.size() - 1)},
      {"another first line", "x" + good.substr(1)},
      {"a NaN level", with_value(10, std::nan(""))},
      {"a changed level", with_value(7, level + 0.5)},
      {"a changed check", with_value(88 * 5, 1.0)},
      {"empty", ""},
  };
  // Each content derives from the good file and truncates what the previous case wrote, so the
  // damages don't add up.
  for (const auto& c : damaged) {
    SCOPED_TRACE(c.name);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
    EXPECT_FALSE(ss::read_level_law(key).has_value());
  }
  // The empty file of the last case is still in place here, so this engine finds a file it can't
  // use and must measure.
  const ss::SynthEngine again(regulated(), kLowRate, QualityLevel::Final, 5);
  ASSERT_TRUE(again.law().has_value());
  EXPECT_EQ(bits_of(*again.law()), bits_of(*first.law()));
  EXPECT_EQ(read_all(path), good) << "the damaged file is rewritten";

  // A link planted in its place is not followed, and is replaced by a private file.
  const fs::path elsewhere = fs::path(std::getenv("HOME")) / "planted.law";
  // The copy is made before the original is removed, and its bytes are valid. The read below is
  // therefore refused because of the link, not because of the content.
  fs::copy_file(path, elsewhere);
  fs::remove(path);
  fs::create_symlink(elsewhere, path);
  EXPECT_FALSE(ss::read_level_law(key).has_value());
  const ss::SynthEngine third(regulated(), kLowRate, QualityLevel::Final, 5);
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_EQ(read_all(path), good);
  // fs::status follows links, so these are the permissions of the file itself only because the
  // path was shown above to be no link.
  EXPECT_EQ(fs::status(path).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

}  // namespace
