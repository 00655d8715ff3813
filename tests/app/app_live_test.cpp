// The application state on the player's silent output with real engines: the start preset is
// built and heard, a slider change is rebuilt in the background and installed by the tick, and
// the sound thread allocates and frees nothing meanwhile.
#include <gtest/gtest.h>

#include <atomic>

#include "tessaline-core/midi/event.hpp"
#include "tessaline-core/stream/engine.hpp"
#include "tessaline/live/app.hpp"
#include "tests/support/alloc_counter.hpp"
#include "tests/support/temp_home.hpp"

namespace {

using namespace tessaline::live;
namespace midi = tessaline_core::midi;

// Every sound thread of this program counts its allocations (the hook is taken before any
// player starts).
const bool marked = (tessaline_core::stream::on_sound_thread_start(&sorvane_test::mark_realtime_thread), true);

class AppLive : public sorvane_test::TempHome {};

// Plays a chord now and lets it go a quarter of a second later.
void play_chord(App& a) {
  auto& p = *a.player();
  const std::uint64_t t = p.clock()->position() + p.lead();
  for (std::uint8_t k : {60, 64, 67}) {
    p.events()->send({t, 0, midi::NoteOn{k, 100}});
    p.events()->send({t + 12000, 0, midi::NoteOff{k}});
  }
}

struct Seen {
  std::size_t allocations = 0;
  std::size_t frees = 0;
};

// Starts on Horn Section, plays it, changes a slider, waits for the rebuilt engine and plays it.
// What the sound thread allocated and freed from the change on.
Seen change_a_slider_and_play() {
  auto installs = std::make_shared<std::atomic<int>>(0);
  Services services = live_services();
  auto send = services.send_layers;
  services.send_layers = [installs, send](tessaline::player::Player& p, LayerCmd cmd) {
    if (std::holds_alternative<Install>(cmd)) installs->fetch_add(1);
    send(p, std::move(cmd));
  };
  AppConfig args;
  args.output = tessaline::live::OutputKind::Silent;
  args.osc_port = 0;
  auto made = App::create(args, std::move(services));
  EXPECT_TRUE(made) << made.error();
  if (!made) return {};
  App& a = **made;
  EXPECT_EQ(a.sound().preset_name(), "Horn Section");

  const auto tick_until = [&](auto pred, const char* what) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
      a.tick();
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "no " << what << " within 120 s; status: " << a.status();
    return false;
  };
  // Warm up: the first notes build what engines make on first use.
  play_chord(a);
  if (!tick_until([&] { return a.meters().levels()[0] > 0.0f; }, "sound of the start preset")) return {};

  sorvane_test::RealtimeWatch watch;
  const auto name = std::string("variation");
  a.set_knob_to(name, a.sound().params().get(name) > 50.0 ? 10.0 : 90.0, false);
  if (!tick_until([&] { return installs->load() == 1 && !a.layers().building(); }, "rebuilt engine")) return {};
  EXPECT_EQ(a.status(), "");
  // The new engine sounds: the meters, fallen meanwhile, rise again.
  if (!tick_until([&] { return a.meters().levels()[0] < 1e-4f; }, "silence after the chord")) return {};
  play_chord(a);
  if (!tick_until([&] { return a.meters().levels()[0] > 1e-3f; }, "sound of the rebuilt engine")) return {};
  EXPECT_GT(a.meters().peaks()[0], 0.0f);
  EXPECT_EQ(a.player()->stats()->dropped.load(), 0u);
  return {watch.allocations(), watch.frees()};
}

TEST_F(AppLive, HornSectionIsHeardAndASliderChangeIsRebuiltAndInstalled) {
  ASSERT_TRUE(marked);
  change_a_slider_and_play();
}

TEST_F(AppLive, TheSoundThreadAllocatesNothingForTheChange) {
  ASSERT_TRUE(marked);
  const Seen seen = change_a_slider_and_play();
  EXPECT_EQ(seen.allocations, 0u);
  EXPECT_EQ(seen.frees, 0u);
}

}  // namespace
