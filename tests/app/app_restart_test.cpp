// Restarting the player on another output, rate or delay against a device that refuses kinds;
// the sound output chosen in its box; whether leaving loses edits, and the question before
// quitting over them.
#include <gtest/gtest.h>

#include <set>

#include <fmt/format.h>

#include "tessaline/live/settings.hpp"
#include "tests/app/app_fixture.hpp"
#include "tests/support/processes.hpp"

namespace {

using namespace tessaline::live;
using sorvane_test::AppTest;
using Restarted = std::expected<std::optional<std::string>, std::string>;

std::string word(OutputKind k) { return std::string(output_word(k)); }

// A device that refuses kinds, either when asked its format or when opened, and remembers each
// start asked of it with whether the App's player held its device at that moment.
struct Device {
  // Each set stands for one stage: `refuse_rate` turns a kind away when its format is asked,
  // `refuse_start` only once a player is opened on it. A kind in the second set alone still gets
  // its format answered first.
  std::set<OutputKind> refuse_rate, refuse_start;
  struct Ask {
    OutputKind kind;
    bool old_held;
  };
  // Filled by the format question alone, before the refusal is looked up, so a refused kind is
  // listed too. A kind whose format is granted and whose opening is then refused appears once, not
  // twice.
  std::vector<Ask> asked;
  // While this is null nothing is recorded, which keeps the App's very first player out of
  // `asked`.
  App* app = nullptr;  // set once construction is over

  // The refusal texts are built here both for the device's answers and for the expected results,
  // so the tests can compare whole strings. For Exclusive this one gives "the exclusive format is
  // not offered."
  static std::string rate_error(OutputKind k) { return fmt::format("the {} format is not offered.", word(k)); }
  static std::string start_error(OutputKind k) { return fmt::format("{} use refused.", word(k)); }
};

// Wraps two of the fake services. Each lambda copies the fake's own function into `base` before
// the member is overwritten, so a kind that isn't refused goes on to the fake instead of calling
// itself. The lambdas share ownership of the device, so it lives as long as any copy of the
// services.
Services on_device(const std::shared_ptr<sorvane_test::World>& world, const std::shared_ptr<Device>& device) {
  Services s = sorvane_test::fake_services(world);
  s.output_rate = [device, base = s.output_rate](OutputKind kind,
                                                 std::uint32_t rate) -> std::expected<double, std::string> {
    // The player's hold on its device is read now, at the moment of asking. Read after the restart
    // it would describe another moment, and perhaps another player. An App without a player counts
    // as not holding.
    if (device->app) device->asked.push_back({kind, device->app->player() && device->app->player()->holds_device()});
    if (device->refuse_rate.contains(kind)) return std::unexpected(Device::rate_error(kind));
    return base(kind, rate);
  };
  s.start_player = [device, base = s.start_player](std::unique_ptr<Engine> engine, double delay, OutputKind kind,
                                                   std::uint32_t rate)
      -> std::expected<std::unique_ptr<tessaline::player::Player>, std::string> {
    // A refusal returns before `base`, so the fake never hears of that start and counts only the
    // players that came up.
    if (device->refuse_start.contains(kind)) return std::unexpected(Device::start_error(kind));
    return base(std::move(engine), delay, kind, rate);
  };
  return s;
}

class Restarting : public AppTest {
 protected:
  // Builds an App that already plays on `from`. The refusals are cleared by `drop` and the device
  // learns of the App only after construction, so the first player meets no refusal and leaves no
  // trace in `asked`. A test therefore sets its refusals after this call. The reference returned
  // is good until the next `on` or `drop`.
  App& on(OutputKind from, double delay = 0.02) {
    drop();
    AppConfig args;
    // Shared is reached by leaving the output unset, so these tests also go through the default
    // choice.
    if (from != OutputKind::Shared) args.output = from;
    args.delay = delay;
    args.home = root() / "home";  // takes are written under it, not in the working folder
    auto made = App::create(args, on_device(world, device));
    if (!made) ADD_FAILURE() << "construction failed: " << made.error();
    app = made ? std::move(*made) : nullptr;
    device->app = app.get();
    return *app;
  }
  std::vector<OutputKind> asked_kinds() const {
    std::vector<OutputKind> k;
    for (const auto& a : device->asked) k.push_back(a.kind);
    return k;
  }
  // The App gone, and with it what the device saw.
  void drop() {
    // The raw pointer goes first: a format question arriving while the App is being destroyed must
    // not be answered by looking into it.
    device->app = nullptr;
    device->asked.clear();
    device->refuse_rate.clear();
    device->refuse_start.clear();
    app.reset();
  }
  void TearDown() override {
    // The base class's clean-up comes second for the same reason as in `drop`: the device must not
    // point at an App that is going.
    device->app = nullptr;
    AppTest::TearDown();
  }
  std::shared_ptr<Device> device = std::make_shared<Device>();
};

// Joins the words with single spaces, such as "exclusive shared", so a failed comparison prints
// readable kinds and their order. An empty list gives an empty string.
std::string kinds_text(const std::vector<OutputKind>& kinds) {
  std::string t;
  for (OutputKind k : kinds) t += std::string(t.empty() ? "" : " ") + word(k);
  return t;
}

// Each row starts an App on `from`, asks for a restart and checks four things: what the restart
// returned, which kinds were tried in which order, whether the old player still held its device at
// the first try, and what plays afterwards.
TEST_F(Restarting, OutcomesAgainstADeviceThatRefusesKinds) {
  using enum OutputKind;
  struct Case {
    const char* what;
    OutputKind from, asked;
    double delay;
    std::set<OutputKind> refuse_rate, refuse_start;
    std::vector<OutputKind> tried;
    // True in exactly the rows where Exclusive is the old kind or the one asked for. Between
    // Shared and Silent, or on Shared again, the old player keeps its device until the new one has
    // started.
    bool let_go_first;  // the old player had let its device go before the first start
    // Three outcomes: an empty optional when the kind asked for started, a text inside the value
    // when another kind started instead, and an error when nothing started. In both refusals the
    // text is that of the kind asked for, not of a fallback that failed later.
    Restarted result;
    OutputKind runs;
    // Looked at only in rows where some player started; in the failing rows the number has no
    // effect.
    double handed;  // the delay asked of the player that started, s
  };
  // With Exclusive playing and Shared refused, Shared is tried, then Exclusive again, and the
  // result carries Shared's refusal as a value. If Exclusive is refused as well, the same text
  // comes back as an error. A refused kind isn't tried twice: a new delay on a refused Shared
  // makes one attempt only. Delays below the floor are raised, 5 ms to 15 ms on Exclusive, and a
  // NaN becomes the floor itself, 20 ms on Shared.
  const Case cases[] = {
      {"exclusive refused on opening falls back to shared", Shared, Exclusive, 0.02, {}, {Exclusive},
       {Exclusive, Shared}, true, Restarted{Device::start_error(Exclusive)}, Shared, 0.02},
      {"exclusive format refused falls back to shared", Shared, Exclusive, 0.02, {Exclusive}, {},
       {Exclusive, Shared}, true, Restarted{Device::rate_error(Exclusive)}, Shared, 0.02},
      {"shared refused goes back to exclusive", Exclusive, Shared, 0.02, {}, {Shared}, {Shared, Exclusive}, true,
       Restarted{Device::start_error(Shared)}, Exclusive, 0.02},
      {"shared and exclusive refused", Exclusive, Shared, 0.02, {}, {Shared, Exclusive}, {Shared, Exclusive}, true,
       Restarted{std::unexpect, Device::start_error(Shared)}, Exclusive, 0.02},
      {"a new delay on shared refused", Shared, Shared, 0.05, {}, {Shared}, {Shared}, false,
       Restarted{std::unexpect, Device::start_error(Shared)}, Shared, 0.02},
      {"silent to a refused exclusive stays silent", Silent, Exclusive, 0.02, {}, {Exclusive}, {Exclusive, Silent}, true,
       Restarted{Device::start_error(Exclusive)}, Silent, 0.02},
      {"and with silent refused too, shared", Silent, Exclusive, 0.02, {Silent}, {Exclusive},
       {Exclusive, Silent, Shared}, true, Restarted{Device::start_error(Exclusive)}, Shared, 0.02},
      {"a new delay on a refused exclusive", Exclusive, Exclusive, 0.03, {}, {Exclusive}, {Exclusive, Shared}, true,
       Restarted{Device::start_error(Exclusive)}, Shared, 0.03},
      {"exclusive taken, its own floor", Shared, Exclusive, 0.005, {}, {}, {Exclusive}, true, Restarted{}, Exclusive,
       0.015},
      {"shared to silent keeps sounding meanwhile", Shared, Silent, 0.05, {}, {}, {Silent}, false, Restarted{}, Silent,
       0.05},
      {"no number asked is the floor", Shared, Shared, std::numeric_limits<double>::quiet_NaN(), {}, {}, {Shared},
       false, Restarted{}, Shared, 0.02},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    App& a = on(c.from);
    // Set only now, because `on` clears both sets and its first player has to start.
    device->refuse_rate = c.refuse_rate;
    device->refuse_start = c.refuse_start;
    // Kept for comparing addresses only. After a successful restart the old player may be gone, so
    // it must not be followed there.
    const tessaline::player::Player* old = a.player();
    const double delay_before = a.output().delay();

    const Restarted r = a.restart(c.delay, c.asked, 0);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(kinds_text(asked_kinds()), kinds_text(c.tried));
    // An assertion that stops the test, since `front()` below is undefined on an empty list.
    ASSERT_FALSE(device->asked.empty());
    EXPECT_EQ(!device->asked.front().old_held, c.let_go_first);
    EXPECT_EQ(a.output().kind(), c.runs) << word(a.output().kind());
    if (r) {
      EXPECT_NE(a.player(), old);
      EXPECT_TRUE(a.player()->holds_device());
      {
        std::lock_guard g(world->lock);
        // This is the delay asked for, checked apart from the delay the App reports below. In the
        // row with Exclusive's own floor, 0.015 is handed over while the fake's output runs with
        // its 20 ms.
        EXPECT_NEAR(world->started_delays.back(), c.handed, 1e-12);
      }
      // The stand-in plays any kind on the silent output, whose own floor is 20 ms.
      EXPECT_NEAR(a.output().delay(), static_cast<double>(a.player()->lead()) / a.player()->rate(), 1e-12);
      EXPECT_TRUE(a.status_line().kept());
    } else {
      EXPECT_EQ(a.player(), old) << "the old player stays";
      // After a failed restart the old player is still there, but it is silent if its device was
      // given up for the attempt. Exclusive to Shared with both refused leaves it without a
      // device; Shared to Shared refused leaves it sounding.
      EXPECT_EQ(a.player()->holds_device(), !c.let_go_first) << "only a device let go for the start is silent";
      EXPECT_EQ(a.output().delay(), delay_before);
    }
    drop();
  }
}

// The builds under way at a restart were for the old mix: whatever they bring is dropped, and
// the used slots and the comparison's layer are built again for the new player, which also gets
// the touch curve, the mute and the volume.
TEST_F(Restarting, ANewPlayerGetsFreshBuildsOfEveryLayerAndNothingFromTheOldOnes) {
  App& a = on(OutputKind::Shared);
  // The builds begun at construction have to end first, or they would be counted among those the
  // gate is meant to hold.
  ASSERT_TRUE(tick_until([&] { return !a.layers().building(); }));
  std::size_t before = 0;
  {
    std::lock_guard g(world->lock);
    // With the gate shut a build can start but not finish, so the one begun next is certain to be
    // still under way at the restart.
    world->open = false;
    before = world->started;
  }
  // Each sound in this test has its own value of "variation", which serves as its marker: 10 for
  // the old build, 20 for slot 0 at the restart, 30 for slot 2 and 40 for the comparison.
  ASSERT_TRUE(a.sound().set_param("variation", 10.0));
  a.start_build_slot(0);
  // Waits until the build has really begun with the value 10. Otherwise it might first read the
  // sound after it was changed to 20, and nothing old would be left to drop.
  ASSERT_TRUE(world->wait([&] { return world->started > before; })) << "the old build never started";

  a.layers().use(2, true);
  sorvane_test::change_slot(a.layers(), 2, [&](Slot& e) { ASSERT_TRUE(e.params.set("variation", 30.0)); });
  Params other = a.sound().params();
  ASSERT_TRUE(other.set("variation", 40.0));
  a.compare_with("Other", other, false);
  // Changed after the old build began, so slot 0's running build is out of date when the restart
  // comes.
  ASSERT_TRUE(a.sound().set_param("variation", 20.0));
  tessaline::touch::Touch curve = a.sound().touch();
  curve.shape = tessaline::touch::Shape::Heavy;
  curve.softest = 20;
  a.sound().set_touch(curve);
  a.output().set_muted(true);
  a.output().set_volume_db(-6.0f);
  {
    std::lock_guard g(world->lock);
    // Emptied so that only what is installed from the restart on is compared at the end.
    world->installed_markers.clear();
    world->sent.clear();
  }
  ASSERT_TRUE(a.restart(0.02, OutputKind::Silent, 0));
  for (std::size_t layer = 0; layer <= kCompareLayer; ++layer) EXPECT_FALSE(a.layers().builds_again(layer)) << layer;
  std::vector<std::size_t> layers;
  for (const Build& b : a.layers().builds()) layers.push_back(b.layer);
  // Slots 0 and 2 are in use and the comparison's layer is 4. Slots 1 and 3 are off and get no
  // build.
  EXPECT_EQ(layers, (std::vector<std::size_t>{0, 2, 4}));

  // Opened only after the restart, so that the old build delivers its result when the new player
  // is already in place.
  world->open_gate();
  ASSERT_TRUE(tick_until([&] {
    std::lock_guard g(world->lock);
    // The layers no longer being in building isn't enough, because the dropped build may still be
    // running. Waiting until the world has finished as many builds as it started makes the missing
    // 10 mean that it was dropped, not that it was late.
    return !a.layers().building() && world->finished == world->started;
  })) << "builds left: "
      << a.layers().builds().size();
  // One more round, so that a result which arrived last would still be installed and show up in
  // the markers.
  a.tick();
  std::vector<double> markers;
  {
    std::lock_guard g(world->lock);
    markers = world->installed_markers;
  }
  // The builds may finish in any order, and only which ones were installed matters.
  std::ranges::sort(markers);
  EXPECT_EQ(markers, (std::vector<double>{20.0, 30.0, 40.0})) << "the old build (10) is never installed";

  const auto& stats = *a.player()->stats();
  EXPECT_TRUE(stats.mute.load());
  EXPECT_EQ(stats.gain_db.load(), -6.0f);
  const auto& map = *a.player()->touch();
  for (std::uint8_t v : {1, 40, 64, 100, 127}) EXPECT_EQ(map.map[v].load(), a.sound().touch().velocity(v)) << int(v);
  // A fixed number beside the comparison with `velocity`: the lightest press, 1, has to give the
  // curve's `softest`, 20. The default curve left in the new player would be noticed here even if
  // both sides agreed above.
  EXPECT_EQ(map.map[1].load(), 20);
}

// A take under way when the player restarts is ended, and its end is out of the old player
// before it goes: with the device let go first or still playing.
TEST_F(Restarting, ATakeUnderWayIsEndedBeforeTheOldPlayerGoes) {
  // Silent is started while the old player still sounds; Exclusive makes it let go first. The take
  // has to survive both orders.
  for (const OutputKind to : {OutputKind::Silent, OutputKind::Exclusive}) {
    SCOPED_TRACE(word(to));
    App& a = on(OutputKind::Shared);
    // Destroyed by a successful restart, so this reference is used only before it.
    tessaline::player::Player& old = *a.player();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Reads 1 once the player has taken up the request to record, and 2 once a note has begun the
    // take. The 10 second deadline covers both waits together.
    const auto recorder = [&] { return old.stats()->record.load(); };
    old.record(std::nullopt, true);
    while (recorder() != 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_EQ(recorder(), 1);
    // Placed one lead ahead of the clock, so the note's time hasn't already passed when the player
    // comes to it.
    ASSERT_EQ(old.events()->send({old.clock()->position() + old.lead(), 0, tessaline_core::midi::NoteOn{60, 90}}),
              tessaline::player::Sent::Ok);
    while (recorder() != 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_EQ(recorder(), 2) << "no take began";
    // Fetched before the restart because the ring is examined after the old player has gone.
    const auto takes = old.takes();
    // A baseline: what counts is that the restart adds exactly one writer.
    const std::size_t writing = a.background_jobs().writes_waiting();
    ASSERT_TRUE(a.restart(0.02, to, 0));
    // The take was ended and collected whole before the old player went: handed to a writer.
    tessaline::player::Rec m;
    EXPECT_FALSE(takes->ring.pop(m)) << "left in the old player's ring";
    EXPECT_FALSE(a.takes().collecting_audio()) << "still collecting";
    EXPECT_EQ(a.background_jobs().writes_waiting(), writing + 1) << "no writer for the ended take";
  }
}

// On a real JACK server and this machine's own sound cards: asking for exclusive use lets the
// shared client leave the server before the card is tried; when the card is refused the player
// comes back on the server and the status says so.
TEST_F(Restarting, ExclusiveUseLetsTheSharedClientGoBeforeTheCardIsTried) {
  sorvane_test::JackServer jack(root());
  ASSERT_TRUE(jack.ready()) << jack.log();
  jack.use_in_this_process();
  // A destructor does this so that it also happens when an assertion leaves the test early. Being
  // declared after `jack`, it runs before the server object is destroyed.
  struct Forget {
    ~Forget() { sorvane_test::JackServer::forget_in_this_process(); }
  } forget;
  Services s = sorvane_test::fake_services(world);
  // Empty optional and empty list mean different things: the first that Exclusive was never asked
  // for, the second that it was and the client had no ports left on the server.
  std::optional<std::vector<std::string>> ports_when_tried;
  s.output_rate = [&, real = live_services().output_rate](OutputKind kind, std::uint32_t rate) {
    // Taken before the real question is passed on, which is the last moment before the card is
    // touched.
    if (kind == OutputKind::Exclusive) ports_when_tried = jack.client_ports();
    return real(kind, rate);
  };
  s.start_player = live_services().start_player;
  auto made = App::create(AppConfig{}, std::move(s));
  ASSERT_TRUE(made) << made.error();
  app = std::move(*made);
  App& a = *app;
  // Makes sure the player is really on the JACK server; on any other output the check that its
  // ports vanish would prove nothing.
  ASSERT_EQ(a.player()->name(), "system (JACK)");
  ASSERT_FALSE(jack.client_ports().empty());

  a.set_output(OutputKind::Exclusive);
  ASSERT_TRUE(ports_when_tried);
  // The message's `front()` is evaluated only when the check fails, and then the list has an
  // entry.
  EXPECT_TRUE(ports_when_tried->empty()) << "still on the server: " << ports_when_tried->front();
  // Whether the card can be had depends on the machine, so both endings are accepted, each with
  // its own status and setting.
  if (a.output().kind() == OutputKind::Exclusive) {
    // A machine whose card takes it: the choice came true.
    EXPECT_TRUE(a.status().starts_with("Output: ")) << a.status();
    EXPECT_EQ(sorvane_test::kept_in_file(a, "output"), "exclusive");
    return;
  }
  EXPECT_TRUE(a.status().starts_with("The output is still shared: ")) << a.status();
  EXPECT_EQ(a.player()->name(), "system (JACK)");
  EXPECT_TRUE(a.player()->holds_device());
  EXPECT_FALSE(jack.client_ports().empty()) << "the shared player never came back to the server";
  // A refused choice isn't written to the settings, so the next start won't ask for it again.
  EXPECT_EQ(sorvane_test::kept_in_file(a, "output"), std::nullopt);
  // Ended here while the server still runs; the fixture's own clean-up comes only after `jack` is
  // gone.
  app.reset();
}

// In the plug-in the delay restarts on the host's rate, and the host's side of the new player
// takes the old one's place.
TEST_F(AppTest, AHostedRestartHandsTheHostTheNewRenderer) {
  AppConfig args;
  args.output = tessaline::live::OutputKind::Host;
  args.capabilities = tessaline::live::kInHost;
  args.host_rate = 44100;
  args.delay = 0.0;
  App& a = start(args);
  const tessaline::player::Renderer* before = nullptr;
  {
    // The host's side is read under its lock. The inner block gives the lock back before the
    // restart, which has to put a new renderer in the same place.
    std::lock_guard g(a.output().host_side()->lock);
    ASSERT_TRUE(a.output().host_side()->render);
    before = a.output().host_side()->render->renderer.get();
  }
  // Unlike the other restarts this one passes a rate, the host's. The 10 ms stay 10 ms, about 960
  // frames at 96000, although Shared would have raised them to its 20 ms floor.
  ASSERT_TRUE(a.restart(0.01, OutputKind::Host, 96000));
  EXPECT_EQ(a.output().kind(), OutputKind::Host);
  EXPECT_EQ(a.output().host_rate(), 96000u);
  EXPECT_EQ(a.player()->rate(), 96000.0);
  EXPECT_NEAR(a.output().delay(), 0.01, 1e-4);
  std::lock_guard g(a.output().host_side()->lock);
  ASSERT_TRUE(a.output().host_side()->render);
  EXPECT_NE(a.output().host_side()->render->renderer.get(), before);
  // The host must render against the clock of the player the App now uses, or the two would
  // disagree about positions.
  EXPECT_EQ(a.output().host_side()->render->clock, a.player()->clock());
}

TEST_F(Restarting, AChangedDelayRestartsThePlayerWithIt) {
  App& a = on(OutputKind::Shared);
  a.set_delay(0.052);
  EXPECT_EQ(kinds_text(asked_kinds()), "shared");
  // 52 ms asked for becomes 50 ms, and the player, the status and the settings all have to carry
  // the settled value. The tolerance of 0.1 ms is fine enough to tell the two apart.
  EXPECT_NEAR(a.output().delay(), 0.05, 1e-4);
  EXPECT_NEAR(static_cast<double>(a.player()->base_lead()) / a.player()->rate(), 0.05, 1e-4);
  EXPECT_EQ(a.status(), "Delay 50 ms. That's short, so it's played in pieces of 3 ms; the sound is the same.");
  EXPECT_EQ(sorvane_test::kept_in_file(a, "delay"), "0.050");

  // `on` destroys the App that `a` refers to, so only `b` may be used from here.
  App& b = on(OutputKind::Exclusive);
  device->refuse_start = {OutputKind::Exclusive};
  b.set_delay(0.03);
  EXPECT_EQ(b.output().kind(), OutputKind::Shared);
  // The new delay is reported even though the kind changed, and the device's own refusal text ends
  // the sentence.
  EXPECT_EQ(b.status(), "Delay 30 ms. Sorvane now plays through the system's mixer: exclusive use refused.");
}

TEST_F(Restarting, TheSoundOutputChoice) {
  using enum OutputKind;
  struct Case {
    const char* what;
    OutputKind from;
    double delay;  // the App's before the choice
    OutputKind wanted;
    std::set<OutputKind> refuse_start;
    // Empty where the wanted kind is refused; the kind and the delay are then not checked in this
    // test.
    std::optional<double> handed;  // the delay asked of the new player of the kind wanted
    // Counts starts that succeeded. A refusal with a way back gives 1, the old kind started again,
    // and 0 means that nothing could be started.
    std::size_t new_players;
    std::string status;
    std::optional<std::string> kept;  // the "output" setting after
  };
  const Case cases[] = {
      {"exclusive", Shared, 0.02, Exclusive, {}, 0.02, 1,
       "Output: silent output, for Sorvane alone. No other program sounds on it meanwhile.", "exclusive"},
      {"shared", Exclusive, 0.02, Shared, {}, 0.02, 1, "Output: silent output, shared with other programs.", "shared"},
      {"a short delay, exclusive", Shared, 0.005, Exclusive, {}, 0.015, 1,
       "Output: silent output, for Sorvane alone. No other program sounds on it meanwhile.", "exclusive"},
      {"a short delay, shared", Silent, 0.005, Shared, {}, 0.02, 1, "Output: silent output, shared with other programs.",
       "shared"},
      {"a long delay stays", Silent, 0.05, Exclusive, {}, 0.05, 1,
       "Output: silent output, for Sorvane alone. No other program sounds on it meanwhile.", "exclusive"},
      {"no number is the floor", Silent, std::numeric_limits<double>::quiet_NaN(), Exclusive, {}, 0.015, 1,
       "Output: silent output, for Sorvane alone. No other program sounds on it meanwhile.", "exclusive"},
      {"exclusive refused", Shared, 0.02, Exclusive, {Exclusive}, std::nullopt, 1,
       "The output is still shared: exclusive use refused.", std::nullopt},
      {"shared refused", Exclusive, 0.02, Shared, {Shared}, std::nullopt, 1,
       "The output is still exclusive: shared use refused.", std::nullopt},
      {"nothing starts", Exclusive, 0.02, Shared, {Shared, Exclusive}, std::nullopt, 0, "shared use refused.",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removed before the App is built, so that an earlier row's choice is neither loaded nor
    // mistaken for one kept by this row.
    std::filesystem::remove(settings_path());
    App& a = on(c.from);
    // Given to the output after construction, so that a delay under the floor or a NaN is in place
    // when the choice is made. From 5 ms the new player is handed 15 ms on Exclusive and 20 ms on
    // Shared, while 50 ms passes unchanged.
    a.output().use_delay(c.delay);
    device->refuse_start = c.refuse_start;
    std::size_t started_before = 0;
    {
      std::lock_guard g(world->lock);
      // Noted after construction, so the App's first player isn't counted.
      started_before = world->started_delays.size();
    }
    a.set_output(c.wanted);
    EXPECT_EQ(a.status(), c.status);
    EXPECT_EQ(sorvane_test::kept_in_file(a, "output"), c.kept);
    {
      std::lock_guard g(world->lock);
      ASSERT_EQ(world->started_delays.size() - started_before, c.new_players);
      if (c.handed) {
        EXPECT_NEAR(world->started_delays.back(), *c.handed, 1e-12);
      }
    }
    if (c.handed) {
      EXPECT_EQ(a.output().kind(), c.wanted);
    }
    drop();
  }
}

TEST_F(Restarting, ChoosingTheOutputInUseChangesNothing) {
  for (const OutputKind kind : {OutputKind::Shared, OutputKind::Exclusive}) {
    App& a = on(kind);
    // A marker text: if the choice reported anything at all, it would be overwritten.
    a.status_line().tell("before");
    const tessaline::player::Player* old = a.player();
    a.set_output(kind);
    EXPECT_EQ(a.status(), "before");
    EXPECT_EQ(a.player(), old);
    // Not even the format was asked, so the sound isn't interrupted for a choice that changes
    // nothing.
    EXPECT_TRUE(device->asked.empty()) << word(kind);
    drop();
  }
  // The plug-in's output is the host's whatever the box says.
  AppConfig args;
  args.output = tessaline::live::OutputKind::Host;
  args.capabilities = tessaline::live::kInHost;
  args.host_rate = 48000;
  App& hosted = start(args);
  hosted.status_line().tell("before");
  hosted.set_output(OutputKind::Shared);
  EXPECT_EQ(hosted.output().kind(), OutputKind::Host);
  EXPECT_EQ(hosted.status(), "before");
}

TEST_F(AppTest, UnsavedLooksAtTheCurrentSoundAndTheOtherSlotsThatAreOn) {
  struct Case {
    const char* what;
    std::size_t current;
    bool params_changed;  // the live sound
    // This edits the slot's stored record and leaves the live sound alone, which is what separates
    // it from `params_changed`.
    std::size_t changed_slot;  // kSlotCount for none
    bool that_slot_on;
    bool unsaved;
  };
  const Case cases[] = {
      {"nothing changed", 0, false, kSlotCount, false, false},
      {"the sound edited", 0, true, kSlotCount, false, true},
      {"another slot that is on", 0, false, 1, true, true},
      {"another slot that is off", 0, false, 1, false, false},
      {"the current slot's own record is stale", 2, false, 2, true, false},
      {"the current slot edited live", 2, true, kSlotCount, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    App& a = piano();
    a.layers().choose_current(c.current);
    sorvane_test::use_slots(a.layers(), {true, false, false, false});
    a.layers().use(c.current, true);
    // The slot's sound and the one it is compared with start out equal to the live sound, so any
    // difference found later comes from the row itself.
    a.layers().fill(Slot{a.sound().params(), a.sound().params(), "same", {}});
    if (c.params_changed) {
      ASSERT_TRUE(a.sound().set_param("hardness", a.sound().preset_params().get("hardness") + 0.1));
    }
    if (c.changed_slot < kSlotCount) {
      // The current slot stays on whatever the row says, as it was switched on above.
      a.layers().use(c.changed_slot, c.that_slot_on || c.changed_slot == c.current);
      sorvane_test::change_slot(a.layers(), c.changed_slot, [](Slot& e) {
        ASSERT_TRUE(e.params.set_curve("hardness", {0, 0, 0.1, 0, 0, 0, 0, 0}));
      });
    }
    // The current slot is judged by the live sound, so a stale record in slot 2 doesn't count
    // while slot 2 is current. For another slot the record decides, and only if that slot is on.
    EXPECT_EQ(a.unsaved(), c.unsaved);
    app.reset();
  }
}

TEST_F(AppTest, AskingToQuitReplacesTheOpenBoxWithTheQuestion) {
  App& a = piano();
  // A box is already open, so the test shows that the question takes its place instead of being
  // held back by it.
  a.view().open(NoticeBox{"something"});
  a.ask_quit();
  ASSERT_TRUE(a.view().dialog());
  const auto* q = std::get_if<QuestionBox>(&*a.view().dialog());
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->title, "Discard and exit");
  EXPECT_EQ(q->question, "There are unsaved changes. Exit without saving?");
  // Quitting is stored as what follows the answer. Asking alone must leave `quit_asked` false, or
  // the program would end before the user could decline.
  EXPECT_TRUE(std::holds_alternative<ThenQuit>(q->then));
  EXPECT_FALSE(a.view().quit_asked()) << "only the question's OK quits";
}

}  // namespace
