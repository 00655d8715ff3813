// Constructing the application state: defaults on a first run, what a settings file changes, the
// fall back from exclusive use to the shared output, and the titles of the start preset.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/app/app_fixture.hpp"

namespace {

using namespace tessaline::live;
using sorvane_test::AppTest;

// A file that is missing or cannot be opened reads as an empty string, so callers that depend on
// the content check for that themselves.
std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_text(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  // Replaces what the file held. The stream is a temporary, so it is flushed and closed at the end
  // of the statement and a start right after this sees the whole text.
  std::ofstream(p, std::ios::binary) << text;
}

TEST_F(AppTest, AFirstRunStartsOnHornSectionSharedWithTheSlidersOfMixAndTouchKept) {
  App& a = start();
  EXPECT_EQ(a.sound().preset_name(), "Horn Section");
  ASSERT_TRUE(a.preset_shown().last());
  // The pair is the preset's id and its title.
  EXPECT_TRUE(a.preset_shown().last()->first.starts_with("set:")) << a.preset_shown().last()->first;
  EXPECT_EQ(a.preset_shown().last()->second, "Horn Section");
  EXPECT_EQ(a.output().kind(), OutputKind::Shared);
  EXPECT_DOUBLE_EQ(a.output().delay(), 0.02);
  EXPECT_EQ(a.view().slider_set(), 2);
  EXPECT_DOUBLE_EQ(a.sound().dynamics(), 18.0);
  EXPECT_DOUBLE_EQ(a.sound().engine_options().dynamics, 18.0);
  EXPECT_EQ(a.osc_listener().port(), 9327);
  EXPECT_EQ(a.session().settings_file(), settings_path());
  ASSERT_TRUE(sorvane_test::settings_written(a));
  const std::string kept = read_text(settings_path());
  // Numbers are kept as quoted text. Set 2 is the choice of a first run; a settings file that
  // exists but names no set gives 3 instead.
  EXPECT_NE(kept.find("\"sliders\": \"2\""), std::string::npos) << kept;
  // The record as construction leaves it.
  EXPECT_EQ(a.layers().used(), (std::array<bool, 4>{true, false, false, false}));
  // All four slots start as copies of the same sound, although A alone is on.
  for (const Slot& s : a.layers().slots()) {
    EXPECT_EQ(s.params, a.sound().params());
    EXPECT_EQ(s.preset_name, "Horn Section");
  }
  EXPECT_EQ(a.sound().preset_params(), a.sound().params());
  EXPECT_EQ(a.layers().settings(2).channels, 0xFFFF);
  EXPECT_EQ(a.session().recordings_folder(), std::filesystem::path("recordings"));
  EXPECT_TRUE(a.preset_shown().has_next());
  EXPECT_FALSE(a.preset_shown().has_previous());
  EXPECT_TRUE(a.takes().loops());
  EXPECT_DOUBLE_EQ(a.sound().touch().points[7], 1.0);
  EXPECT_DOUBLE_EQ(a.sound().touch().amount, 0.5);
  EXPECT_EQ(a.output().file_level(), tessaline_core::loudness::FileLevel::lufs(-14.0));
  EXPECT_FLOAT_EQ(a.player()->stats()->gain_db.load(), 0.0f);
}

TEST_F(AppTest, KeptSettingsChooseTheSlidersTheDelayAndTheDynamicRange) {
  struct Case {
    std::string file;
    double delay_arg;
    std::uint8_t sliders;
    double delay;
    double dynamics;
    bool sliders_written;
  };
  // A delay argument of 0.02 counts as not given, so the file's 0.03 applies, while 0.05 overrides
  // it. The dynamic range is held between 0 and 60 and a small positive value is raised, 3 to 6;
  // text that is no finite number leaves the default 18. With "+1" the set is understood as 1, but
  // the file keeps its own spelling, so the search for "1" fails.
  const Case cases[] = {
      {"{}", 0.02, 3, 0.02, 18.0, true},                                     // no "sliders": 3, then kept
      {R"({"sliders": "+1"})", 0.02, 1, 0.02, 18.0, false},
      {R"({"sliders": 2})", 0.02, 3, 0.02, 18.0, true},                       // a number is no setting
      {R"({"delay": "0.03"})", 0.05, 3, 0.05, 18.0, true},                    // --delay given wins
      {R"({"delay": "0.03"})", 0.02, 3, 0.03, 18.0, true},
      {R"({"delay": "0.010"})", 0.02, 3, 0.02, 18.0, true},                   // raised to 20 ms
      {R"({"delay": "2.5"})", 0.02, 3, 0.02, 18.0, true},                     // out of range
      {R"({"dynamics": "3"})", 0.02, 3, 0.02, 6.0, true},
      {R"({"dynamics": "-1"})", 0.02, 3, 0.02, 0.0, true},
      {R"({"dynamics": "61"})", 0.02, 3, 0.02, 60.0, true},
      {R"({"dynamics": "nan"})", 0.02, 3, 0.02, 18.0, true},
      {R"({"dynamics": "inf"})", 0.02, 3, 0.02, 18.0, true},
      {R"({"dynamics": "loud"})", 0.02, 3, 0.02, 18.0, true},
      {"not json", 0.02, 3, 0.02, 18.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Written anew for every case, since the state started before has added settings of its own to
    // the file.
    write_text(settings_path(), c.file);
    AppConfig args;
    args.delay = c.delay_arg;
    App& a = start(args);
    EXPECT_EQ(a.view().slider_set(), c.sliders);
    EXPECT_DOUBLE_EQ(a.output().delay(), c.delay);
    EXPECT_DOUBLE_EQ(a.sound().dynamics(), c.dynamics);
    ASSERT_TRUE(sorvane_test::settings_written(a));
    const std::string kept = read_text(settings_path());
    EXPECT_EQ(kept.find("\"sliders\": \"" + std::to_string(c.sliders) + "\"") != std::string::npos, c.sliders_written)
        << kept;
    // The old state has to be gone before the next round puts another file at the same path.
    app.reset();
  }
}

TEST_F(AppTest, TheOutputKindComesFromTheOptionsThenTheSettingsFile) {
  struct Case {
    std::optional<OutputKind> asked;
    const char* kept;
    OutputKind kind;
  };
  // An output given in the options wins over the file in either direction; the file decides when
  // the option is empty.
  const Case cases[] = {
      {std::nullopt, "shared", OutputKind::Shared},
      {std::nullopt, "exclusive", OutputKind::Exclusive},
      {OutputKind::Exclusive, "shared", OutputKind::Exclusive},
      {OutputKind::Silent, "exclusive", OutputKind::Silent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kept);
    write_text(settings_path(), std::string(R"({"output": ")") + c.kept + "\"}");
    AppConfig args;
    args.output = c.asked;
    App& a = start(args);
    EXPECT_EQ(a.output().kind(), c.kind);
    // The player gets at least 15 ms for exclusive use, 20 ms otherwise.
    EXPECT_DOUBLE_EQ(a.output().delay(), c.kind == OutputKind::Exclusive ? 0.02 : 0.02);
    if (c.kind == OutputKind::Exclusive) {
      EXPECT_EQ(a.status(), "Output: silent output, for Sorvane alone. No other program sounds on it meanwhile.");
    }
    app.reset();
  }
}

TEST_F(AppTest, ADeviceThatRefusesExclusiveUseFallsBackToSharedAndSaysOnlyThat) {
  for (bool at_start : {false, true}) {
    SCOPED_TRACE(at_start ? "refused when started" : "refused when asked its rate");
    // Exactly one of the two refusals is active in a round. They reach the state at different
    // points, when the rate is asked and when the output is started, and must end the same way.
    world->refuse_exclusive_rate = !at_start;
    world->refuse_exclusive_start = at_start;
    world->midi_out = {"Other"};
    write_text(settings_path(), R"({"midi_out": "Piano Out"})");
    AppConfig args;
    args.output = OutputKind::Exclusive;
    // 15 ms is enough for exclusive use but not for the shared output, so the fall back also has
    // to raise the delay to 20 ms.
    args.delay = 0.015;
    App& a = start(args);
    EXPECT_EQ(a.output().kind(), OutputKind::Shared);
    const std::string why = at_start ? "exclusive use refused" : "the device is busy";
    // The port message said before is replaced.
    EXPECT_EQ(a.status(), "Exclusive mode isn't available (" + why + "). Sorvane plays through the system's mixer.");
    EXPECT_DOUBLE_EQ(a.output().delay(), 0.02);
    ASSERT_FALSE(world->started_kinds.empty());
    // The last kind started is what counts, as an attempt at exclusive use may have been recorded
    // before it.
    EXPECT_EQ(world->started_kinds.back(), OutputKind::Shared);
    app.reset();
    // The world outlives the App, so an entry from the first round could otherwise satisfy the
    // check in the second.
    world->started_kinds.clear();
  }
}

TEST_F(AppTest, AKeptMidiOutPortIsMatchedWithoutRegardToCase) {
  write_text(settings_path(), R"({"midi_out": "Piano Out"})");
  world->midi_out = {"PIANO OUT", "Other"};
  App& a = start();
  // The port matches "PIANO OUT", but the name stays as the file spells it.
  EXPECT_EQ(a.midi_ports().out_port(), "Piano Out");
  EXPECT_EQ(a.status().find("isn't connected"), std::string::npos) << a.status();
  app.reset();
  world->midi_out = {"Other"};
  AppConfig args;
  // The file still names Piano Out; the argument goes before it. A port that is not there keeps
  // its name as the choice, and the status line reports it.
  args.midi_out = "Synth";
  App& b = start(args);
  EXPECT_EQ(b.midi_ports().out_port(), "Synth");
  EXPECT_EQ(b.status(), "The MIDI port “Synth” isn't connected. Choose another.");
}

TEST_F(AppTest, ThePresetTitleComesFromTheFileNameOrTheBuiltInName) {
  const auto presets = root() / "home";
  // A real preset is copied under the names below, so that loading succeeds and the title is all
  // that differs.
  const std::string horn = read_text(std::filesystem::path(SORVANE_SOURCE_DIR) / "data" / "presets" / "01-horn-section.json");
  struct Case {
    const char* option;
    const char* file;
    const char* title;
    bool has_id;
  };
  // Only the last extension is cut off, so My.Sound.json becomes My.Sound, and a name that merely
  // begins with a dot stays whole. A sound from a file has no id, even when its content is that of
  // a built-in preset.
  const Case cases[] = {
      {"default", "My.Sound.json", "My.Sound", false},
      {"default", ".hidden", ".hidden", false},
      {"default", nullptr, "Horn Section", true},
      {"Horn Section", nullptr, "Horn Section", true},
      {"default", "x", "x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    AppConfig args;
    args.sound.preset = c.option;
    if (c.file) {
      ASSERT_FALSE(horn.empty());
      write_text(presets / c.file, horn);
      // The file goes before the preset option, which still says "default" in these cases.
      args.sound.preset_file = presets / c.file;
    }
    App& a = start(args);
    EXPECT_EQ(a.sound().preset_name(), c.title);
    EXPECT_EQ(a.preset_shown().last().has_value(), c.has_id);
    app.reset();
  }
}

TEST_F(AppTest, HostedStateUsesNoSettingsFileAndNoOsc) {
  AppConfig args;
  args.output = tessaline::live::OutputKind::Host;
  args.capabilities = tessaline::live::kInHost;
  args.host_rate = 44100;
  // 4 ms lies far below the least delay of the other outputs; in a host it must be taken as given.
  args.delay = 0.004;
  App& a = start(args);
  EXPECT_EQ(a.output().kind(), OutputKind::Host);
  EXPECT_FALSE(a.session().settings_file());
  EXPECT_EQ(a.view().slider_set(), 2);
  EXPECT_EQ(a.osc_listener().port(), 0);
  EXPECT_DOUBLE_EQ(a.output().delay(), 0.004);
  EXPECT_DOUBLE_EQ(a.player()->rate(), 44100.0);
  EXPECT_FALSE(std::filesystem::exists(settings_path()));
  // The host side waits behind its lock for the plug-in, and renders at the host's pace.
  std::optional<tessaline::player::HostRender> side;
  {
    std::lock_guard g(a.output().host_side()->lock);
    // Moves the render side out and leaves the place empty, so it has a single owner from here on.
    // The lock covers the handover and is released before any rendering.
    side = std::exchange(a.output().host_side()->render, std::nullopt);
  }
  ASSERT_TRUE(side);
  EXPECT_EQ(a.player()->host(), nullptr) << "the player keeps no second hold of it";
  std::vector<float> l(512), r(512);
  side->render(l, r);
  // The clock moves by exactly the 512 frames rendered: the host's calls drive the time, and
  // nothing plays by itself.
  EXPECT_EQ(a.player()->clock()->position(), 512u);
}

TEST_F(AppTest, ConstructionFailsWithTheTextOfABadPresetOrBuild) {
  AppConfig args;
  args.sound.preset = "No Such Preset Anywhere";
  auto made = App::create(args, sorvane_test::fake_services(world));
  ASSERT_FALSE(made);
  EXPECT_FALSE(made.error().empty());

  // Unlike the unknown preset above, this fails in the first build, and the builder's text has to
  // arrive unaltered.
  world->build_error = "the engine would not build";
  auto failed = App::create(AppConfig{}, sorvane_test::fake_services(world));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "the engine would not build");
}

TEST_F(AppTest, TheStatusLineAddsMessagesAfterOneBlank) {
  App& a = start();
  // Construction may have left messages, and say() adds to what is there.
  a.status_line().clear();
  a.say("One.");
  EXPECT_EQ(a.status(), "One.");
  a.say("Two.");
  EXPECT_EQ(a.status(), "One. Two.");
}

// How often `part` occurs in `text`.
std::size_t times(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  // Goes on behind each match, so overlapping ones are not counted. The part must not be empty, or
  // the position would never advance.
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

TEST_F(AppTest, ASettingsFileStartedAfreshOrNotKeptIsSaidOnTheStatusLineOnce) {
  namespace fs = std::filesystem;
  const fs::path backup = settings_path().string() + ".bak";
  // NaN is not valid JSON, so the file as a whole is unreadable and its preset is not used either.
  const std::string damaged = R"({"preset": "set:3", "delay": NaN})";
  write_text(settings_path(), damaged);
  {
    App& a = start();
    ASSERT_TRUE(sorvane_test::settings_written(a));
    // The outcome of the write reaches the status line through a tick, so the order is write,
    // tick, then look.
    a.tick();
    EXPECT_EQ(times(a.status(),
                    "The settings file could not be read, so your choices start again from the defaults; "
                    "the old file is kept as " +
                        backup.string() + "."),
              1u)
        << a.status();
    // The copy has the old bytes exactly, damage included, so nothing of the user's file is lost.
    EXPECT_EQ(read_text(backup), damaged);
  }
  app.reset();

  // A folder in its place, then a FIFO: every write fails, and that is said once.
  fs::remove(settings_path());
  fs::remove(backup);
  for (const bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "a FIFO" : "a folder");
    // The folder of the first round is not empty, which a plain remove() would refuse.
    fs::remove_all(settings_path());
    if (fifo) {
      // Opening a FIFO can wait for its other end, so the kind of the file has to be found out
      // before it is opened.
      ASSERT_EQ(::mkfifo(settings_path().c_str(), 0600), 0);
    } else {
      fs::create_directories(settings_path() / "inside");
    }
    App& a = start();
    ASSERT_TRUE(sorvane_test::settings_written(a));
    a.tick();
    const std::string said = "Your choices are not being kept (" + settings_path().string() + ": not a regular file).";
    EXPECT_EQ(times(a.status(), said), 1u) << a.status();
    // With the line cleared, two further choices fail to be kept as well; the message must not
    // return, or every change would repeat it.
    a.status_line().clear();
    a.session().keep("delay", "0.030");
    a.session().keep("sliders", "3");
    ASSERT_TRUE(sorvane_test::settings_written(a));
    a.tick();
    EXPECT_EQ(times(a.status(), said), 0u) << a.status();
    app.reset();
  }
}

TEST(RaisedDelayNote, GivesThePeriodAndBothDelaysInMilliseconds) {
  // At 48000 Hz, 1024 frames are 21.3 ms and shown as 21, 1920 are the raised 40 ms and 960 the 20
  // ms asked for.
  EXPECT_EQ(raised_delay_note("USB Audio", 1024, 1920, 960, 48000),
            "USB Audio takes 21 ms of sound at a time, so Sorvane plays 40 ms after the keys here instead of 20 (no "
            "dropouts).");
}

}  // namespace
