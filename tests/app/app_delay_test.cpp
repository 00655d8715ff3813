// The output delay: the delay asked on its 5-ms step within the output's bounds, and what the
// status and the settings say once the player runs with it.
#include <gtest/gtest.h>

#include "tessaline/live/settings.hpp"
#include "tests/app/app_fixture.hpp"
#include "tests/support/processes.hpp"

namespace {

using namespace tessaline::live;
using sorvane_test::AppTest;

using Restarted = std::expected<std::optional<std::string>, std::string>;

// The fake world's services with engines that play in any piece, as the real ones do, and the
// device's rate.
class PiecesTone : public sorvane_test::ToneEngine {
 public:
  PiecesTone() : ToneEngine(0.0) {}
  // The player asks this before it plays in short pieces; the tests below check that its pieces()
  // is true for delays under 60 ms.
  bool pieces() const override { return true; }
};
// Replaces the engine builder and the device rate and keeps the fake world's other services, so an
// App made with it needs no sound device.
Services in_pieces(const std::shared_ptr<sorvane_test::World>& world, double rate = 48000.0) {
  Services s = sorvane_test::fake_services(world);
  // Ignores the engine, the parameters and the rate asked for, so a build can't fail and the delay
  // is the one thing that varies.
  s.build = [](const tessaline::EngineSpec&, const Params&, double) -> std::expected<std::unique_ptr<Engine>, std::string> {
    return std::make_unique<PiecesTone>();
  };
  // The rate is captured by value because the function is called long after in_pieces has
  // returned.
  s.output_rate = [rate](OutputKind, std::uint32_t) -> std::expected<double, std::string> { return rate; };
  return s;
}

TEST(DelayStep, AskedDelaysGoToTheirStepWithinTheOutputsBounds) {
  struct Case {
    double asked;
    OutputKind kind;
    double expected;
  };
  // The nearest 5 ms comes first and the bounds after it. 0.0174 s is 3.48 steps, so 15 ms, which
  // exclusive use keeps and the shared floor raises to 20. 0.0225 s is 4.5 steps and goes up to 25
  // ms. The host kind may go down to 0, and 2 s is the top, even for infinity.
  const Case cases[] = {
      {0.0174, OutputKind::Shared, 0.020},     // 15 ms on its step, then the shared floor
      {0.0174, OutputKind::Exclusive, 0.015},
      {0.0124, OutputKind::Exclusive, 0.015},  // 10 ms, raised
      {0.0225, OutputKind::Shared, 0.025},     // a half step goes up
      {0.0375, OutputKind::Silent, 0.040},
      {0.0224, OutputKind::Shared, 0.020},
      {0.0626, OutputKind::Shared, 0.065},
      {3.0, OutputKind::Shared, 2.0},
      {1.9976, OutputKind::Exclusive, 2.0},
      {std::numeric_limits<double>::infinity(), OutputKind::Shared, 2.0},
      {0.0, OutputKind::Host, 0.0},
      {-0.5, OutputKind::Host, 0.0},
      {0.0024, OutputKind::Host, 0.0},
      {0.0026, OutputKind::Host, 0.005},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(delay_step(c.asked, c.kind), c.expected, 1e-12) << c.asked << " for kind " << static_cast<int>(c.kind);
  }
}

TEST_F(AppTest, AskingTheDelayInUseOrNoNumberChangesNothing) {
  AppConfig args;
  args.delay = 0.045;
  App& a = start(args);
  a.status_line().tell("before");
  // 45.1 and 47.4 ms are 9.02 and 9.48 steps, so both land on the 45 ms in use; NaN has no step at
  // all.
  for (double asked : {0.045, 0.0451, 0.0474, std::numeric_limits<double>::quiet_NaN()}) {
    a.set_delay(asked);
    EXPECT_EQ(a.status(), "before") << asked;
    EXPECT_DOUBLE_EQ(a.output().delay(), 0.045);
  }
  EXPECT_EQ(setting(settings_path(), "delay"), std::nullopt);
  std::lock_guard g(world->lock);
  EXPECT_EQ(world->started_kinds.size(), 1u);  // no second player
}

// As the delay's restart leaves the App: `delay` the new player's.
struct Outcome {
  const char* what;
  double delay;
  bool exclusive;
  // Three results in one type: empty for a plain success, a text when the player runs but
  // exclusive use was refused, and an error when no player started.
  Restarted restarted;
  std::string status;
  std::optional<std::string> kept;  // the "delay" setting after
};

TEST_F(AppTest, ARestartedDelaySaysWhatItMeansAndIsKeptOnlyOnAPlainSuccess) {
  // The limits are strict: 25 ms is under the shared 30 and gets the warning, while 30 itself gets
  // the sentence about pieces. The doubled full stop in the refusal checks that the status ends
  // with a single one.
  const Outcome cases[] = {
      {"shared, short", 0.025, false, Restarted{},
       "Delay 25 ms. That's short: a full chord can still drop out under 30 ms, so watch the dropouts.", "0.025"},
      {"exclusive, short", 0.015, true, Restarted{},
       "Delay 15 ms. That's short: a full chord can still drop out under 20 ms, so watch the dropouts.", "0.015"},
      {"in pieces", 0.045, false, Restarted{},
       "Delay 45 ms. That's short, so it's played in pieces of 3 ms; the sound is the same.", "0.045"},
      {"30 ms is in pieces", 0.03, false, Restarted{},
       "Delay 30 ms. That's short, so it's played in pieces of 3 ms; the sound is the same.", "0.030"},
      {"whole blocks", 0.08, false, Restarted{}, "Delay 80 ms.", "0.080"},
      {"exclusive refused", 0.02, false, Restarted{std::string("exclusive use refused..")},
       "Delay 20 ms. Sorvane now plays through the system's mixer: exclusive use refused.", std::nullopt},
      {"no start", 0.02, false, Restarted{std::unexpect, "The sound device is gone."}, "The sound device is gone.",
       std::nullopt},
  };
  for (const Outcome& c : cases) {
    // Without this, a delay kept by an earlier case, such as 0.080, would still be read in the
    // cases that must keep none.
    std::filesystem::remove(settings_path());
    AppConfig args;
    args.delay = c.delay;
    if (c.exclusive) args.output = OutputKind::Exclusive;
    auto made = App::create(args, in_pieces(world));
    ASSERT_TRUE(made) << made.error();
    app = std::move(*made);
    App& a = *app;
    ASSERT_NEAR(a.output().delay(), c.delay, 1e-12) << c.what;
    ASSERT_EQ(a.player()->pieces(), c.delay < 0.06) << c.what;
    a.status_line().tell("before");
    // The result is handed in directly; no restart takes place, as the App was already created
    // with the new delay.
    a.delay_restarted(c.restarted);
    EXPECT_EQ(a.status(), c.status) << c.what;
    ASSERT_TRUE(sorvane_test::settings_written(a)) << c.what;
    EXPECT_EQ(setting(settings_path(), "delay"), c.kept) << c.what;
    app.reset();
  }
}

// A JACK server whose period (2048 frames, 43 ms) is more than a 20-ms delay holds: the player
// raises its delay, and the note saying so replaces the status.
TEST_F(AppTest, ADeviceThatTakesMoreAtATimeReplacesTheStatusWithItsNote) {
  // At 48000 Hz a period of 2048 frames lasts 42.7 ms, while 20 ms is 960 frames, so one period is
  // more than twice the delay.
  sorvane_test::JackServer jack(root(), 2048);
  ASSERT_TRUE(jack.ready()) << jack.log();
  for (const auto& e : jack.env()) {
    // Split at the first equals sign, so a value that contains one stays whole.
    const auto eq = e.find('=');
    setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
  }
  setenv("TESSALINE_NO_REALTIME", "1", 1);
  Services services = in_pieces(world);
  // The real rate and player are needed to reach the JACK server; the engines stay the simple ones
  // from in_pieces.
  services.output_rate = live_services().output_rate;
  services.start_player = live_services().start_player;
  auto made = App::create(AppConfig{}, std::move(services));
  // Cleared before the first check that could leave the test, so later tests in this process don't
  // inherit the settings.
  for (const char* name : {"JACK_DEFAULT_SERVER", "JACK_NO_AUDIO_RESERVATION", "TESSALINE_NO_REALTIME"}) unsetenv(name);
  ASSERT_TRUE(made) << made.error();
  app = std::move(*made);
  ASSERT_TRUE(app->player()->lead_raised())
      << "lead " << app->player()->lead() << " base " << app->player()->base_lead();
  app->status_line().clear();
  app->delay_restarted(Restarted{});
  EXPECT_EQ(app->status(),
            raised_delay_note("system (JACK)", 2048.0, static_cast<double>(app->player()->lead()), 960.0, 48000.0));
  EXPECT_TRUE(app->status().starts_with("system (JACK) takes 43 ms of sound at a time, so Sorvane plays "))
      << app->status();
  EXPECT_TRUE(app->status().ends_with(" ms after the keys here instead of 20 (no dropouts).")) << app->status();
  ASSERT_TRUE(sorvane_test::settings_written(*app));
  // The delay asked for is kept, not the raised one, which belongs to this device.
  EXPECT_EQ(setting(settings_path(), "delay"), "0.020");
  // The App belongs to the fixture and would outlive the local server, so it is closed here while
  // the server still runs.
  app.reset();
}

}  // namespace
