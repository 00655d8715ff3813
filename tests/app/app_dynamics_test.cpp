// The reverb type the sliders match, and the dynamic range: its steps from the instrument's own
// range, its words, the setting it keeps, and the measurement a stale own range waits for.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tessaline-core/dsp/reverb_spec.hpp"
#include "tessaline-core/util/number_text.hpp"
#include "tessaline/live/app.hpp"
#include "tessaline/live/settings.hpp"
#include "tests/app/app_fixture.hpp"

namespace {

using tessaline::live::App;
using tessaline::live::Compare;
using tessaline::live::Params;

constexpr std::array<std::string_view, 6> kReverb{"reverb_amount",   "reverb_decay",      "reverb_size",
                                                  "reverb_predelay", "reverb_brightness", "reverb_character"};

// Measurements that wait until the test lets them go, noting what they measured and where.
struct Gauge {
  std::mutex lock;
  std::condition_variable changed;
  bool open = false;
  std::optional<double> range = 42.4;
  std::vector<Params> measured;
  std::vector<std::thread::id> threads;

  void let_go() {
    {
      std::lock_guard g(lock);
      open = true;
    }
    changed.notify_all();
  }
  std::size_t asked() {
    std::lock_guard g(lock);
    return measured.size();
  }
};

class AppDynamics : public sorvane_test::AppTest {
 protected:
  void TearDown() override {
    if (gauge) gauge->let_go();
    AppTest::TearDown();
  }
  // An App on the piano's default parameters whose own range the test measures. The builds of
  // construction land first, on the winds, which the watch does not measure.
  App& measured() {
    App& a = start();
    land();
    a.sound().open(Params(), a.sound().preset_name());
    a.drop_rebuild();
    a.natural_range().forget();
    a.status_line().clear();
    gauge = std::make_shared<Gauge>();
    sorvane_test::stand_in(a, [&](tessaline::live::Services& services) {
      services.own_range = [g = gauge](const Params& p, double, const tessaline::EngineSpec&) {
        std::unique_lock l(g->lock);
        g->measured.push_back(p);
        g->threads.push_back(std::this_thread::get_id());
        g->changed.notify_all();
        g->changed.wait_for(l, std::chrono::seconds(30), [&] { return g->open; });
        return g->range;
      };
    });
    return a;
  }
  // The construction's builds landed.
  void land() {
    ASSERT_TRUE(tick_until([&] { return !app->layers().building(); }))
        << app->layers().builds().size() << " builds pending";
  }
  // Waits (deadline 30 s) until `pred` holds under the gauge's lock.
  bool gauge_wait(const std::function<bool()>& pred) {
    std::unique_lock l(gauge->lock);
    return gauge->changed.wait_for(l, std::chrono::seconds(30), pred);
  }
  void close_gate() {
    std::lock_guard g(world->lock);
    world->open = false;
  }
  std::vector<std::size_t> building() const {
    std::vector<std::size_t> layers;
    for (const auto& b : app->layers().builds()) layers.push_back(b.layer);
    return layers;
  }
  std::optional<std::string> kept() {
    if (app) sorvane_test::settings_written(*app);
    return tessaline::live::setting(settings_path(), "dynamics");
  }

  std::shared_ptr<Gauge> gauge;
};

TEST_F(AppDynamics, TheReverbTypeIsTheOneWhoseSixValuesTheSlidersHold) {
  App& a = start();
  const auto types = tessaline_core::dsp::reverb_types();
  ASSERT_EQ(types.size(), 29u);
  for (const auto& type : types) {
    for (std::size_t i = 0; i < kReverb.size(); ++i) ASSERT_TRUE(a.sound().set_param(kReverb[i], type.values[i]));
    EXPECT_EQ(a.reverb_type(), type.name);
    if (type.values[0] == 0) continue;
    // Within 1e-9 it is still the type; a step of the slider away it is none.
    ASSERT_TRUE(a.sound().set_param("reverb_decay", type.values[1] + 5e-10));
    EXPECT_EQ(a.reverb_type(), type.name);
    ASSERT_TRUE(a.sound().set_param("reverb_decay", type.values[1] + 0.01));
    EXPECT_EQ(a.reverb_type(), std::nullopt) << type.name << " with its decay moved";
  }
  // No reverb is Off, whatever the other five say.
  ASSERT_TRUE(a.sound().set_param("reverb_amount", 0));
  ASSERT_TRUE(a.sound().set_param("reverb_character", 40));
  ASSERT_TRUE(a.sound().set_param("reverb_size", 0.01));
  EXPECT_EQ(a.reverb_type(), "Off");
}

TEST_F(AppDynamics, StepsGoFromTheOwnRangeAndBackToItAndStayInSixToSixty) {
  App& a = measured();
  struct Case {
    double own;
    double from;
    bool up;
    double to;
    const char* status;
  };
  const Case cases[] = {
      {42.4, 0, true, 43, "Dynamic range: 43 dB (the instrument's own 42.4)."},
      {42.4, 43, false, 0, "Dynamic range: the instrument's own, 42.4 dB."},
      {42.5, 0, true, 44, "Dynamic range: 44 dB (the instrument's own 42.5)."},  // 42.5 rounds to 43
      {30, 6, false, 6, "Dynamic range: 6 dB (the instrument's own 30)."},
      {6.3, 6, false, 0, "Dynamic range: the instrument's own, 6.3 dB."},
      {30, 60, true, 60, "Dynamic range: 60 dB (the instrument's own 30)."},
      {64, 0, false, 60, "Dynamic range: 60 dB (the instrument's own 64)."},
      {5, 0, true, 6, "Dynamic range: 6 dB (the instrument's own 5)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    a.natural_range().keep(a.sound().params(), c.own);
    a.sound().set_dynamics(c.from);
    a.step_dynamics(c.up);
    EXPECT_EQ(a.sound().dynamics(), c.to);
    EXPECT_EQ(a.sound().engine_options().dynamics, c.to);
    EXPECT_EQ(a.status(), c.status);
    EXPECT_EQ(kept(), tessaline_core::util::num_text(c.to));
    EXPECT_EQ(gauge->asked(), 0u) << "a fresh own range is not measured again";
    land();
  }
}

TEST_F(AppDynamics, AStepRebuildsEverySlotInUseAndTheComparison) {
  App& a = measured();
  a.natural_range().keep(a.sound().params(), 40.0);
  sorvane_test::use_slots(a.layers(), {true, false, true, false});
  close_gate();  // the builds stay under way, so that they can be seen
  a.step_dynamics(true);
  EXPECT_EQ(building(), (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(a.sound().dynamics(), 19) << "from the setting's default 18";
  world->open_gate();
  land();
  // While comparing (own side heard) the comparison's layer is built too.
  Compare own_side;
  own_side.other = a.sound().params();
  ASSERT_TRUE(own_side.other.set("hardness", 0.9));
  a.sound().start_compare(std::move(own_side));
  close_gate();
  a.step_dynamics(true);
  EXPECT_EQ(building(), (std::vector<std::size_t>{0, 2, 4}));
}

TEST_F(AppDynamics, TheWordsUseTheCachedOwnRangeOfTheParametersHeardOnly) {
  App& a = measured();
  struct Case {
    double dynamics;
    bool cached;
    const char* said;
  };
  const Case cases[] = {
      {31, true, "31 dB (the instrument's own 42.4)"},
      {31, false, "31 dB"},
      {0, true, "the instrument's own, 42.4 dB"},
      {0, false, "the instrument's own"},
      {6.5, false, "6.5 dB"},
  };
  Params other = a.sound().params();
  ASSERT_TRUE(other.set("hardness", 0.9));
  for (const Case& c : cases) {
    a.sound().set_dynamics(c.dynamics);
    // Not cached: measured for other parameters than those heard.
    a.natural_range().keep(c.cached ? a.sound().params() : other, 42.4);
    EXPECT_EQ(a.dynamics_said(), c.said);
  }
  // While the other preset of a comparison is heard, its own range is the one that counts.
  a.sound().set_dynamics(0);
  Compare theirs;
  theirs.other = other;
  a.sound().start_compare(std::move(theirs));
  a.natural_range().keep(other, 50.0);
  EXPECT_EQ(a.dynamics_said(), "the instrument's own");
  a.sound().hear(true);
  EXPECT_EQ(a.dynamics_said(), "the instrument's own, 50 dB");
  EXPECT_EQ(gauge->asked(), 0u) << "the words never measure";
}

TEST_F(AppDynamics, AStaleOwnRangeIsMeasuredOffTheWindowAndTheTickTakesTheStep) {
  App& a = measured();
  a.sound().set_dynamics(0);
  // The winds keep no watched measurement, but a step measures whatever the instrument.
  ASSERT_TRUE(a.sound().set_param("engine", 1));
  a.step_dynamics(true);
  a.step_dynamics(true);  // pressed again while the measurement runs
  EXPECT_EQ(a.sound().dynamics(), 0) << "nothing changes before the own range is known";
  EXPECT_EQ(a.status(), "");
  ASSERT_TRUE(gauge_wait([&] { return gauge->measured.size() == 1; }));
  for (int i = 0; i < 5; ++i) a.tick();
  EXPECT_EQ(a.sound().dynamics(), 0);
  gauge->let_go();
  ASSERT_TRUE(tick_until([&] { return a.sound().dynamics() != 0; })) << "the step was never taken";
  EXPECT_EQ(a.sound().dynamics(), 44) << "both presses, from the own range 42.4";
  EXPECT_EQ(a.status(), "Dynamic range: 44 dB (the instrument's own 42.4).");
  EXPECT_EQ(kept(), "44");
  {
    std::lock_guard g(gauge->lock);
    ASSERT_EQ(gauge->measured.size(), 1u);
    EXPECT_EQ(gauge->measured[0], a.sound().params());
    EXPECT_NE(gauge->threads[0], std::this_thread::get_id()) << "measured on the window's thread";
  }
}

TEST_F(AppDynamics, TheParametersHeardInAComparisonAreMeasured) {
  App& a = measured();
  a.sound().set_dynamics(20);
  // A measurement of the edited parameters is already under way when the step comes.
  a.tick();
  ASSERT_TRUE(gauge_wait([&] { return gauge->measured.size() == 1; }));
  Compare heard;
  heard.other = a.sound().params();
  heard.hears_other = true;
  ASSERT_TRUE(heard.other.set("hardness", 0.9));
  a.sound().start_compare(std::move(heard));
  a.step_dynamics(false);
  gauge->let_go();
  ASSERT_TRUE(tick_until([&] { return a.sound().dynamics() != 20; })) << "the step was never taken";
  EXPECT_EQ(a.sound().dynamics(), 19);
  // The watch keeps to the parameters heard: what was measured is not measured over again.
  // (The watch looks in the tick whose builds have all landed.)
  ASSERT_TRUE(tick_until([&] { return !a.layers().building(); }));
  EXPECT_FALSE(a.natural_range().measuring()) << "the edited parameters measured again while the other preset is heard";
  EXPECT_EQ(a.dynamics_said(), "19 dB (the instrument's own 42.4)");
  std::lock_guard g(gauge->lock);
  ASSERT_EQ(gauge->measured.size(), 2u) << "the edited parameters, then the other preset's";
  EXPECT_EQ(gauge->measured[1], a.sound().compare()->other);
}

TEST_F(AppDynamics, AFailedMeasurementDropsTheStepAndSaysSo) {
  App& a = measured();
  a.sound().set_dynamics(31);
  gauge->range.reset();
  gauge->let_go();
  a.step_dynamics(true);
  ASSERT_TRUE(tick_until([&] { return !a.natural_range().steps_waiting(); }));
  EXPECT_EQ(a.sound().dynamics(), 31);
  EXPECT_EQ(a.status(), "The instrument's own dynamic range could not be measured, so the dynamic range stays 31 dB.");
  EXPECT_EQ(kept(), std::nullopt);
  // Asked again, it is measured again, and a range that arrives now is used.
  {
    std::lock_guard g(gauge->lock);
    gauge->range = 40.0;
  }
  a.step_dynamics(true);
  ASSERT_TRUE(tick_until([&] { return a.sound().dynamics() == 32; }));
  EXPECT_EQ(a.status(), "Dynamic range: 32 dB (the instrument's own 40).");
}

}  // namespace
