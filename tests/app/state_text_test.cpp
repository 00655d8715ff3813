// The state text a host keeps in its project: what it holds for the slots and settings, how
// each setting reads back (limited or defaulted; refused only when it should be a number and is
// none), what is refused with nothing changed, and the hosted application built from one.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "tessaline/live/hosted.hpp"
#include "tessaline/live/state_text.hpp"
#include "tests/app/app_fixture.hpp"

namespace {

using tessaline::live::App;
using json = nlohmann::json;

// Sets an App up through its layers, sound, view and output, takes the state out as JSON text with
// piano_text(), edits it and hands it back with load_piano_text(), then reads the same objects
// again. The App lives in the fixture's `app`, which with() and load() use directly, so app_on()
// has to come before them. Tests that run through a table reset `app` after each case, which
// leaves the case's references to it dangling. The last test gives such a text to the hosted
// application instead of loading it.
class StateText : public sorvane_test::AppTest {
 protected:
  // Frees every slot first, so the text holds just the layers listed in `on`, whatever piano()
  // started with.
  App& app_on(std::initializer_list<std::size_t> on) {
    App& a = piano();
    a.layers().free_all();
    for (std::size_t s : on) a.layers().use(s, true);
    return a;
  }
  // The app's text with one top-level member set (or removed when `value` is discarded).
  std::string with(const std::string& key, const json& value) {
    // Starts from the app's present state, so whatever a test changed beforehand is in the text
    // along with the edited member.
    json doc = json::parse(app->piano_text());
    if (value.is_discarded()) doc.erase(key);
    else doc[key] = value;
    return doc.dump();
  }
  // The ASSERT inside leaves only this helper: after a failed load the calling test still runs its
  // own checks.
  void load(const std::string& text) {
    auto done = app->load_piano_text(text);
    ASSERT_TRUE(done) << done.error() << " for " << text.substr(0, 200);
  }
};

TEST_F(StateText, OneSlotReadsAsTheDocumentedFormWithSortedKeys) {
  App& a = app_on({0});
  const std::string t = a.piano_text();
  // Compared as raw text, because parsing would lose the order of the keys and the difference
  // between 18.0 and 18.
  EXPECT_TRUE(t.starts_with(R"({"base":"default","dynamics":18.0,"layers":[{"base":"default","channels":"all",)"
                            R"("delay":0.0,"level":0.0,"octave":0,"params":{)"))
      << t.substr(0, 200);
  EXPECT_TRUE(t.ends_with(R"(},"slot":"A"}],"volume":0.0})")) << t.substr(t.size() - 100);
  const json doc = json::parse(t);
  // Pins how many parameters a layer writes; the number has to change along with the set of
  // parameters written.
  EXPECT_EQ(doc["layers"][0]["params"].size(), 139u);
  // Room, touch and sliders are left out while they are unchanged; the next test changes each of
  // them and finds it written.
  EXPECT_FALSE(doc.contains("room"));
  EXPECT_FALSE(doc.contains("touch"));
  EXPECT_FALSE(doc.contains("sliders"));
}

TEST_F(StateText, WhatIsWrittenFollowsTheSlotsAndSettings) {
  struct Case {
    const char* what;
    std::function<void(App&)> set;
    std::function<void(const json&)> check;
  };
  // Channels are a bit mask with bit 0 for channel 1: 0x0201 has bits 0 and 9 set and is written
  // as [1,10]. A mask of 0 becomes an empty list, not a missing member. A volume of NaN has no
  // JSON number, so it is written as null.
  const Case cases[] = {
      {"A and C on",
       [](App& a) {
         sorvane_test::use_slots(a.layers(), {true, false, true, false});
         a.layers().choose_room(2);
       },
       [](const json& d) {
         // An unused slot leaves no gap: C is entry 1 of the list, so the "slot" letter tells
         // where a layer belongs, not its position. The size is asserted first because indexing
         // past the end of a const JSON array is undefined.
         ASSERT_EQ(d["layers"].size(), 2u);
         EXPECT_EQ(d["layers"][0]["slot"], "A");
         EXPECT_EQ(d["layers"][1]["slot"], "C");
         EXPECT_EQ(d["room"], "C");
       }},
      {"all notes only", [](App& a) {
         // Changing this one flag writes the whole curve: the shape, its number, the softest and
         // loudest ends, the eight points from 0.1250 to 1.0000, and "all" at the end.
         tessaline::touch::Touch curve = a.sound().touch();
         curve.all_notes = true;
         a.sound().set_touch(curve);
       },
       [](const json& d) { EXPECT_EQ(d["touch"], "linear 0.500 1 127 0.1250 0.2500 0.3750 0.5000 0.6250 0.7500 0.8750 1.0000 all"); }},
      {"sliders 1", [](App& a) { a.view().choose_slider_set(1); }, [](const json& d) { EXPECT_EQ(d["sliders"], 1); }},
      {"channels 1 and 10", [](App& a) { a.layers().set_channels(0, 0x0201); },
       [](const json& d) { EXPECT_EQ(d["layers"][0]["channels"], json::parse("[1,10]")); }},
      {"no channel", [](App& a) { a.layers().set_channels(0, 0); },
       [](const json& d) { EXPECT_EQ(d["layers"][0]["channels"], json::array()); }},
      {"volume not finite", [](App& a) { a.output().set_volume_db(std::numeric_limits<float>::quiet_NaN()); },
       [](const json& d) { EXPECT_TRUE(d["volume"].is_null()); }},
      {"a key curve", [](App& a) { ASSERT_TRUE(a.sound().set_curve("hardness", {0, 0, 0, 0, 0, 0, 0, 0.5})); },
       [](const json& d) { EXPECT_TRUE(d["layers"][0].contains("curves")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    App& a = app_on({0});
    c.set(a);
    c.check(json::parse(a.piano_text()));
    // Ends the App so that one case's change cannot show up in the next case's text.
    app.reset();
  }
}

TEST_F(StateText, EachSettingReadsBackLimitedOrDefaulted) {
  // A discarded value is with()'s mark for removing the member, which is how a text without
  // "dynamics" is made.
  const json missing = json::value_t::discarded;
  struct Case {
    const char* key;
    json value;
    std::function<void(const App&)> check;
  };
  // Volume stops at 18, and null, the form a NaN volume is written in, reads as 0. Dynamics keeps
  // 0 as a value of its own, also for -5, and otherwise limits to 6 through 60, so 3 becomes 6.
  // Sliders takes the integer 1, while 2.0 and 0 both fall back to 3.
  const Case cases[] = {
      {"volume", 25, [](const App& a) { EXPECT_EQ(a.output().volume_db(), 18.0f); }},
      {"volume", nullptr, [](const App& a) { EXPECT_EQ(a.output().volume_db(), 0.0f); }},
      {"volume", -4.5, [](const App& a) { EXPECT_EQ(a.output().volume_db(), -4.5f); }},
      {"dynamics", 0, [](const App& a) { EXPECT_EQ(a.sound().dynamics(), 0.0); }},
      {"dynamics", -5, [](const App& a) { EXPECT_EQ(a.sound().dynamics(), 0.0); }},
      {"dynamics", 3, [](const App& a) { EXPECT_EQ(a.sound().dynamics(), 6.0); }},
      {"dynamics", 100, [](const App& a) { EXPECT_EQ(a.sound().dynamics(), 60.0); }},
      {"dynamics", missing, [](const App& a) { EXPECT_EQ(a.sound().dynamics(), 18.0); }},
      {"sliders", 2.0, [](const App& a) { EXPECT_EQ(a.view().slider_set(), 3); }},
      {"sliders", 0, [](const App& a) { EXPECT_EQ(a.view().slider_set(), 3); }},
      {"sliders", 1, [](const App& a) { EXPECT_EQ(a.view().slider_set(), 1); }},
      {"touch", "heavy 0.25 5 120 0 0 0 0 0 0 0 1",
       [](const App& a) {
         EXPECT_EQ(a.sound().touch().shape, tessaline::touch::Shape::Heavy);
         EXPECT_EQ(a.sound().touch().softest, 5);
       }},
      {"touch", "light nan 1 127 0 0 0 0 0 0 0 1", [](const App& a) { EXPECT_EQ(a.sound().touch(), tessaline::touch::Touch{}); }},
      {"touch", "custom 0.5 1 127 nan 0.2 0.3 0.4 0.5 0.6 0.7 1",
       [](const App& a) { EXPECT_EQ(a.sound().touch().points[0], 0.0) << "a point that is no number reads as 0"; }},
      {"touch", 7, [](const App& a) { EXPECT_EQ(a.sound().touch(), tessaline::touch::Touch{}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.value.dump());
    App& a = app_on({0});
    // Moves the touch curve and the slider set away from their defaults before the load. A check
    // that then finds Touch{} or set 3 shows that the load put it there, not that the setting was
    // left alone.
    tessaline::touch::Touch curve = a.sound().touch();
    curve.all_notes = true;
    a.sound().set_touch(curve);
    a.view().choose_slider_set(2);
    load(with(c.key, c.value));
    c.check(a);
    // A limited or defaulted value is taken silently, with no message in the status.
    EXPECT_TRUE(a.status().empty()) << a.status();
    EXPECT_FALSE(a.layers().layout_before()) << "Undo does not bring back the slots from before the load";
    app.reset();
  }
}

TEST_F(StateText, ATextReadBackWritesTheSameText) {
  App& a = app_on({0, 1, 3});
  a.layers().choose_room(3);
  // Slot B gets a value other than the default in every setting; mask 0x0005 is channels 1 and 3.
  a.layers().set_settings(1, {.level = -3.5f, .delay = 20.0f, .channels = 0x0005, .octave = -1});
  sorvane_test::change_slot(a.layers(), 3, [&](tessaline::live::Slot& e) { e.params.values[0] = 0.25; });
  a.output().set_volume_db(2.0f);
  tessaline::touch::Touch curve = a.sound().touch();
  curve.shape = tessaline::touch::Shape::Light;
  a.sound().set_touch(curve);
  a.view().choose_slider_set(1);
  const std::string first = a.piano_text();
  app.reset();
  // The new App has slot A alone, so B and D can only come from the text.
  App& b = app_on({0});
  load(first);
  // Equal text means that no number lost digits and nothing was limited on the way through.
  EXPECT_EQ(b.piano_text(), first);
  // Checked on the layer itself, since a member missing from both texts would still leave them
  // equal.
  EXPECT_EQ(b.layers().settings(1).channels, 0x0005);
}

TEST_F(StateText, ANoneChannelLayerAndLayersPastFourReadAsTheyMay) {
  App& a = app_on({0});
  json doc = json::parse(a.piano_text());
  doc["layers"][0]["channels"] = json::array();
  // Copied after the channels were emptied, so the added layers carry an empty list as well.
  json layer = doc["layers"][0];
  for (const char* slot : {"B", "C", "D", "D"}) {
    layer["slot"] = slot;
    layer["level"] = -7.0;
    doc["layers"].push_back(layer);
  }
  // This is the second D. If it were read, slot D would end at -20 instead of the -7 checked
  // below.
  doc["layers"][4]["level"] = -20.0;  // a fifth layer: ignored
  load(doc.dump());
  EXPECT_EQ(a.layers().settings(0).channels, 0xFFFF) << "a list of none reads as all channels";
  EXPECT_EQ(a.layers().used(), (std::array<bool, 4>{true, true, true, true}));
  EXPECT_EQ(a.layers().settings(3).level, -7.0f);
}

TEST_F(StateText, RefusedTextsChangeNothing) {
  struct Case {
    std::string text;
    std::string message_start;
  };
  // The text with only a volume of "3" also lacks layers, yet the message names the volume: that
  // check comes first. The "dynamics" case has a usable layer before the bad number, so it would
  // expose a load that applies layers before checking the rest.
  const Case cases[] = {
      {R"({"layers":[]})", "piano kept by the host: no layers in it"},
      {"not json", "invalid piano kept by the host: "},
      {"", "invalid piano kept by the host: "},
      {R"({"volume":"3"})", "piano kept by the host: 'volume' must be a number"},
      {R"({"layers":[{"params":{}}],"dynamics":"18"})", "piano kept by the host: 'dynamics' must be a number"},
      {R"({"sliders":[2]})", "piano kept by the host: 'sliders' must be a number"},
      {"[]", "piano kept by the host: a preset is a JSON object, not a list"},
      {R"({"piano":{"layers":[{"params":{}}]}})", "piano kept by the host: none of its members is a preset's"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Two slots and a volume of 3 make the state differ from a plain one, so a partly applied load
    // would change the text compared below.
    App& a = app_on({0, 2});
    a.output().set_volume_db(3.0f);
    const std::string before = a.piano_text();
    auto done = a.load_piano_text(c.text);
    ASSERT_FALSE(done);
    EXPECT_TRUE(done.error().starts_with(c.message_start)) << done.error();
    EXPECT_EQ(a.piano_text(), before);
    app.reset();
  }
}

TEST_F(StateText, AnEqualDynamicRangeStartsNoRebuildOfItsOwn) {
  App& a = app_on({0});
  const std::string same = a.piano_text();
  // Read after the App is set up, so the builds of the setup are not counted.
  const std::size_t before = world->started;
  load(same);
  const std::size_t one_load = world->started - before;
  EXPECT_EQ(one_load, 1u) << "the one slot's build of the load itself";
  load(with("dynamics", 30));
  // The second load adds two builds to the first load's one, so three have started since `before`.
  EXPECT_EQ(world->started - before, one_load + 2) << "the load's build and the new range's, folded or not";
}

TEST_F(StateText, TheHostedApplicationStartsFromAStateTextAtTheHostsRate) {
  namespace h = tessaline::live::hosted;
  App& a = app_on({0});
  a.view().choose_slider_set(1);
  const std::string text = a.piano_text();
  app.reset();

  auto made = h::Hosted::create(44100, text, root() / "home", sorvane_test::fake_services(world));
  ASSERT_TRUE(made) << made.error();
  // Bound by reference: both parts still belong to `made`, which has to outlive them.
  auto& [hosted, side] = *made;
  EXPECT_EQ(hosted->app().output().kind(), tessaline::live::OutputKind::Host);
  EXPECT_EQ(hosted->app().player()->rate(), 44100.0);
  EXPECT_EQ(hosted->shown_level(), 1);
  EXPECT_EQ(hosted->sheet(), (std::pair{1600.0f, 938.0f}));
  // 10 ms at 44100 frames a second is 441 frames; the latency follows the host's rate.
  EXPECT_EQ(side.latency(), 441u + 220u) << "10 ms ahead and the limiter's look-ahead";
  // set_shape returns the shape it settled on, limited to 1 through 3: 0 gives 1 and 7 gives 3.
  EXPECT_EQ(hosted->set_shape(0), 1);
  EXPECT_EQ(hosted->set_shape(7), 3);
  EXPECT_EQ(hosted->set_shape(2), 2);
  hosted->host_said("one");
  hosted->host_said("two");
  EXPECT_EQ(hosted->app().session().host_name(), "two");

  // An unfinished object comes back as an error with the same beginning as load_piano_text gives.
  auto refused = h::Hosted::create(48000, std::string("{"), root() / "home", sorvane_test::fake_services(world));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("invalid piano kept by the host: ")) << refused.error();
}

}  // namespace
