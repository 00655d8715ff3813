// The settings writer: the newest value of each key reaches the file, a queued value is read
// before it does, nothing queued is lost when the writer is dropped, and writes from another
// thread at the same time all survive.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "tessaline/live/settings.hpp"
#include "tessaline/live/settings_writer.hpp"
#include "tests/support/temp_home.hpp"

namespace {

using tessaline::live::keep_setting;
using tessaline::live::setting;
using tessaline::live::SettingsWriter;

class SettingsWriterTest : public sorvane_test::TempHome {
 protected:
  std::filesystem::path file() const { return root() / "config" / "settings.json"; }
};

TEST_F(SettingsWriterTest, TheNewestValueOfEachKeyIsWrittenAndReadWhileQueued) {
  SettingsWriter w(file());
  for (int i = 0; i < 30; ++i) {
    w.keep("touch:A", "a" + std::to_string(i));
    w.keep("touch:B", "b" + std::to_string(i));
    ASSERT_EQ(w.pending("touch:A"), "a" + std::to_string(i));  // queued, or being written
  }
  EXPECT_EQ(w.pending("touch:C"), std::nullopt);
  ASSERT_TRUE(w.wait_written(std::chrono::seconds(30))) << "still writing after 30 s";
  EXPECT_EQ(w.pending("touch:A"), std::nullopt);
  EXPECT_EQ(setting(file(), "touch:A"), "a29");
  EXPECT_EQ(setting(file(), "touch:B"), "b29");
}

TEST_F(SettingsWriterTest, DroppingTheWriterWritesWhatIsQueued) {
  {
    SettingsWriter w(file());
    for (int i = 0; i < 40; ++i) w.keep("touch:" + std::to_string(i), std::to_string(i));
  }
  for (int i = 0; i < 40; ++i) EXPECT_EQ(setting(file(), "touch:" + std::to_string(i)), std::to_string(i)) << i;
}

TEST_F(SettingsWriterTest, WritesOfAnotherThreadMeanwhileAllSurvive) {
  SettingsWriter w(file());
  for (int i = 0; i < 40; ++i) {
    w.keep("touch:" + std::to_string(i), "queued");
    keep_setting(file(), "direct " + std::to_string(i), "direct");
  }
  ASSERT_TRUE(w.wait_written(std::chrono::seconds(30))) << "still writing after 30 s";
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(setting(file(), "touch:" + std::to_string(i)), "queued") << i;
    EXPECT_EQ(setting(file(), "direct " + std::to_string(i)), "direct") << i;
  }
}

}  // namespace
