// The touch curve on the application state: the velocity table the player maps notes through,
// the curve kept for each keyboard under its name, and when it is written.
#include <gtest/gtest.h>

#include <fstream>

#include "tessaline/live/settings.hpp"
#include "tests/app/app_fixture.hpp"

namespace {

using namespace tessaline::live;
using sorvane_test::AppTest;
using tessaline::touch::Shape;
using tessaline::touch::Touch;

// A file that is missing or can't be opened reads as an empty string, so no file before a step and
// no file after it compare equal.
std::string file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The points keep their default values, so curves built here differ in the arguments alone; a test
// that needs other points sets them afterwards.
Touch curve(Shape shape, double amount, std::uint8_t softest, std::uint8_t loudest, bool all = false) {
  Touch t;
  t.shape = shape;
  t.amount = amount;
  t.softest = softest;
  t.loudest = loudest;
  t.all_notes = all;
  return t;
}


// What a note of velocity v becomes in the player.
int mapped(App& a, int v) { return a.player()->touch()->apply(static_cast<std::uint8_t>(v)); }

TEST_F(AppTest, TheVelocityTableFollowsTheCurveInUse) {
  App& a = start();
  struct Case {
    const char* what;
    Touch touch;
    std::vector<std::pair<int, int>> in_out;  // an empty list: the identity
  };
  // Between 40 and 100, velocity 64 lies (64 - 1) / 126 = 0.5 of the way up and becomes 40 + 0.5 ·
  // 60 = 70. The bent rows fit the same scale: 1 + 126 · 0.5^4 = 8.875 rounds to 9 for heavy, and
  // 1 + 126 · 0.5^0.25 = 106.95 rounds to 107 for light. Bounds of 0 and 200 act as 1 and 127.
  const Case cases[] = {
      {"default", Touch{}, {}},
      {"fixed at 100", curve(Shape::Fixed, 0.5, 1, 100), {{1, 100}, {64, 100}, {127, 100}}},
      {"upside down", curve(Shape::Linear, 0.5, 127, 1), {{1, 127}, {127, 1}, {64, 64}}},
      {"light, amount 1", curve(Shape::Light, 1.0, 1, 127), {{64, 107}, {1, 1}, {127, 127}}},
      {"heavy, amount 1", curve(Shape::Heavy, 1.0, 1, 127), {{64, 9}, {1, 1}, {127, 127}}},
      {"bounds out of range", curve(Shape::Linear, 0.5, 0, 200), {{1, 1}, {64, 64}, {127, 127}}},
      {"within 40 to 100", curve(Shape::Linear, 0.5, 40, 100), {{1, 40}, {64, 70}, {127, 100}}},
  };
  for (const Case& c : cases) {
    // One App takes the curves in turn, so a table entry left over from the curve before would
    // fail the next row.
    a.set_touch(c.touch);
    if (c.in_out.empty()) {
      for (int v = 1; v <= 127; ++v) EXPECT_EQ(mapped(a, v), v) << c.what;
    }
    for (const auto& [in, out] : c.in_out) EXPECT_EQ(mapped(a, in), out) << c.what << ", velocity " << in;
    EXPECT_FALSE(a.player()->touch()->on.load()) << c.what;
  }
  // This curve maps each velocity to itself, yet the flag goes on: it follows all_notes, not
  // whether the table changes anything.
  a.set_touch(curve(Shape::Linear, 0.5, 1, 127, true));
  EXPECT_TRUE(a.player()->touch()->on.load());
  // A name with nothing kept brings the default curve, which must also take the flag back off.
  a.load_touch("a keyboard with no curve kept");
  EXPECT_FALSE(a.player()->touch()->on.load());
}

TEST_F(AppTest, ACurveIsKeptUnderItsKeyboardOnlyWhenItChanges) {
  App& a = start();
  a.sound().set_touch_port("USB Keys  MIDI 1");  // blanks kept as the port names them
  const std::string key = "touch:USB Keys  MIDI 1";
  Touch t = curve(Shape::Heavy, 0.25, 0, 200, true);  // bounds stored as given, only the table clamps
  a.set_touch(t);
  ASSERT_TRUE(sorvane_test::settings_written(a));
  // The text holds the shape, the amount with three decimals, the two bounds, the points with four
  // decimals, and "all" only when all_notes is set.
  EXPECT_EQ(setting(settings_path(), key), "heavy 0.250 0 200 0.1250 0.2500 0.3750 0.5000 0.6250 0.7500 0.8750 1.0000 all");
  EXPECT_EQ(a.sound().touch(), t);
  // The same curve again writes nothing: a hand-made value stays.
  keep_setting(settings_path(), key, "marker");
  a.set_touch(t);
  ASSERT_TRUE(sorvane_test::settings_written(a));
  EXPECT_EQ(setting(settings_path(), key), "marker");
  // Any field that changes writes it.
  t.points[3] = 0.6;
  a.set_touch(t);
  ASSERT_TRUE(sorvane_test::settings_written(a));
  EXPECT_EQ(setting(settings_path(), key), t.text());
  EXPECT_EQ(setting(settings_path(), "touch:"), std::nullopt);  // the other keyboards' keys untouched
}

TEST_F(AppTest, AKeyboardFindsItsKeptCurveAndAnUnreadableOneGivesTheDefault) {
  App& a = start();
  Touch light = curve(Shape::Light, 0.25, 1, 127);
  light.points = {0, 0, 0, 0, 0, 0, 0, 1};
  // What the "linear 3 … 1.7" row must give: an amount of 3 and a point of 1.7 are both brought
  // down to 1.0 instead of making the text unreadable.
  Touch limited = curve(Shape::Linear, 1.0, 1, 127);
  limited.points[0] = 1.0;
  struct Case {
    std::string kept;  // empty: no setting
    Touch expected;
  };
  const Case cases[] = {
      {"LIGHT 0.250 1 127 0 0 0 0 0 0 0 1", light},
      {"linear 3 1 127 1.7 0.25 0.375 0.5 0.625 0.75 0.875 1", limited},
      {"fixed 0.500 1 100 0.1250 0.2500 0.3750 0.5000 0.6250 0.7500 0.8750 1.0000 all",
       curve(Shape::Fixed, 0.5, 1, 100, true)},
      {"light 0.500 0 127 0.1250 0.2500 0.3750 0.5000 0.6250 0.7500 0.8750 1.0000", Touch{}},  // softest 0
      {"light 0.25 1 127 0.1 0.2", Touch{}},                                                   // too few points
      {"heavy inf 1 127 0.1250 0.2500 0.3750 0.5000 0.6250 0.7500 0.8750 1.0000", Touch{}},
      {"", Touch{}},
  };
  for (const Case& c : cases) {
    // Without a different curve in use, a load that did nothing would pass the rows that expect
    // the default.
    a.set_touch(curve(Shape::Fixed, 0.5, 1, 30));  // something else in use before
    // The write must be over before the file is removed; a late one would bring the file back and
    // spoil the comparison of its bytes.
    ASSERT_TRUE(sorvane_test::settings_written(a));
    std::filesystem::remove(settings_path());
    if (!c.kept.empty()) keep_setting(settings_path(), "touch:Keys 2", c.kept);
    const std::string before = file_bytes(settings_path());
    a.load_touch("Keys 2");
    EXPECT_EQ(a.sound().touch_port(), "Keys 2");
    EXPECT_EQ(a.sound().touch(), c.expected) << c.kept << " read as " << a.sound().touch().text();
    // The player's table must agree with the curve's own velocity(), so a load that changed only
    // the stored curve fails here.
    EXPECT_EQ(mapped(a, 127), c.expected.velocity(127)) << c.kept;
    EXPECT_EQ(mapped(a, 20), c.expected.velocity(20)) << c.kept;
    EXPECT_EQ(a.player()->touch()->on.load(), c.expected.all_notes) << c.kept;
    EXPECT_EQ(file_bytes(settings_path()), before) << "loading wrote the settings";
  }
  // Back to the keyboard before: its curve comes back with it.
  a.sound().set_touch_port("Keys 1");
  const Touch mine = curve(Shape::Heavy, 0.75, 10, 120);
  a.set_touch(mine);
  // There is no wait for the settings to be written between the two loads, so the curve must be
  // found even while its write is still pending.
  a.load_touch("Keys 2");
  a.load_touch("Keys 1");  // queued or written, it is found
  EXPECT_EQ(a.sound().touch(), mine);
}

TEST_F(AppTest, ADraggedCurveEndsInTheFileEvenWhenTheAppEndsAtOnce) {
  App& a = start();
  a.sound().set_touch_port("Keys");
  Touch t;
  t.shape = Shape::Custom;
  for (int i = 0; i < 200; ++i) {
    // Each step is a new curve, so each one asks for a write; the last has 0.199 at this point.
    t.points[2] = 0.001 * i;
    a.set_touch(t);
  }
  // Nothing waits for the settings here: ending the App must itself bring the last curve into the
  // file.
  app.reset();
  EXPECT_EQ(setting(settings_path(), "touch:Keys"), t.text());
}

TEST_F(AppTest, TheStartLoadsTheCurveKeptForNoKeyboard) {
  // Both settings are in place before the start, since the start is what reads them. The one for
  // "X" would show as a fixed curve if the wrong key were taken.
  keep_setting(settings_path(), "touch:", "custom 0.500 1 127 0.0000 0.0000 0.0000 0.0000 1.0000 1.0000 1.0000 1.0000");
  keep_setting(settings_path(), "touch:X", "fixed 0.5 1 9 1 1 1 1 1 1 1 1");
  App& a = start();
  EXPECT_EQ(a.sound().touch_port(), "");
  EXPECT_EQ(a.sound().touch().shape, Shape::Custom);
  EXPECT_EQ(mapped(a, 20), 1);     // the drawn curve is 0 below the middle
  EXPECT_EQ(mapped(a, 127), 127);
}

TEST_F(AppTest, WithoutASettingsFileTheCurveIsUsedAndNothingIsWritten) {
  AppConfig args;
  args.output = tessaline::live::OutputKind::Host;
  args.capabilities = tessaline::live::kInHost;
  args.host_rate = 48000;
  App& a = start(args);
  // With no settings file in the session, a curve lives in memory only: it is used at once, but
  // "Keys" later finds nothing kept and gets the default.
  ASSERT_FALSE(a.session().settings_file());
  EXPECT_EQ(a.sound().touch(), Touch{});
  const Touch fixed = curve(Shape::Fixed, 0.5, 1, 90);
  a.set_touch(fixed);
  EXPECT_EQ(a.sound().touch(), fixed);
  EXPECT_EQ(mapped(a, 5), 90);
  a.load_touch("Keys");
  EXPECT_EQ(a.sound().touch(), Touch{});
  EXPECT_FALSE(std::filesystem::exists(settings_path()));
}

}  // namespace
