// The measured velocity range of a piano preset, and its cache file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "tessaline-core/stream/synth/dynamics.hpp"
#include "tests/support/temp_home.hpp"
#include "tests/synth/synth_harness.hpp"

using namespace synth_test;
namespace dy = tessaline_core::stream::dynamics;
namespace fs = std::filesystem;

namespace {

// A cheap setting: draft quality at a low rate.
constexpr double kLowRate = 16000.0;

class Dynamics : public sorvane_test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    dy::forget_kept();
  }
  void TearDown() override {
    dy::forget_kept();
    TempHome::TearDown();
  }
};

TEST(DynamicsKey, SettingsThatLeaveTheDynamicsAloneShareOneKey) {
  auto a = preset("default"), b = a, c = a;
  ASSERT_TRUE(b.set("reverb_amount", 0.9) && b.set("eq_1k", 3.0) && b.set("dynamics", 40.0) && b.set("gain", -6.0));
  ASSERT_TRUE(c.set("resonance", 0.1));
  const auto q = QualityLevel::Draft;
  EXPECT_EQ(dy::key_text(a, 48000, q, 1), dy::key_text(b, 48000, q, 1));
  EXPECT_NE(dy::key_text(a, 48000, q, 1), dy::key_text(c, 48000, q, 1));
  EXPECT_NE(dy::key_text(a, 48000, q, 1), dy::key_text(a, 48000, q, 2));
  EXPECT_TRUE(dy::key_text(a, 48000, q, 1).ends_with("|48000|Draft|1"));
}

TEST_F(Dynamics, AMeasurementIsReproducibleCachedAndRebuiltWhenTheFileIsSpoiled) {
  const auto p = preset("default");
  const auto q = QualityLevel::Draft;
  const auto first = dy::levels(p, kLowRate, q, 4);
  ASSERT_TRUE(first.has_value()) << first.error();
  const dy::Levels& l = **first;
  EXPECT_EQ(l[127], 0.0);
  for (std::size_t v = 1; v < 128; ++v) EXPECT_LE(l[v - 1], l[v]) << v;
  EXPECT_LT(l[1], -10.0);  // a piano plays softer at velocity 1 than at 127
  const auto again = dy::measure(p, kLowRate, q, 4);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, l);

  // Kept in memory, and on disk beside the other caches.
  EXPECT_EQ(dy::levels(p, kLowRate, q, 4)->get(), first->get());
  const std::string key = dy::key_text(p, kLowRate, q, 4);
  const auto file = dy::kept_file(key);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->first.parent_path(), fs::path(std::getenv("XDG_CACHE_HOME")) / "sorvane");
  EXPECT_EQ(dy::read_kept(key), l);
  const fs::path path = file->first / file->second;
  const std::string good = [&] {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  ASSERT_EQ(good.size(), key.size() + 1 + 1024);

  auto with_value = [&](std::size_t i, double v) {
    std::string s = good;
    std::memcpy(s.data() + key.size() + 1 + 8 * i, &v, 8);
    return s;
  };
  const struct {
    const char* name;
    std::string content;
  } spoiled[] = {
      {"one byte more", good + "x"},
      {"one byte short", good.substr(0, good.size() - 1)},
      {"another first line", "x" + good.substr(1)},
      {"a NaN level", with_value(10, std::nan(""))},
      {"a falling level", with_value(100, 1.0)},
      {"not ending at 0", with_value(127, -0.5)},
  };
  for (const auto& c : spoiled) {
    SCOPED_TRACE(c.name);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
    EXPECT_EQ(dy::read_kept(key), std::nullopt);
  }
  // A damaged file is measured anew and rewritten.
  dy::forget_kept();
  ASSERT_TRUE(dy::levels(p, kLowRate, q, 4).has_value());
  EXPECT_EQ(dy::read_kept(key), l);

  // A link planted in its place (to a valid file) is not followed, and is replaced.
  const fs::path elsewhere = fs::path(std::getenv("HOME")) / "planted.levels";
  fs::copy_file(path, elsewhere);
  fs::remove(path);
  fs::create_symlink(elsewhere, path);
  EXPECT_EQ(dy::read_kept(key), std::nullopt);
  dy::forget_kept();
  ASSERT_TRUE(dy::levels(p, kLowRate, q, 4).has_value());
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_EQ(dy::read_kept(key), l);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(Dynamics, TheDynamicsSettingStretchesTheMeasuredRange) {
  auto p = preset("default");
  ASSERT_TRUE(p.set("dynamics", 30.0));
  ss::SynthEngine e(p, kLowRate, QualityLevel::Draft, 4);
  ASSERT_TRUE(e.velocity_gain().has_value());
  const auto& g = *e.velocity_gain();
  const auto l = dy::levels(p, kLowRate, QualityLevel::Draft, 4);
  ASSERT_TRUE(l.has_value());
  // Velocity 1 ends 30 dB under 127 once the gain is added to the measured level.
  EXPECT_NEAR((**l)[1] + 20.0 * std::log10(g[1]), -30.0, 1e-4);
  EXPECT_FLOAT_EQ(g[127], 1.0f);
  ss::SynthEngine own(preset("default"), kLowRate, QualityLevel::Draft, 4);
  EXPECT_FALSE(own.velocity_gain().has_value());
}

TEST_F(Dynamics, AnOverriddenTableKeepsItsMeasurementInAFileOfItsOwn) {
  // The key text names the settings; the tables the measurement plays pick the file too, so a
  // table changed by its override file is measured again, not read from the built-in's file.
  const std::string key = dy::key_text(preset("default"), kLowRate, QualityLevel::Draft, 4);
  const auto file_name = [&] {
    const auto file = dy::kept_file(key);
    EXPECT_TRUE(file.has_value());
    return file ? file->second : std::string();
  };
  const std::string built_in = file_name();
  const fs::path table = fs::path(std::getenv("HOME")) / "touch.json";
  std::ofstream(table) << "{}";
  ::setenv("TESSALINE_TOUCH", table.c_str(), 1);
  const std::string overridden = file_name();
  std::ofstream(table) << "{ }";
  const std::string changed = file_name();
  ::unsetenv("TESSALINE_TOUCH");
  EXPECT_NE(overridden, built_in);
  EXPECT_NE(changed, overridden);
  EXPECT_EQ(file_name(), built_in);
}

}  // namespace
