// The application's preset operations on the fake player and build: opening (by identifier, the
// kept one at start-up, reading one without opening it), the saved file's value, deleting, the
// Preset list, previous and next, and the jump by letter.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <future>
#include <limits>
#include <nlohmann/json.hpp>
#include <thread>

#include "tessaline/live/preset_files.hpp"
#include "tessaline/live/settings.hpp"
#include "tessaline/presets/builtin.hpp"
#include "tessaline/presets/engine_presets.hpp"
#include "tessaline/presets/preset_layers.hpp"
#include "tessaline/text/json_text.hpp"
#include "tests/app/app_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tessaline::live;
using tessaline::built_ins;

// Creates the parent folders first, so a test can save into a folder that does not exist yet. An
// existing file is replaced. The stream is a temporary, closed at the end of its statement, so the
// text is in the file when this returns.
void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Reads a built-in through the same loader that the saved files go through and takes its first
// layer. A text that does not load marks the test failed and gives default Params, so the caller
// goes on without touching a missing result.
Params built_in_params(std::size_t i) {
  auto layers = tessaline::preset_layers(built_ins()[i].text, "test", "default");
  EXPECT_TRUE(layers) << layers.error();
  return layers ? layers->layers.front().params : Params{};
}

// Writes a sound in the single preset form. The values are paired with names by index, so
// Params::values must be in the catalogue's order. Each value is written out, so none is left to
// the base sound; curves are not written.
std::string sound_text(const Params& p) {
  nlohmann::json params = nlohmann::json::object();
  const auto names = tessaline_core::params::catalogue();
  for (std::size_t i = 0; i < p.values.size(); ++i) params[std::string(names[i].name)] = p.values[i];
  return nlohmann::json{{"base", "default"}, {"params", params}}.dump();
}

// Keeps the App's home below the test's own root, so presets saved by one test are not listed in
// another. To see which engines were built, the tests give a sound a telling "variation" and look
// for that number among the world's installed markers.
class PresetApp : public sorvane_test::AppTest {
 protected:
  // Port 0 keeps OSC off, so no listener and none of its messages get into the status line that
  // these tests compare.
  App& begin() {
    AppConfig args;
    args.osc_port = 0;
    args.home = home();
    return start(std::move(args));
  }
  fs::path home() const { return root() / "home"; }
  fs::path presets() const { return presets_folder(home()); }
  // Writes straight to the folder without telling the App, as another program would. The path
  // returned is what the tests put after "file:" to make an identifier.
  fs::path save(const std::string& name, const std::string& text) const {
    write_text(presets() / name, text);
    return presets() / name;
  }
  // A layer is the single form plus the slot it belongs to. Only A and C are given, with built-ins
  // 1 and 2, so a test can tell the first layer's sound from the second's and a gap is left at B.
  std::string layered_text() const {
    nlohmann::json a = nlohmann::json::parse(sound_text(built_in_params(1)));
    a["slot"] = "A";
    nlohmann::json c = nlohmann::json::parse(sound_text(built_in_params(2)));
    c["slot"] = "C";
    return nlohmann::json{{"base", "default"}, {"layers", {a, c}}, {"room", "C"}}.dump();
  }
  // Layers for A and C (the room's) whose sounds are marked by their variation.
  static std::string marked_layers(double a_variation, double c_variation) {
    // Both layers start from the same built-in and differ in "variation" alone, so a marker of 11
    // or 22 tells which layer an engine was built for.
    const auto layer = [](const char* slot, double variation) {
      Params p = built_in_params(1);
      EXPECT_TRUE(p.set("variation", variation));
      nlohmann::json l = nlohmann::json::parse(sound_text(p));
      l["slot"] = slot;
      return l;
    };
    return nlohmann::json{{"base", "default"}, {"layers", {layer("A", a_variation), layer("C", c_variation)}}, {"room", "C"}}
        .dump();
  }
  // What reached the layer mix after the first `from` changes.
  std::vector<std::string> sent_since(std::size_t from) {
    // `from` is a length of sent() noted earlier. It is clamped to the present length, so a count
    // that is too large gives an empty list, not an iterator past the end.
    const auto all = sent();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
  }
  // The markers of the engines installed after the first `from`, in ascending order. Sorting makes
  // the result independent of which build finished first, so two layers can be compared with {11,
  // 22} whatever their order.
  std::vector<double> installed_since(std::size_t from) {
    std::lock_guard g(world->lock);
    // The reference is good only while the lock is held, which is why the values are copied out
    // before returning.
    const auto& all = world->installed_markers;
    std::vector<double> out(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end());
    std::ranges::sort(out);
    return out;
  }
  std::size_t installed_count() {
    std::lock_guard g(world->lock);
    return world->installed_markers.size();
  }
};

// Covers the three results of opening: the current sound, the identifier and name on show, and the
// value kept in the settings file.
TEST_F(PresetApp, OpeningABuiltInReplacesTheSoundAndRemembersIt) {
  App& a = begin();
  // Clears any rebuild still due from the start, so that the one expected further down can only
  // come from open_preset.
  a.drop_rebuild();
  a.open_preset("set:1");
  EXPECT_EQ(a.sound().params(), built_in_params(1));
  EXPECT_EQ(a.sound().preset_params(), a.sound().params());
  EXPECT_EQ(a.sound().preset_name(), built_ins()[1].name);
  EXPECT_EQ(a.preset_shown().last(), std::make_pair(std::string("set:1"), built_ins()[1].name));
  EXPECT_TRUE(a.rebuild_due());

  // The identifier on show goes by position (set:1), but the file keeps the name, so the kept
  // value does not depend on the order of the built-ins.
  EXPECT_EQ(sorvane_test::kept_in_file(a, "preset"), "set:" + built_ins()[1].name) << "kept by name";

  // Opened while the rebuild for set:1 is still due. The wait below shows that the builds settle
  // and that the sound is still that of the preset opened last.
  a.open_preset("set:0");
  EXPECT_EQ(a.preset_shown().last(), std::make_pair(std::string("set:0"), built_ins()[0].name));
  EXPECT_EQ(sorvane_test::kept_in_file(a, "preset"), "set:" + built_ins()[0].name);
  ASSERT_TRUE(tick_until([&] { return !a.layers().building() && !a.rebuild_due(); }));
  EXPECT_EQ(a.sound().params(), built_in_params(0));
}

TEST_F(PresetApp, ConstructionOpensTheKeptPresetOnlyWhenNoSoundIsAskedFor) {
  const fs::path warm = save("Warm.json", sound_text(built_in_params(3)));
  // `kept` goes into the settings file and `preset_option` stands for a preset asked for at the
  // start. The rows are a built-in kept by name, a saved file, a file that is gone (falls back to
  // set:0 with a notice), the default engine sound (becomes set:0 without one), and an option that
  // wins over the kept preset.
  const struct {
    std::string kept;
    std::optional<std::string> preset_option;
    std::string id;
    std::string status_end;
  } cases[] = {
      {"set:" + built_ins()[1].name, std::nullopt, "set:1", ""},
      {"file:" + warm.string(), std::nullopt, "file:" + warm.string(), ""},
      {"file:" + (presets() / "Gone.json").string(), std::nullopt, "set:0",
       "The preset “Gone” isn't there any more. Sorvane starts on Horn Section."},
      {"builtin:default", std::nullopt, "set:0", ""},
      {"set:" + built_ins()[1].name, built_ins()[2].name, "set:2", ""},
  };
  for (const auto& c : cases) {
    // The App of the previous case has to go before the settings are written, so that it can't
    // write its own over them and the new App reads exactly this case's.
    app.reset();
    write_text(settings_path(), nlohmann::json{{"preset", c.kept}, {"sliders", "3"}}.dump());
    AppConfig args;
    args.osc_port = 0;
    args.home = home();
    // The option is a plain preset name, without the "set:" prefix that the kept value has.
    if (c.preset_option) args.sound.preset = *c.preset_option;
    App& a = start(std::move(args));
    ASSERT_TRUE(a.preset_shown().last()) << c.kept;
    EXPECT_EQ(a.preset_shown().last()->first, c.id) << c.kept;
    // No tick has run in this test, so a finished build here means that start() itself waited for
    // it.
    EXPECT_TRUE(!a.layers().building() && !a.rebuild_due()) << "construction waits for the kept preset's engine";
    EXPECT_TRUE(a.status().ends_with(c.status_end)) << a.status();
    if (c.status_end.empty()) {
      EXPECT_EQ(a.status().find("isn't there"), std::string::npos) << a.status();
    }
  }
}

// The name on show is the list's, not the identifier: "default" shows as Concert Grand, and a
// saved file shows its file name without the extension.
TEST_F(PresetApp, OpeningEngineSoundsAndSavedFilesNamesThemAsTheListDoes) {
  App& a = begin();
  a.open_preset("builtin:default");
  EXPECT_EQ(a.sound().preset_name(), "Concert Grand");
  EXPECT_EQ(a.sound().params(), *tessaline::player_preset("default"));

  const fs::path warm = save("Warm pad.json", sound_text(built_in_params(3)));
  a.open_preset("file:" + warm.string());
  EXPECT_EQ(a.sound().preset_name(), "Warm pad");
  EXPECT_EQ(a.sound().params(), built_in_params(3));
  EXPECT_EQ(a.preset_shown().last(), std::make_pair("file:" + warm.string(), std::string("Warm pad")));
  EXPECT_EQ(sorvane_test::kept_in_file(a, "preset"), "file:" + warm.string());
  a.open_preset(warm.string());  // a bare path is a file as well
  // The identifier is remembered as it was given, so here it has no "file:" in front.
  EXPECT_EQ(a.preset_shown().last(), std::make_pair(warm.string(), std::string("Warm pad")));
}

// A failed open must leave the sound, its name, the preset on show, the rebuild flag and the
// settings file as they were. The user gets one general sentence in the status, and the exact
// reason goes to stderr.
TEST_F(PresetApp, ADamagedPresetOnlySaysSo) {
  App& a = begin();
  const fs::path bad = save("Broken.json", "this is no JSON");
  const auto before = a.sound().params();
  const auto id_before = a.preset_shown().last();
  a.drop_rebuild();
  // `name` is what the messages call the preset: the file name without extension, or whatever
  // follows the prefix. `error_start` stops where the text of the underlying error begins. An
  // index beyond the built-ins, as in set:99999, ends up being read as a file path, hence the
  // "cannot read preset file" in its row.
  const struct {
    std::string id;
    std::string name;
    std::string error_start;
  } cases[] = {
      {"file:" + bad.string(), "Broken", "preset Broken: invalid preset file " + bad.string() + ": "},
      {"file:" + (presets() / "Missing.json").string(), "Missing", "preset Missing: cannot read preset file "},
      {"set:99999", "99999", "preset 99999: cannot read preset file set:99999: "},
      {"builtin:No such sound", "No such sound", "preset No such sound: "},
  };
  for (const auto& c : cases) {
    // The capture covers just the one call and ends before the checks, so it holds the output of
    // this case alone.
    testing::internal::CaptureStderr();
    a.open_preset(c.id);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.starts_with(c.error_start) && err.ends_with("\n")) << err;
    EXPECT_EQ(a.status(),
              "Can't open the preset “" + c.name + "”: the file is damaged or was made by another version of Sorvane.");
    EXPECT_EQ(a.sound().params(), before);
    EXPECT_EQ(a.sound().preset_name(), "Horn Section");
    EXPECT_EQ(a.preset_shown().last(), id_before);
    EXPECT_FALSE(a.rebuild_due());
  }
  // The start itself kept nothing either, so the setting must still be absent after all four
  // attempts.
  EXPECT_EQ(sorvane_test::kept_in_file(a, "preset"), std::nullopt) << "a failed open keeps nothing";
}

TEST_F(PresetApp, AFifoOrAHugeFileAmongThePresetsReadsAsDamagedAtOnce) {
  App& a = begin();
  fs::create_directories(presets());
  // Opening a FIFO for reading normally blocks until some program opens it for writing, and nobody
  // does here. The preset reader therefore has to find out what kind of file it has without
  // waiting.
  const fs::path fifo = presets() / "Pipe.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path huge = save("Huge.json", "{}");
  // Grows the file to one byte over the limit, the smallest size that must be refused.
  fs::resize_file(huge, tessaline::kPresetFileLimit + 1);
  testing::internal::CaptureStderr();
  // Runs on another thread so that an open that blocks can be noticed and ended from here. The
  // first status is copied at once because the second open replaces it.
  auto opened = std::async(std::launch::async, [&] {
    a.open_preset("file:" + fifo.string());
    const std::string fifo_status = a.status();
    a.open_preset("file:" + huge.string());
    return std::make_pair(fifo_status, a.status());
  });
  if (opened.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    // Frees a reader that is stuck. Opening the write end without blocking succeeds only when a
    // reader is there, so it is tried up to ten times, 100 ms apart. This matters because the
    // destructor of a future from std::async waits for its thread: without a writer the test would
    // hang instead of failing.
    for (int i = 0; i < 10 && opened.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready; ++i)
      if (const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); w >= 0) ::close(w);
    testing::internal::GetCapturedStderr();
    FAIL() << "opening a FIFO preset waited for a writer";
  }
  // get() also makes sure the other thread is done with the App before the test goes on.
  const auto [fifo_status, huge_status] = opened.get();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(fifo_status, "Can't open the preset “Pipe”: the file is damaged or was made by another version of Sorvane.");
  EXPECT_EQ(huge_status, "Can't open the preset “Huge”: the file is damaged or was made by another version of Sorvane.");
  EXPECT_NE(err.find("not a regular file"), std::string::npos) << err;
  EXPECT_NE(err.find("larger than 4 MiB"), std::string::npos) << err;
}

TEST_F(PresetApp, OpeningALayeredPresetBuildsAndInstallsEveryLayer) {
  App& a = begin();
  // Lets the starting sound's engine land first, so that the markers counted from here on belong
  // to the preset alone.
  ASSERT_TRUE(tick_until([&] { return !a.layers().building() && !a.rebuild_due(); }));
  const std::size_t installs_before = installed_count();
  const fs::path duo = save("Duo.json", marked_layers(11.0, 22.0));
  a.open_preset("file:" + duo.string());
  EXPECT_EQ(a.status(), "Loaded Duo: 2 layers (A, C). Undo brings back the slots as they were.");
  EXPECT_TRUE(a.layers().layered());
  // The slots are A to D in order, so layers A and C turn on 0 and 2. The room is slot 2 because
  // the file says "room": "C".
  EXPECT_EQ(a.layers().used(), (std::array<bool, 4>{true, false, true, false}));
  EXPECT_EQ(a.layers().room(), 2u);
  EXPECT_EQ(a.preset_shown().last(), std::make_pair("file:" + duo.string(), std::string("Duo")));
  EXPECT_EQ(sorvane_test::kept_in_file(a, "preset"), "file:" + duo.string());
  // Noted after the open but before the ticks that bring the engines in, so the installs are
  // looked for among what the ticks send.
  const std::size_t sent_before = sent().size();
  ASSERT_TRUE(tick_until([&] { return !a.layers().building(); }));
  // Both layers' engines reach the mix, each in its slot's layer.
  EXPECT_EQ(installed_since(installs_before), (std::vector<double>{11.0, 22.0}));
  const auto installs = sent_since(sent_before);
  // Each line is searched for on its own because the two builds may finish in either order.
  for (const char* layer : {"install 0 heard", "install 2 heard"})
    EXPECT_NE(std::ranges::find(installs, layer), installs.end()) << layer;
  // The current slot is A, so sound() has the first layer's 11, while C has its own 22.
  EXPECT_DOUBLE_EQ(a.sound().params().get("variation"), 11.0);
  EXPECT_DOUBLE_EQ(a.layers().slot(2).params.get("variation"), 22.0);
  EXPECT_EQ(a.layers().slot(2).preset_name, "Duo");
}

// After a layered preset, opening a single one has to clear what the arrangement left behind: the
// other slot, the mix settings, solo and mute.
TEST_F(PresetApp, ASinglePresetTakesALayeredArrangementDown) {
  App& a = begin();
  ASSERT_TRUE(tick_until([&] { return !a.layers().building() && !a.rebuild_due(); }));
  a.open_preset("file:" + save("Duo.json", marked_layers(11.0, 22.0)).string());
  ASSERT_TRUE(tick_until([&] { return !a.layers().building(); }));
  // Moves level, delay, channels and octave of A off their defaults, then solos C and mutes A, so
  // that each kind of reset has something to undo.
  a.layers().set_settings(0, LayerSettings{.level = 3.0f, .delay = 10.0f, .channels = 0x0001, .octave = 1});
  a.layers().solo(2, true);
  a.layers().mute(0, true);
  const std::size_t sent_before = sent().size();
  a.open_preset("set:1");
  EXPECT_FALSE(a.layers().layered());
  EXPECT_EQ(a.layers().used(), (std::array<bool, 4>{true, false, false, false}));
  EXPECT_EQ(a.layers().slot(2).preset_name, "Horn Section") << "the layered preset's other slot gets the default sound";
  EXPECT_NE(a.layers().slot(2).params.get("variation"), 22.0);
  // The defaults are 0 for level, delay and octave, and 0xFFFF for the channels, where all sixteen
  // bits are set. They are checked for each slot, not just the one changed above.
  for (const auto& s : a.layers().settings())
    EXPECT_EQ(s, (LayerSettings{.level = 0.0f, .delay = 0.0f, .channels = 0xFFFF, .octave = 0}));
  EXPECT_EQ(a.layers().soloed(), (std::array<bool, 4>{}));
  EXPECT_EQ(a.layers().muted(), (std::array<bool, 4>{}));
  // C leaves the mix at once; A plays on with its settings back to the defaults, heard again,
  // until its new engine lands.
  EXPECT_EQ(sent_since(sent_before),
            (std::vector<std::string>{"retire 1 release", "retire 2 release", "retire 3 release", "retire 4 release",
                                      "rooms 0 2", "mix 0", "silence 0 off", "silence 1 on", "silence 2 on",
                                      "silence 3 on", "silence 4 on", "rooms 0 2"}));
  EXPECT_EQ(a.sound().params(), built_in_params(1));
}

// The counterpart of the test before: here the slots were switched on one by one, not by a layered
// preset, so opening a single preset replaces the current slot's sound and leaves B, its mix, its
// solo and A's mute as they are.
TEST_F(PresetApp, ASinglePresetOverSingleSlotsLeavesTheOtherSlotsAlone) {
  App& a = begin();
  sorvane_test::use_slots(a.layers(), {true, true, false, false});
  const LayerSettings mix{.level = -3.0f, .delay = 5.0f, .channels = 0x0003, .octave = 2};
  a.layers().set_settings(1, mix);
  a.layers().solo(1, true);
  a.layers().mute(0, true);
  const std::size_t sent_before = sent().size();
  a.open_preset("set:2");
  // Nothing may reach the mix before a tick, so the old sound is still playing undisturbed when
  // open_preset returns.
  EXPECT_TRUE(sent_since(sent_before).empty()) << "only the rebuild changes the sound";
  EXPECT_EQ(a.layers().used(), (std::array<bool, 4>{true, true, false, false}));
  EXPECT_EQ(a.layers().settings(1), mix);
  EXPECT_TRUE(a.layers().soloed(1));
  EXPECT_TRUE(a.layers().muted(0));
}

TEST_F(PresetApp, AKeptPresetThatIsGoneIsReportedUnlessItIsTheDefaultSound) {
  App& a = begin();
  // The notice must be added after a message already there, not replace it, since the start may
  // have something else to say as well.
  a.status_line().tell("Earlier.");
  a.open_kept_preset("file:" + (presets() / "Gone.json").string());
  EXPECT_EQ(a.status(), "Earlier. The preset “Gone” isn't there any more. Sorvane starts on Horn Section.");
  // A kept built-in is looked up by name, so an unknown name is reported just as a missing file
  // is.
  a.open_kept_preset("set:No Such Preset");
  EXPECT_TRUE(a.status().ends_with("The preset “No Such Preset” isn't there any more. Sorvane starts on Horn Section."))
      << a.status();
  const std::string before = a.status();
  // Falling back from the default sound to the first built-in is no loss to the user, so the
  // status must not change.
  a.open_kept_preset("builtin:default");
  EXPECT_EQ(a.status(), before);
  EXPECT_EQ(a.sound().preset_name(), "Horn Section");
  EXPECT_EQ(a.preset_shown().last()->first, "set:0");
}

TEST_F(PresetApp, AKeptPresetIsOpenedAndItsEngineWaitedFor) {
  App& a = begin();
  ASSERT_TRUE(tick_until([&] { return !a.layers().building() && !a.rebuild_due(); }));
  // Counted before the call and expected to be exactly one higher after it, which shows that the
  // engine was installed, and only once.
  const auto installs_before = std::ranges::count(sent(), std::string("install 0 heard"));
  a.open_kept_preset("set:" + built_ins()[1].name);
  EXPECT_EQ(a.preset_shown().last()->first, "set:1");
  EXPECT_EQ(a.sound().preset_name(), built_ins()[1].name);
  // The test has not ticked since the call, so the waiting was done inside open_kept_preset.
  EXPECT_FALSE(a.layers().building());
  EXPECT_FALSE(a.rebuild_due());
  EXPECT_EQ(std::ranges::count(sent(), std::string("install 0 heard")), installs_before + 1);
}

// The limit is measured on the world's clock, which the test moves itself, so the thirty seconds
// do not really have to pass.
TEST_F(PresetApp, TheStartUpWaitGivesUpAfterThirtySeconds) {
  App& a = begin();
  ASSERT_TRUE(tick_until([&] { return !a.layers().building() && !a.rebuild_due(); }));
  std::size_t started_before = 0;
  {
    std::lock_guard g(world->lock);
    // With the gate closed a build can start but not finish, so the wait can only end by its
    // limit. `started` is read under the same lock, so the thread below can tell the new build
    // from earlier ones.
    world->open = false;
    started_before = world->started;
  }
  // The clock jumps past the limit once the build has started (or after 30 s, so that the wait
  // ends whatever happens).
  std::thread clock([w = world, started_before] {
    // It has to be a second thread, because this one is held inside open_kept_preset. The wait_for
    // here is in real time, and the 31 seconds are added to the world's clock, one more than the
    // limit.
    std::unique_lock g(w->lock);
    w->changed.wait_for(g, std::chrono::seconds(30), [&] { return w->started > started_before; });
    w->now += std::chrono::seconds(31);
  });
  a.open_kept_preset("set:" + built_ins()[2].name);
  clock.join();
  // Giving up ends the waiting, not the build: it stays listed, and the preset counts as opened.
  EXPECT_EQ(a.layers().builds().size(), 1u) << "the build still runs";
  EXPECT_EQ(a.preset_shown().last()->first, "set:2");
  // Lets the build finish, so that the ticks can take it in before the test ends.
  world->open_gate();
  ASSERT_TRUE(tick_until([&] { return !a.layers().building(); }));
}

TEST_F(PresetApp, ReadingAPresetByIdChangesNothing) {
  App& a = begin();
  const fs::path stack = save("Stack.json", layered_text());
  const auto before = a.sound().params();
  const std::string status = a.status();
  const auto read = a.preset_by_id("file:" + stack.string());
  ASSERT_TRUE(read) << read.error();
  // Of a layered preset, params holds the first layer's sound, built-in 1 from slot A. That there
  // is more in the file is told by `layered` alone.
  EXPECT_EQ(read->params, built_in_params(1));
  EXPECT_EQ(read->name, "Stack");
  EXPECT_TRUE(read->layered);
  EXPECT_EQ(a.sound().params(), before);
  EXPECT_EQ(a.sound().preset_name(), "Horn Section");
  EXPECT_EQ(a.status(), status);

  const auto trumpet = a.preset_by_id("set:1");
  ASSERT_TRUE(trumpet);
  EXPECT_EQ(trumpet->name, built_ins()[1].name);
  EXPECT_FALSE(trumpet->layered);
  const auto grand = a.preset_by_id("builtin:default");
  ASSERT_TRUE(grand);
  EXPECT_EQ(grand->name, "Concert Grand");
  const auto bad = a.preset_by_id("file:" + save("Bad.json", "[").string());
  ASSERT_FALSE(bad);
  // The reader's error comes back as it is, without the "preset Bad: " that open_preset puts in
  // front when it writes to stderr.
  EXPECT_TRUE(bad.error().starts_with("invalid preset file ")) << bad.error();
}

TEST_F(PresetApp, OneSoundingSlotSavesTheSingleFormFromTheCurrentSound) {
  App& a = begin();
  // Slot A alone, slot C alone, and no slot at all. In each case the single form is written from
  // the current sound, even when that sound's slot is off, and `slots` names the slots that are
  // on: one, one and none.
  for (const auto used : {std::array<bool, 4>{true, false, false, false}, std::array<bool, 4>{false, false, true, false},
                          std::array<bool, 4>{}}) {
    sorvane_test::use_slots(a.layers(), used);
    const auto [value, slots] = a.preset_json();
    EXPECT_EQ(slots.size(), static_cast<std::size_t>(std::ranges::count(used, true)));
    EXPECT_FALSE(value.contains("layers"));
    EXPECT_EQ(value["base"], "default");
    // Reads the value back with the loader, so the check is that the sound survives saving, not
    // just that the members look right.
    const auto back = tessaline::preset_layers(value.dump(), "saved", "default");
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->layers.front().params, a.sound().params());
  }
}

TEST_F(PresetApp, LayeredFormHoldsEverySoundingSlotWithItsMixAndTheRoom) {
  App& a = begin();
  sorvane_test::use_slots(a.layers(), {true, false, true, false});
  // Has to come before set_params and set_curve, since sound() works on the current slot: from
  // here that is C. Slot A is changed through change_slot instead.
  a.layers().choose_current(2);
  a.layers().choose_room(2);
  a.sound().set_params(built_in_params(2));
  sorvane_test::change_slot(a.layers(), 0, [&](Slot& e) { e.params = built_in_params(1); });
  // Drawn on C alone, so that "curves" is expected in C's layer and must be missing from A's.
  ASSERT_TRUE(a.sound().set_curve("hardness", {0.1, 0, 0, 0, 0, 0, 0, -0.2}));
  a.layers().set_settings(0, LayerSettings{.level = 0.8f, .delay = 12.5f, .channels = 0xFFFF, .octave = -1});
  // 0x0201 has bits 0 and 9 set. Channels are counted from 1 in the file, so this is saved as [1,
  // 10]; A's full mask 0xFFFF is saved as the word "all".
  a.layers().set_settings(2, LayerSettings{.level = 0.0f, .delay = 0.0f, .channels = 0x0201, .octave = 0});
  const auto [value, slots] = a.preset_json();
  EXPECT_EQ(slots, (std::vector<std::size_t>{0, 2}));
  const std::string text = tessaline::text::json_text(value);
  // The level is a float, and 0.8f widened to double is 0.800000011920929. With those digits in
  // the file, the value read back below equals 0.8f exactly.
  EXPECT_NE(text.find("\"level\": 0.800000011920929"), std::string::npos) << text;
  EXPECT_NE(text.find("\"octave\": -1"), std::string::npos);
  EXPECT_NE(text.find("\"channels\": \"all\""), std::string::npos);
  // Layers are numbered by their place among the sounding slots, so layers[1] is slot C, not B.
  EXPECT_EQ(value["layers"][1]["channels"], nlohmann::json::array({1, 10}));
  EXPECT_EQ(value["room"], "C");
  EXPECT_EQ(value["layers"][0]["slot"], "A");
  EXPECT_EQ(value["layers"][1]["slot"], "C");
  EXPECT_TRUE(value["layers"][1].contains("curves"));
  EXPECT_FALSE(value["layers"][0].contains("curves"));
  // Members in byte order of their names: "base" first, "slot" last.
  EXPECT_EQ(value["layers"][0].begin().key(), "base");
  EXPECT_EQ((--value["layers"][0].end()).key(), "slot");

  // What the file says is what the loader reads back.
  const auto back = tessaline::preset_layers(text, "saved", "default");
  ASSERT_TRUE(back) << back.error();
  ASSERT_TRUE(back->layered);
  ASSERT_EQ(back->layers.size(), 2u);
  EXPECT_EQ(back->layers[0].params, a.layers().slot(0).params);
  EXPECT_EQ(back->layers[1].params, a.sound().params());
  // Compared exactly, not within a tolerance: a saved preset must give back the very same mix.
  EXPECT_EQ(back->layers[0].level, 0.8f);
  EXPECT_EQ(back->layers[0].delay, 12.5f);
  EXPECT_EQ(back->layers[0].octave, -1);
  EXPECT_EQ(back->layers[1].channels, 0x0201);
  EXPECT_TRUE(back->layers[1].room_layer);

  // An empty mask is written as an empty list, which keeps "no channel" apart from "all".
  a.layers().set_channels(0, 0);
  EXPECT_EQ(a.preset_json().first["layers"][0]["channels"], nlohmann::json::array());
}

// JSON has no way to write NaN or infinity. One bad parameter or level must therefore become null
// in its own place and leave the rest of the file readable.
TEST_F(PresetApp, NonFiniteNumbersAreSavedAsNull) {
  App& a = begin();
  sorvane_test::use_slots(a.layers(), {true, true, false, false});
  Params edited = a.sound().params();
  edited.values[0] = std::numeric_limits<double>::quiet_NaN();
  a.sound().set_params(edited);
  sorvane_test::change_settings(a.layers(), 1,
                                [&](LayerSettings& l) { l.level = std::numeric_limits<float>::infinity(); });
  const auto [value, slots] = a.preset_json();
  const std::string first(tessaline_core::params::catalogue()[0].name);
  EXPECT_TRUE(value["layers"][0]["params"][first].is_null());
  EXPECT_TRUE(value["layers"][1]["level"].is_null());
  // With exceptions off, parse returns a discarded value for text that is not JSON, so this checks
  // that the whole text can be parsed.
  EXPECT_FALSE(nlohmann::json::parse(tessaline::text::json_text(value), nullptr, false).is_discarded());
}

TEST_F(PresetApp, DeletingASavedPresetAsksThenMovesItUnderItsName) {
  App& a = begin();
  // Three rounds with the same name show how a taken name is avoided: the first file is moved to
  // Warm.json, the second to Warm_2.json and the third to Warm_3.json.
  for (int round = 1; round <= 3; ++round) {
    // The file is warm.json while the sound is called Warm, so it has to be found without regard
    // to case. In the deleted folder it takes the name shown, not the old file name.
    const fs::path warm = save("warm.json", "{}");
    a.sound().set_preset_name("Warm");
    // Without an identifier on show, the file to delete is found by the sound's name.
    a.preset_shown().forget();
    a.view().close();
    // This only asks. The path and name travel in the question's `then`, and the file is moved by
    // delete_preset_file below, called here in place of the user's yes.
    a.delete_preset();
    ASSERT_TRUE(a.view().dialog());
    const auto* q = std::get_if<QuestionBox>(&*a.view().dialog());
    ASSERT_TRUE(q);
    EXPECT_EQ(q->title, "Delete");
    EXPECT_EQ(q->question, "Delete the preset “Warm”?");
    const auto* then = std::get_if<ThenDeletePreset>(&q->then);
    ASSERT_TRUE(then);
    EXPECT_EQ(then->path, warm);
    EXPECT_EQ(then->name, "Warm");

    a.delete_preset_file(then->path, then->name);
    EXPECT_EQ(a.status(), "Preset deleted: Warm.");
    EXPECT_FALSE(fs::exists(warm));
    const std::string kept = round == 1 ? "Warm.json" : "Warm_" + std::to_string(round) + ".json";
    EXPECT_TRUE(fs::is_regular_file(deleted_presets_folder(home()) / kept)) << kept;
  }
  // Deleting the file does not touch the sound being played, which keeps its name, but the preset
  // is gone from the list.
  EXPECT_EQ(a.sound().preset_name(), "Warm");
  for (const auto& item : a.preset_items()) EXPECT_EQ(item.value.find("warm.json"), std::string::npos);
}

TEST_F(PresetApp, TheBuiltInOnShowIsNotDeletedThroughASavedFileOfItsName) {
  App& a = begin();
  // Has the same name as the built-in on show apart from case, so a search by name alone would
  // find it. The identifier set:0 has to count first.
  const fs::path same = save("horn section.json", "{}");
  ASSERT_EQ(a.preset_shown().last()->first, "set:0");
  a.delete_preset();
  EXPECT_FALSE(a.view().dialog());
  EXPECT_EQ(a.status(), "A built-in preset can't be deleted. Only your own presets can.");

  a.preset_shown().forget();  // known by name alone, the saved file of that name is the one
  a.delete_preset();
  ASSERT_TRUE(a.view().dialog());
  EXPECT_EQ(std::get<ThenDeletePreset>(std::get<QuestionBox>(*a.view().dialog()).then).path, same);

  a.view().close();
  a.status_line().clear();
  // Neither an identifier nor a saved file fits this name, so the answer is the same as for a
  // built-in.
  a.sound().set_preset_name("Nothing saved");
  a.delete_preset();
  EXPECT_FALSE(a.view().dialog());
  EXPECT_EQ(a.status(), "A built-in preset can't be deleted. Only your own presets can.");
}

TEST_F(PresetApp, TheOpenedFileIsTheOneDeletedAmongNamesThatDifferInCase) {
  App& a = begin();
  // Both names fit Warm when case is ignored. The identifier of the opened file must decide, or
  // the wrong preset would be moved. The file system has to tell the two names apart.
  save("WARM.json", "{}");
  const fs::path mine = save("Warm.json", sound_text(built_in_params(1)));
  a.open_preset("file:" + mine.string());
  a.delete_preset();
  ASSERT_TRUE(a.view().dialog());
  EXPECT_EQ(std::get<ThenDeletePreset>(std::get<QuestionBox>(*a.view().dialog()).then).path, mine);
}

TEST_F(PresetApp, ADeletedPresetNeverLeavesTheDeletedFolderNorReplacesAFile) {
  App& a = begin();
  const fs::path odd = save("odd.json", "odd");
  // The name becomes part of a path, so its slashes are dropped: "../../Escape" is stored as
  // "....Escape.json" inside the deleted folder. The status still shows the name as given.
  a.delete_preset_file(odd, "../../Escape");
  EXPECT_EQ(a.status(), "Preset deleted: ../../Escape.");
  EXPECT_FALSE(fs::exists(home() / "Escape.json"));
  EXPECT_TRUE(fs::exists(deleted_presets_folder(home()) / "....Escape.json"));

  // A folder of the name counts as taken too.
  fs::create_directories(deleted_presets_folder(home()) / "Pad.json");
  // Pad.json is taken by a folder in the deleted folder, so the file goes to Pad_2.json.
  const fs::path pad = save("Pad.json", "pad");
  a.delete_preset_file(pad, "Pad");
  EXPECT_TRUE(fs::is_regular_file(deleted_presets_folder(home()) / "Pad_2.json"));
}

TEST_F(PresetApp, APresetThatCannotBeMovedStaysAndTheReasonIsGiven) {
  App& a = begin();
  const fs::path warm = save("Warm.json", "{}");
  // A plain file at the folder's path makes it impossible to create the folder there, so the move
  // fails before the preset is touched.
  write_text(deleted_presets_folder(home()), "a file where the folder goes");
  a.delete_preset_file(warm, "Warm");
  EXPECT_TRUE(a.status().starts_with("The preset Warm could not be deleted: ")) << a.status();
  EXPECT_TRUE(a.status().ends_with(".")) << a.status();
  EXPECT_TRUE(fs::exists(warm));

  // Takes the obstacle away, so that the second failure comes from the missing preset alone and
  // the status ends in the system's own text for it.
  fs::remove(deleted_presets_folder(home()));
  a.delete_preset_file(presets() / "Gone.json", "Gone");
  EXPECT_EQ(a.status(), "The preset Gone could not be deleted: No such file or directory.");
}

// The list has the built-ins first and the saved presets after them. A step beyond either end
// leaves the preset on show where it is.
TEST_F(PresetApp, StepsWalkTheListAndStopAtItsEnds) {
  App& a = begin();
  // The only saved preset, so it is the last entry and the one before it is the last built-in.
  const fs::path last = save("zz last.json", sound_text(built_in_params(4)));
  a.step_preset(false);  // previous on the first built-in
  EXPECT_EQ(a.preset_shown().last()->first, "set:0");
  a.step_preset(true);
  EXPECT_EQ(a.preset_shown().last()->first, "set:1");
  // Opening a preset forgets when the arrows were last checked, so the next tick works them out
  // again for the new place.
  EXPECT_FALSE(a.preset_shown().steps_checked_at());

  a.open_preset("file:" + last.string());
  a.step_preset(true);  // next on the last saved preset
  EXPECT_EQ(a.preset_shown().last()->first, "file:" + last.string());
  a.step_preset(false);
  EXPECT_EQ(a.preset_shown().last()->first, "set:" + std::to_string(built_ins().size() - 1));
}

// With changes not saved, a step must leave the sound and the preset on show alone until the
// question is answered. The target, set:1, waits in the question's `then`.
TEST_F(PresetApp, StepOverUnsavedChangesAsksFirstAndChangesNothingElse) {
  App& a = begin();
  Params moved = a.sound().params();
  moved.values[0] += 0.5;
  a.sound().set_params(moved);
  const auto edited = a.sound().params();
  // Sets the time of the last check, so that finding it empty at the end shows that step_preset
  // cleared it, even though it only asked.
  a.preset_shown().check_steps(world->now, a.session().home(), a.sound().preset_name());
  ASSERT_TRUE(a.preset_shown().steps_checked_at());
  a.step_preset(true);
  ASSERT_TRUE(a.view().dialog());
  const auto& q = std::get<QuestionBox>(*a.view().dialog());
  EXPECT_EQ(q.title, "Open preset");
  EXPECT_EQ(q.question, "Open this preset? The changes you have made are not saved.");
  EXPECT_EQ(std::get<ThenOpenPreset>(q.then).value, "set:1");
  EXPECT_EQ(a.sound().params(), edited);
  EXPECT_EQ(a.preset_shown().last()->first, "set:0");
  EXPECT_FALSE(a.preset_shown().steps_checked_at());
}

TEST_F(PresetApp, StepAsksOverChangesOnAnySlotThatIsOn) {
  // `edit` changes the App just before the step, and `asks` tells whether that must bring up the
  // question. Without a question the step goes straight on to set:1.
  struct Case {
    const char* what;
    std::function<void(App&)> edit;
    bool asks;
  };
  const Case cases[] = {
      {"a change below 1e-9", [](App& a) {
         // Differences this small are treated as rounding: 1e-10 is under the 1e-9 that counts as
         // a change, so the step goes ahead.
         Params p = a.sound().params();
         p.values[0] += 1e-10;
         a.sound().set_params(p);
       }, false},
      {"a curve drawn",
       [](App& a) {
         ASSERT_TRUE(a.sound().set_curve("hardness", {0, 0.1, 0, 0, 0, 0, 0, 0}));
       },
       true},
      {"another slot that is on",
       [](App& a) {
         // Slot C is not the current one, but it is on, so its unsaved change would count as lost.
         // In the last case the same change is made with C off, and no question comes.
         a.layers().use(2, true);
         sorvane_test::change_slot(a.layers(), 2, [&](Slot& e) { e.params.values[0] += 0.5; });
       },
       true},
      {"another slot that is off",
       [](App& a) { sorvane_test::change_slot(a.layers(), 2, [&](Slot& e) { e.params.values[0] += 0.5; }); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    app.reset();
    // A case that does not ask ends on set:1 and keeps it in the settings, which would be the
    // starting point of the next one.
    fs::remove(settings_path());  // each case starts on the first built-in
    App& a = begin();
    c.edit(a);
    a.step_preset(true);
    EXPECT_EQ(a.view().dialog().has_value(), c.asks);
    EXPECT_EQ(a.preset_shown().last()->first, c.asks ? "set:0" : "set:1");
  }
}

TEST_F(PresetApp, TheTickKeepsTheArrowsAndSeesFilesChangedBehindItsBack) {
  App& a = begin();
  // The arrows are worked out by the tick. On the first built-in there is nothing before and
  // something after.
  a.tick();
  EXPECT_FALSE(a.preset_shown().has_previous());
  EXPECT_TRUE(a.preset_shown().has_next());

  const fs::path only = save("Only.json", sound_text(built_in_params(1)));
  a.open_preset("file:" + only.string());
  // The check is due at once because the name has changed, without waiting for the second that
  // applies otherwise.
  a.tick();  // a new name: checked at once
  EXPECT_TRUE(a.preset_shown().has_previous());
  EXPECT_FALSE(a.preset_shown().has_next());

  save("Other.json", "{}");  // sorts after Only
  // Other.json is already there, but neither the name nor the clock has changed, so the arrows
  // still show the earlier result.
  a.tick();
  EXPECT_FALSE(a.preset_shown().has_next()) << "checked again only after a second";
  world->advance(std::chrono::seconds(1));
  a.tick();
  EXPECT_TRUE(a.preset_shown().has_next());
}

// The order is read again whenever the folder may have changed since it was last read: after a
// change to a folder left alone for long, and after any change to one changed just before the
// reading (within the file system's timestamp step its change time may not move).
TEST_F(PresetApp, TheOrderSeesEveryFileAddedOrRemovedEvenWithinOneTimestampStep) {
  App& a = begin();
  // Keeps just the saved presets of the order, by name, so the built-ins need not be listed in
  // what is expected.
  const auto names = [&] {
    std::vector<std::string> shown;
    for (const auto& e : a.preset_shown().order(a.session().home()))
      if (e.first.starts_with("file:")) shown.push_back(e.second);
    return shown;
  };
  save("Alpha.json", "{}");
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  // Dates the folder an hour back, so that it counts as left alone for long and the second reading
  // may use what the first one kept.
  fs::last_write_time(presets(), old);
  EXPECT_EQ(names(), std::vector<std::string>{"Alpha"});
  EXPECT_EQ(names(), std::vector<std::string>{"Alpha"}) << "read from what was kept";
  save("Beta.json", "{}");
  EXPECT_EQ(names(), (std::vector<std::string>{"Alpha", "Beta"})) << "the folder changed";
  // Changed just now: each reading lists the folder again, so two changes in one step both show.
  save("Gamma.json", "{}");
  EXPECT_EQ(names(), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
  // The folder's time is put back after the removal, so it gives no sign of the change. Alpha can
  // only disappear from the names if the folder is listed again.
  const auto stamp = fs::last_write_time(presets());
  fs::remove(presets() / "Alpha.json");
  fs::last_write_time(presets(), stamp);  // as if within the same timestamp step
  EXPECT_EQ(names(), (std::vector<std::string>{"Beta", "Gamma"}));
}

TEST_F(PresetApp, TheListIsThePresetRowsAndALetterMovesItsSelection) {
  App& a = begin();
  save("Quill.json", "{}");  // the one preset that begins with Q
  const auto items = a.preset_items();
  const auto rows = preset_rows(home());
  // Equal lengths must be certain before the loop, which reads both lists by the same index.
  ASSERT_EQ(items.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(items[i].value, rows[i].first);
    EXPECT_EQ(items[i].label, rows[i].second);
  }
  EXPECT_EQ(a.preset_shown().order(a.session().home()), preset_entries(home()));

  // A letter may move the selection of a list only. With a question open it must be ignored, and
  // the question must stay.
  a.view().open(QuestionBox{.title = "Delete", .question = "?", .then = ThenQuit{}});
  a.preset_by_letter(U'q');  // not a list: nothing
  EXPECT_TRUE(std::holds_alternative<QuestionBox>(*a.view().dialog()));

  // Starts on row 1, so the selection has to move to reach Quill, the only row a Q can lead to.
  a.view().open(ListBox{.title = "Preset", .items = items, .selected = 1});
  const auto selected = [&] {
    const auto& list = std::get<ListBox>(*a.view().dialog());
    return list.items[list.selected].label;
  };
  a.preset_by_letter(U'Q');
  // A label is the name, a tab and a description; the letter is matched against its beginning.
  EXPECT_EQ(selected(), "Quill\tYour saved preset.");
  a.preset_by_letter(U'z');  // no row: the selection stays
  EXPECT_EQ(selected(), "Quill\tYour saved preset.");
}

}  // namespace
