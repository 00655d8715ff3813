// The companion program's channel, room and preset requests on the application state: each
// request's cases answered and carried out (or refused, changing nothing), the preset list held
// to one datagram, and the round trips over loopback OSC, the requests written by liblo's
// oscsend and the answers read back by liblo's oscdump.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/udp.hpp"
#include "tessaline-core/selections/selector.hpp"
#include "tessaline/live/preset_files.hpp"
#include "tessaline/live/preset_ids.hpp"
#include "tessaline/osc/message.hpp"
#include "tessaline/osc/server.hpp"
#include "tessaline/presets/builtin.hpp"
#include "tessaline/text/utf8_text.hpp"
#include "tests/app/slots_fixture.hpp"
#include "tests/support/liblo_bytes.hpp"
#include "tests/support/processes.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tessaline::live;
using tessaline::built_ins;
using tessaline::osc::Arg;
using Args = std::vector<Arg>;
using Bytes = std::vector<std::uint8_t>;
using platform::net::UdpSocket;

// The channel sets of channels 1, 2 and 3 alone.
constexpr std::uint16_t kChannel1 = 1, kChannel2 = 2, kChannel3 = 4;

// Creates the missing folders first, because an ofstream does not make them and would write
// nothing without a word. Binary mode keeps the bytes exactly as given.
void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A file that can't be opened gives an empty string. The dumped helper relies on this while
// oscdump's log does not exist yet.
std::string slurp(const fs::path& p) {
  std::ifstream f(p);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// A preset of one sound. Its variation of 7 is the value a test looks for after opening the file.
std::string single_text() { return R"({"base": "default", "params": {"variation": 7}})"; }
// A preset with two layers. Such a preset is listed for the whole program only, and choosing it
// for a single channel is refused.
std::string layered_text() {
  return R"({"base": "default", "layers": [{"slot": "A", "params": {}}, {"slot": "C", "params": {}}], "room": "C"})";
}

// The id of a built-in by its name, the form used in lists and answers. The form by position, such
// as "set:3", is what open_preset takes and what preset_shown remembers. `i` must be a valid index
// into built_ins().
std::string kept_built_in(std::size_t i) { return "set:" + built_ins()[i].name; }

// The tests compare this pointer with the one find() gives for a room's name, so both have to come
// from the same selector, space().
const tessaline_core::selections::Choice* room_of(const Params& p) {
  return tessaline_core::selections::space().current(p);
}

// The tests work in one of two ways: they call the App's companion_ functions directly after
// begin() or with_home(), or they start it with listening() and send real datagrams through
// round_trip, whose answers go to dumped or read_back for checking.
class Companion : public sorvane_test::SlotsTest {
 protected:
  // Starts the App with a home folder inside the test's own root. The world's `open` flag is then
  // cleared under its lock, and what was sent during the start is taken and dropped, so that a
  // test sees only what its own requests cause.
  App& with_home() {
    AppConfig args;
    args.home = home();
    App& a = start(std::move(args));
    {
      std::lock_guard g(world->lock);
      world->open = false;
    }
    (void)take_sent();
    return a;
  }
  fs::path home() const { return root() / "home"; }
  // A running count, read under the lock. Tests compare two readings, one before and one after the
  // request, and don't rely on its absolute value.
  std::size_t started() {
    std::lock_guard g(world->lock);
    return world->started;
  }
  // Returns the full path because the id of a saved preset is "file:" followed by exactly that
  // path. The name must carry its ".json" ending.
  fs::path save(const std::string& name, const std::string& text) const {
    write_text(presets_folder(home()) / name, text);
    return presets_folder(home()) / name;
  }
  // The App listening for OSC (on a port of the system's choice), with the home above.
  App& listening() {
    // The world's `open` flag is left as start() set it, unlike in with_home. The check on the
    // server below can't be an ASSERT, since that needs a function returning void, so each test
    // using this repeats it as an ASSERT before it touches the server.
    AppConfig args;
    args.home = home();
    App& a = start(std::move(args));
    EXPECT_TRUE(a.osc_listener().server()) << a.status();
    return a;
  }
  // The values are given as text with one type letter for each: "sii" goes with three values, a
  // string and two integers.
  Bytes liblo_bytes(const std::string& address, const std::string& types,
                    const std::vector<std::string>& values) const {
    return sorvane_test::liblo_bytes(root(), address, types, values);
  }
  // Sends `request` to the App from `client` and ticks until the answer is back (10 s at most).
  std::optional<Bytes> round_trip(const UdpSocket& client, const Bytes& request) {
    // The first datagram to arrive is taken as the answer, so the client must have no unread
    // answers left from an earlier request.
    EXPECT_TRUE(client.send_to(request, {platform::net::kLoopback, app->osc_listener().server()->port()}));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Larger than any UDP payload over IPv4 (65507 bytes), so an answer is never cut off by the
    // buffer.
    Bytes buffer(65536);
    platform::net::Address from;
    while (std::chrono::steady_clock::now() < deadline) {
      // Queued requests are answered inside tick(), so waiting on the socket alone would run into
      // the deadline. The wait of 5 ms below keeps the loop from spinning.
      app->tick();
      if (const auto n = client.receive_within(buffer, from, 5)) {
        // Cut to the bytes received, so that size() is the size of the datagram and a decoder
        // meets no trailing zeros.
        buffer.resize(*n);
        return buffer;
      }
    }
    ADD_FAILURE() << "no answer within 10 s";
    return std::nullopt;
  }
  // What liblo's oscdump, started once, prints of the datagrams forwarded to it so far.
  std::string dumped(const UdpSocket& client, const Bytes& datagram) {
    if (!dump) {
      // Binding to port 0 lets the system pick a free port. The socket lives only to the end of
      // this if statement, which frees the port again before oscdump is started on it.
      if (auto s = UdpSocket::bind_loopback(0)) dump_port = s->local_port().value_or(0);
      // With -L oscdump writes its output line by line even into a file. Without it, short answers
      // could sit in its buffer while the loop below waits for them.
      dump.emplace(std::vector<std::string>{"oscdump", "-L", std::to_string(dump_port)}, std::vector<std::string>{},
                   root() / "oscdump.log");
    }
    // The log gathers all the answers of a test, so its length now marks where this one begins. If
    // it holds 120 bytes, the text returned starts at byte 120.
    const std::size_t before = slurp(root() / "oscdump.log").size();
    // Growth alone is not enough, since a line may be half written; it must also end in a newline.
    // The size is compared first, so back() is not called on an empty log.
    const auto shown = [&] {
      const std::string log = slurp(root() / "oscdump.log");
      return log.size() > before && log.back() == '\n';
    };
    // Resent until a whole line shows: oscdump may not be listening yet.
    for (int i = 0; i < 200 && !shown(); ++i) {
      // Sent again only while nothing new has shown. Once some bytes are there the loop just waits
      // for the end of the line. With 200 rounds of 50 ms it gives up after about 10 s, and the
      // caller's search of the text then fails.
      if (slurp(root() / "oscdump.log").size() == before)
        (void)client.send_to(datagram, {platform::net::kLoopback, dump_port});
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return slurp(root() / "oscdump.log").substr(before);
  }
  // Empty until the first call of dumped and kept for the rest of the test. GoogleTest makes a new
  // fixture for each test, so no two tests share an oscdump or its port.
  std::optional<sorvane_test::Child> dump;
  std::uint16_t dump_port = 0;
  // A request without a preset id asks for the list. Channel 0 stands for the whole program.
  static tessaline::osc::PresetAsk list(std::uint8_t channel) { return {std::nullopt, channel, false, std::nullopt}; }
  // `force` carries the choice out even where there are unsaved edits, which would otherwise be
  // answered with "unsaved".
  static tessaline::osc::PresetAsk choose(std::string id, std::uint8_t channel = 0, bool force = false) {
    return {std::move(id), channel, force, std::nullopt};
  }
  // The (id, name, family) triples of a list answer.
  static std::vector<std::array<std::string, 3>> entries(const App::Answer& a) {
    std::vector<std::array<std::string, 3>> out;
    // Arguments 0 and 1 are the current id and the unsaved flag, so the triples begin at 2. Eight
    // arguments give two entries, at 2 and 5. An incomplete triple at the end is dropped, and an
    // argument that is not a string makes std::get throw.
    for (std::size_t i = 2; i + 2 < a.args.size(); i += 3) {
      out.push_back({std::get<std::string>(a.args[i]), std::get<std::string>(a.args[i + 1]),
                     std::get<std::string>(a.args[i + 2])});
    }
    return out;
  }
};

// channels

TEST_F(Companion, ChannelsAreGivenToTheLayersInUseAndLayersAddedAsCopiesOfTheFirst) {
  App& a = begin();
  a.sound().set_preset_name("Grand");
  // Gives slot A an undo step, so that the empty undo list found in slot B below shows that a copy
  // takes the sound but not its history.
  a.sound().push_undo();
  const std::int64_t one_two[] = {1, 2};
  const std::string added = a.companion_channels(one_two);
  EXPECT_EQ(added, "Layer 1 (slot A, Grand) on channel 1; layer 2 (slot B, added: Grand, as slot A) on channel 2.");
  EXPECT_EQ(a.status(), "Brindlewick set the channels: " + added);
  EXPECT_TRUE(a.status_line().kept());
  EXPECT_EQ(a.layers().used(), (std::array<bool, 4>{true, true, false, false}));
  EXPECT_EQ(a.layers().settings(0).channels, kChannel1);
  EXPECT_EQ(a.layers().settings(1).channels, kChannel2);
  // Only a slot the request itself turned on has its channels remembered here; slot A was already
  // in use and has none. This record is what later decides whether a slot may be turned off again.
  EXPECT_EQ(a.layers().companion_channels(1), kChannel2);
  EXPECT_FALSE(a.layers().companion_channels(0));
  EXPECT_EQ(a.layers().slot(1).params, a.sound().params());
  EXPECT_EQ(a.layers().slot(1).preset_name, "Grand");
  EXPECT_TRUE(a.layers().slot(1).undo.empty());
  EXPECT_TRUE(building(a, 1));
  const auto sent = take_sent();
  // Both slots have to be sent their mix, in whatever order.
  EXPECT_NE(std::ranges::find(sent, "mix 0"), sent.end());
  EXPECT_NE(std::ranges::find(sent, "mix 1"), sent.end());

  // Fewer channels later: the added slot goes again, the first keeps its sound.
  const std::int64_t just_one[] = {1};
  EXPECT_EQ(a.companion_channels(just_one),
            "Layer 1 (slot A, Grand) on channel 1; slot B (added before by Brindlewick) turned off.");
  EXPECT_EQ(a.layers().used(), (std::array<bool, 4>{true, false, false, false}));
  EXPECT_FALSE(a.layers().companion_channels(1));
  EXPECT_EQ(a.layers().current(), 0u);

  // Everything for the first layer.
  const std::int64_t all[] = {0};
  // Channel 0 stands for all sixteen, so the set becomes kAllChannels and not an empty one.
  EXPECT_EQ(a.companion_channels(all), "Layer 1 (slot A, Grand) on all channels.");
  EXPECT_EQ(a.layers().settings(0).channels, kAllChannels);
}

TEST_F(Companion, OnlyAddedSlotsNobodyChangedAreTurnedOffAgain) {
  // Each case ends with the same request for channel 1 alone; only the way slot B came to be on
  // differs. The two flags choose that way, and on_after tells whether B survives.
  struct Case {
    const char* what;
    bool musician_changes_channels;
    bool musician_slot;
    std::array<bool, 4> on_after;
    const char* outcome;
  };
  // In the second case B was added on channel 2 and then moved to channel 3, so its channels no
  // longer match the ones remembered and it stays on. In the third it sits on channel 2 just as an
  // added slot would, but no request put it there, so it stays too.
  const Case cases[] = {
      {"added and left alone",
       false,
       false,
       {true, false, false, false},
       "Layer 1 (slot A, Grand) on channel 1; slot B (added before by Brindlewick) turned off."},
      {"added, then its channels changed",
       true,
       false,
       {true, true, false, false},
       "Layer 1 (slot A, Grand) on channel 1."},
      {"turned on by the musician", false, true, {true, true, false, false}, "Layer 1 (slot A, Grand) on channel 1."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    App& a = begin();
    a.sound().set_preset_name("Grand");
    if (c.musician_slot) {
      // Gives B the name an added copy would have, so that the two ways differ in who turned the
      // slot on and not in how it looks.
      sorvane_test::change_slot(a.layers(), 1, [&](Slot& e) { e.preset_name = "Grand"; });
      a.toggle_layer(1);
      a.layers().set_channels(1, kChannel2);
    } else {
      const std::int64_t one_two[] = {1, 2};
      (void)a.companion_channels(one_two);
    }
    if (c.musician_changes_channels) a.layers().set_channels(1, kChannel3);
    const std::int64_t one[] = {1};
    EXPECT_EQ(a.companion_channels(one), c.outcome);
    EXPECT_EQ(a.layers().used(), c.on_after);
    again();
  }
}

TEST_F(Companion, ASlotAddedWhileItIsTheEditedOneTakesTheSoundIntoTheLiveState) {
  App& a = begin();
  sorvane_test::use_slots(a.layers(), {true, false, true, false});
  // The result is false although B does become the edited slot, as the next line checks.
  EXPECT_FALSE(a.switch_slot(1));  // editing B, which is off
  ASSERT_EQ(a.layers().current(), 1u);
  sorvane_test::change_slot(a.layers(), 0, [&](Slot& e) { e.preset_name = "Grand"; });
  sorvane_test::change_slot(a.layers(), 2, [&](Slot& e) { e.preset_name = "Brass"; });
  // Makes the live sound differ from slot A's and gives it an undo step. Without this the checks
  // below would also pass if the request left the live state alone.
  a.sound().set_params(varied(11.0));
  a.sound().push_undo();
  // A copy taken before the request, so the comparison below does not depend on what the request
  // does to slot A.
  const Params a_sound = a.layers().slot(0).params;
  // Layers in use are served first, in slot order: A takes channel 3 and C channel 4. The channel
  // left over goes to the free slot B, which therefore becomes layer 3 although its letter comes
  // before C.
  const std::int64_t asked[] = {3, 4, 5};
  EXPECT_EQ(
      a.companion_channels(asked),
      "Layer 1 (slot A, Grand) on channel 3; layer 2 (slot C, Brass) on channel 4; layer 3 (slot B, added: Grand, as "
      "slot A) on channel 5.");
  EXPECT_EQ(a.layers().current(), 1u);
  // B is the edited slot, so its sound is looked for in the live state. A request that filled only
  // the stored slot would leave the musician editing the old sound.
  EXPECT_EQ(a.sound().params(), a_sound);
  EXPECT_EQ(a.sound().preset_params(), a.layers().slot(0).preset_params);
  EXPECT_EQ(a.sound().preset_name(), "Grand");
  EXPECT_TRUE(a.sound().undo().empty());
  EXPECT_EQ(a.layers().used(), (std::array<bool, 4>{true, true, true, false}));
  // Channel n is bit n - 1, so channel 5 is 1 << 4 = 16.
  EXPECT_EQ(a.layers().settings(1).channels, std::uint16_t{16});
  EXPECT_EQ(a.layers().companion_channels(1), std::uint16_t{16});
}

TEST_F(Companion, ChannelRequestsOutsideTheRangesChangeNothing) {
  struct Case {
    std::vector<std::int64_t> asked;
    const char* outcome;
  };
  // One bad value refuses the whole request: the 1 in {1, 17} is not carried out. The most
  // negative 32-bit value is printed in full. Five channels that are each in range get a different
  // answer, about the number of slots.
  const Case cases[] = {
      {{1, 17}, "Nothing changed: the channels asked for ([1, 17]) are not one to 4 channels, each 1 to 16 (0: all)."},
      {{}, "Nothing changed: the channels asked for ([]) are not one to 4 channels, each 1 to 16 (0: all)."},
      {{-1}, "Nothing changed: the channels asked for ([-1]) are not one to 4 channels, each 1 to 16 (0: all)."},
      {{2, -2147483648LL},
       "Nothing changed: the channels asked for ([2, -2147483648]) are not one to 4 channels, each 1 to 16 (0: all)."},
      {{1, 2, 3, 4, 5}, "Nothing changed: Sorvane has 4 slots, and 5 channels were asked for."},
  };
  App& a = begin();
  // A known text to compare with: a refusal goes only to the one who asked and must leave the
  // status line as it was.
  a.status_line().tell("before");
  const auto settings = a.layers().settings();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outcome);
    EXPECT_EQ(a.companion_channels(c.asked), c.outcome);
    EXPECT_EQ(a.status(), "before");
    EXPECT_EQ(a.layers().used(), (std::array<bool, 4>{true, false, false, false}));
    EXPECT_EQ(a.layers().settings(0).channels, settings[0].channels);
    EXPECT_TRUE(take_sent().empty());
    EXPECT_FALSE(a.layers().building());
  }
}

// rooms

TEST_F(Companion, ARoomGoesIntoEverySoundOnceAndIsOnlyAnsweredTheSecondTime) {
  App& a = begin();
  // Turns on slot C beside A, so that two slots have a sound to rebuild.
  a.toggle_layer(2);
  a.sound_changed(Rebuild::Now);
  // The builds caused by the setup have to finish before the count is read. Otherwise they could
  // be mixed up with those the room causes.
  world->open_gate();
  ASSERT_TRUE(tick_until([&] { return !a.layers().building(); }));
  a.status_line().clear();
  const std::size_t builds_before = started();

  const App::Answer first = a.companion_space("Concert Hall");
  EXPECT_EQ(first.address, "/tl/space_set");
  EXPECT_EQ(first.args, (Args{std::string("Concert Hall")}));
  EXPECT_EQ(a.status(), "Brindlewick set the band's room: Concert Hall.");
  EXPECT_TRUE(a.status_line().kept());
  // The rebuild is already under way and not merely noted as due.
  EXPECT_FALSE(a.rebuild_due());
  const auto* hall = tessaline_core::selections::space().find("Concert Hall");
  // The room goes into the sound and into the preset it is held against, so setting a room does
  // not by itself make the two differ.
  for (const Params* p : {&a.sound().params(), &a.sound().preset_params()}) EXPECT_EQ(room_of(*p), hall);
  // Slots that are off get the room as well, so that one turned on later is in the same room. Only
  // the two in use are rebuilt, as the count below shows.
  for (const Slot& s : a.layers().slots()) {
    EXPECT_EQ(room_of(s.params), hall);
    EXPECT_EQ(room_of(s.preset_params), hall);
  }
  ASSERT_TRUE(tick_until([&] { return !a.layers().building(); }));
  EXPECT_EQ(started(), builds_before + 2) << "slots A and C";

  // The same room again, in other letters: answered as the list spells it, nothing rebuilt.
  a.status_line().clear();
  const App::Answer second = a.companion_space("concert hall");
  EXPECT_EQ(second.address, "/tl/space_set");
  EXPECT_EQ(second.args, (Args{std::string("Concert Hall")}));
  EXPECT_EQ(a.status(), "");
  EXPECT_FALSE(a.layers().building());
}

TEST_F(Companion, ANameThatIsNoSpaceIsAnsweredWithTheSpacesAndChangesNothing) {
  App& a = begin();
  a.status_line().tell("before");
  const Params before = a.sound().params();
  const App::Answer got = a.companion_space("Ballroom");
  EXPECT_EQ(got.address, "/tl/space_error");
  // An error answer repeats the name as asked and then gives a text listing the names that would
  // work.
  EXPECT_EQ(got.args, (Args{std::string("Ballroom"),
                            std::string("Sorvane has no space called \"Ballroom\"; its spaces: Dry, Close, Player "
                                        "Perspective, Living Room, Studio, Pop Plate, Jazz Club, Chamber Hall, Concert "
                                        "Hall, Scoring Stage, Cathedral, Cavern.")}));
  EXPECT_EQ(a.status(), "before");
  EXPECT_EQ(a.sound().params(), before);
  EXPECT_FALSE(a.layers().building());
}

TEST_F(Companion, AComparisonsOtherPresetTakesTheRoomAndIsRebuiltToo) {
  App& a = begin();
  // Starts a comparison, which has a layer of its own, kCompareLayer. The room has to reach both
  // sides, or switching between them would also switch rooms.
  a.compare_with("Other", varied(21.0), false);
  world->open_gate();
  ASSERT_TRUE(tick_until([&] { return !a.layers().building(); }));
  (void)a.companion_space("Cathedral");
  EXPECT_TRUE(building(a, kCompareLayer));
  EXPECT_TRUE(building(a, 0));
  const auto* cathedral = tessaline_core::selections::space().find("Cathedral");
  EXPECT_EQ(room_of(a.sound().compare()->other), cathedral);
  EXPECT_EQ(room_of(a.sound().compare()->own), cathedral);
}

// presets

TEST_F(Companion, TheWholeProgramsListNamesEveryPresetInTheKeptFormTheCurrentOneToo) {
  App& a = with_home();
  const fs::path warm = save("Warm.json", single_text());
  const fs::path duo = save("Duo.json", layered_text());
  // Opened by its position, and remembered that way. The list must nevertheless name it by the
  // kept form, since an id in any other form would match none of the rows.
  a.open_preset("set:3");
  ASSERT_EQ(a.preset_shown().last()->first, "set:3");

  const App::Answer got = a.companion_preset(list(0));
  EXPECT_EQ(got.address, "/tl/presets_list");
  ASSERT_GE(got.args.size(), 2u);
  // The current one as the list names it, so that the companion finds it there.
  EXPECT_EQ(got.args[0], Arg(kept_built_in(3)));
  EXPECT_EQ(got.args[1], Arg(std::int32_t{0}));
  const auto rows = entries(got);
  // Both saved presets are there, the layered one included, because this list is for the whole
  // program.
  ASSERT_EQ(rows.size(), built_ins().size() + 2);
  for (std::size_t i = 0; i < built_ins().size(); ++i) {
    EXPECT_EQ(rows[i], (std::array<std::string, 3>{kept_built_in(i), built_ins()[i].name, built_ins()[i].family}));
  }
  // The saved ones follow the built-ins in the order of their names: Duo comes before Warm
  // although it was saved after it.
  EXPECT_EQ(rows[built_ins().size()], (std::array<std::string, 3>{"file:" + duo.string(), "Duo", "Your presets"}));
  EXPECT_EQ(rows[built_ins().size() + 1],
            (std::array<std::string, 3>{"file:" + warm.string(), "Warm", "Your presets"}));
  EXPECT_NE(std::ranges::find(rows, got.args[0], [](const auto& r) { return Arg(r[0]); }), rows.end());

  // Unsaved follows the edits; a sound the list does not hold gives no current id.
  ASSERT_TRUE(a.sound().set_param("variation", a.sound().params().get("variation") + 5.0));
  EXPECT_EQ(a.companion_preset(list(0)).args[1], Arg(std::int32_t{1}));
  // Takes away the id last opened, so that the current preset can only be found by the name shown.
  // A name that no row has gives an empty id.
  a.preset_shown().forget();
  a.sound().set_preset_name("Nothing of the list");
  EXPECT_EQ(a.companion_preset(list(0)).args[0], Arg(std::string()));
  // Without the last opened id, the name shown finds it.
  a.sound().set_preset_name("Warm");
  EXPECT_EQ(a.companion_preset(list(0)).args[0], Arg("file:" + warm.string()));
}

TEST_F(Companion, AChannelsListIsAboutItsLayersAndLeavesLayeredPresetsOut) {
  App& a = with_home();
  const fs::path warm = save("Warm.json", single_text());
  (void)save("Duo.json", layered_text());
  sorvane_test::use_slots(a.layers(), {true, true, true, false});
  // Slots A and C share channel 3 while B is alone on channel 1 and is the edited one. The live
  // sound therefore belongs to a layer that the list for channel 3 must not take into account.
  a.layers().set_channels(0, kChannel3);  // channel 3
  a.layers().set_channels(1, kChannel1);
  a.layers().set_channels(2, kChannel3);
  EXPECT_FALSE(a.switch_slot(1));
  ASSERT_EQ(a.layers().current(), 1u);
  sorvane_test::change_slot(a.layers(), 0, [&](Slot& e) { e.preset_name = built_ins()[5].name; });
  // Sound and preset are made equal in A, and in C on the next line, so that neither counts as
  // edited when the list is first asked for.
  sorvane_test::change_slot(a.layers(), 0, [&](Slot& e) { e.params = e.preset_params = a.sound().params(); });
  sorvane_test::change_slot(a.layers(), 2, [&](Slot& e) { e.params = e.preset_params = a.sound().params(); });

  App::Answer got = a.companion_preset(list(3));
  EXPECT_EQ(got.args[0], Arg(kept_built_in(5))) << "slot A's";
  EXPECT_EQ(got.args[1], Arg(std::int32_t{0}));
  const auto rows = entries(got);
  // One more than the built-ins and not two: Duo has layers and is left out.
  ASSERT_EQ(rows.size(), built_ins().size() + 1);
  EXPECT_EQ(rows.back()[0], "file:" + warm.string());

  // A change in C counts, one in B (on channel 1) does not.
  ASSERT_TRUE(a.sound().set_param("variation", a.sound().params().get("variation") + 5.0));
  EXPECT_EQ(a.companion_preset(list(3)).args[1], Arg(std::int32_t{0}));
  sorvane_test::change_slot(a.layers(), 2, [&](Slot& e) {
    ASSERT_TRUE(e.params.set("variation", a.layers().slot(2).params.get("variation") + 5.0));
  });
  EXPECT_EQ(a.companion_preset(list(3)).args[1], Arg(std::int32_t{1}));

  // No layer on the channel: no current id.
  got = a.companion_preset(list(9));
  // A channel without a layer is no error for a list: it gives an empty id and 0 for unsaved.
  EXPECT_EQ(got.args[0], Arg(std::string()));
  EXPECT_EQ(got.args[1], Arg(std::int32_t{0}));
}

TEST_F(Companion, RefusedChoicesAreAnsweredWithTheirReasonAndChangeNothing) {
  App& a = with_home();
  const fs::path duo = save("Duo.json", layered_text());
  const fs::path broken = save("Broken.json", "this is no JSON");
  const fs::path elsewhere = root() / "elsewhere" / "Stray.json";
  write_text(elsewhere, single_text());
  // Slot A listens on channel 2 alone. A choice for channel 5 thus finds no layer, while one for
  // channel 2 gets as far as the check for unsaved edits.
  a.layers().set_channels(0, kChannel2);
  const std::string warm_id = kept_built_in(4);
  struct Case {
    tessaline::osc::PresetAsk ask;
    std::string reason;
    bool edited = false;
  };
  // A position such as "set:3" is refused here although open_preset takes it, and so is an
  // existing, readable preset outside the presets folder, with or without "file:". In the last two
  // cases the preset itself is fine and only the edit stands in the way.
  const std::vector<Case> cases = {
      {choose("set:Nope"), "Sorvane has no preset Nope."},
      {choose("set:3"), fmt::format("Sorvane has no preset {}.", built_ins()[3].name)},
      {choose("file:" + elsewhere.string()), "Sorvane has no preset Stray."},
      {choose(elsewhere.string()), "Sorvane has no preset Stray."},
      {choose("file:" + broken.string()),
       "Can't open the preset “Broken”: the file is damaged or was made by another version of Sorvane."},
      {choose("file:" + duo.string(), 2), "Duo has several layers: it is for the whole program, not one layer."},
      {choose(warm_id, 5), "No layer of Sorvane listens on channel 5."},
      {choose(warm_id, 2), "unsaved", true},
      {choose(warm_id, 0), "unsaved", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.ask.preset + " on " + std::to_string(c.ask.channel));
    a.status_line().tell("before");
    // Undoes the edit of the round before. The last case would otherwise start from a sound
    // already edited by the one ahead of it.
    a.sound().set_params(a.sound().preset_params());
    if (c.edited) {
      ASSERT_TRUE(a.sound().set_param("variation", a.sound().params().get("variation") + 5.0));
    }
    const Params before = a.sound().params();
    const auto shown = a.preset_shown().last();
    const App::Answer got = a.companion_preset(c.ask);
    EXPECT_EQ(got.address, "/tl/preset_error");
    // The id comes back exactly as asked. For unsaved edits the reason is the bare word "unsaved"
    // and not a sentence.
    EXPECT_EQ(got.args, (Args{*c.ask.preset, c.reason}));
    EXPECT_EQ(a.status(), "before");
    EXPECT_EQ(a.sound().params(), before);
    EXPECT_EQ(a.preset_shown().last(), shown);
    EXPECT_FALSE(a.layers().building());
  }
}

TEST_F(Companion, AChoiceForAChannelGivesItsLayersTheSoundAndChannelTwentyMeansSixteen) {
  App& a = with_home();
  sorvane_test::use_slots(a.layers(), {true, false, true, false});
  // Bit 15 is channel 16. Slot C listens on all channels, so it is a target too.
  a.layers().set_channels(0, 1u << 15);
  a.layers().set_channels(2, kAllChannels);
  sorvane_test::change_slot(a.layers(), 2, [&](Slot& e) { e.undo.push_back(a.sound().params()); });
  const std::string id = kept_built_in(6);
  const std::string name = built_ins()[6].name;
  // Channel 20 is brought down to 16, and the answer and the status both name 16, the channel
  // really used.
  const App::Answer got = a.companion_preset(choose(id, 20));
  EXPECT_EQ(got.address, "/tl/preset_set");
  EXPECT_EQ(got.args, (Args{id, name, std::int32_t{16}}));
  EXPECT_EQ(a.status(), fmt::format("Brindlewick chose {} for channel 16 (slot A, C).", name));
  EXPECT_TRUE(a.status_line().kept());
  const auto read = a.preset_by_id("set:6");
  ASSERT_TRUE(read);
  EXPECT_EQ(a.sound().params(), read->params);
  EXPECT_EQ(a.sound().preset_params(), read->params);
  EXPECT_EQ(a.sound().preset_name(), name);
  // The id remembered is the one by position, although the choice was made by name.
  EXPECT_EQ(a.preset_shown().last(), (std::optional<std::pair<std::string, std::string>>{{"set:6", name}}));
  EXPECT_EQ(a.layers().slot(2).params, read->params);
  EXPECT_EQ(a.layers().slot(2).preset_name, name);
  EXPECT_TRUE(a.layers().slot(2).undo.empty());
  EXPECT_TRUE(building(a, 0));
  EXPECT_TRUE(building(a, 2));

  // Edits in a target slot: refused without force, carried out with it.
  sorvane_test::change_slot(a.layers(), 2, [&](Slot& e) { ASSERT_TRUE(e.params.set("variation", 3.0)); });
  const std::string other = kept_built_in(7);
  EXPECT_EQ(a.companion_preset(choose(other, 16)).args.back(), Arg(std::string("unsaved")));
  const App::Answer forced = a.companion_preset(choose(other, 16, true));
  EXPECT_EQ(forced.address, "/tl/preset_set");
  EXPECT_EQ(a.layers().slot(2).preset_name, built_ins()[7].name);
}

TEST_F(Companion, AChoiceForTheWholeProgramOpensThePreset) {
  App& a = with_home();
  const fs::path warm = save("Warm.json", single_text());
  const std::string id = "file:" + warm.string();
  // An edit that the choice will throw away, hence the `true` for force in the request below.
  ASSERT_TRUE(a.sound().set_param("variation", a.sound().params().get("variation") + 5.0));
  const App::Answer got = a.companion_preset(choose(id, 0, true));
  EXPECT_EQ(got.address, "/tl/preset_set");
  EXPECT_EQ(got.args, (Args{id, std::string("Warm"), std::int32_t{0}}));
  EXPECT_EQ(a.sound().preset_name(), "Warm");
  EXPECT_EQ(a.sound().params().get("variation"), 7.0);
  EXPECT_EQ(a.status(), "Brindlewick chose the preset Warm.");
  EXPECT_TRUE(a.status_line().kept());
  // The built-ins by their name, as the list gives them.
  EXPECT_EQ(a.companion_preset(choose(kept_built_in(2))).args[1], Arg(built_ins()[2].name));
  EXPECT_EQ(a.preset_shown().last()->first, "set:2");
}

TEST_F(Companion, ThePresetListFitsOneDatagramLeavingOutTheLastSavedPresets) {
  App& a = with_home();
  constexpr std::size_t kSaved = 1000;
  // The numbers are padded to four digits so that the order of the names is the order of the
  // numbers. The check on the last one kept depends on this.
  for (std::size_t i = 0; i < kSaved; ++i)
    save(fmt::format("Preset with a rather long name number {:04}.json", i), "{}");
  testing::internal::CaptureStderr();
  const App::Answer got = a.companion_preset(list(0));
  const std::string said = testing::internal::GetCapturedStderr();
  const Bytes datagram = tessaline::osc::encode(got.address, got.args);
  // 65507 is the most a UDP datagram over IPv4 can carry: 65535 less 20 bytes of IP header and 8
  // of UDP header.
  EXPECT_LE(datagram.size(), 65507u);
  const auto rows = entries(got);
  ASSERT_GT(rows.size(), built_ins().size());
  const std::size_t kept = rows.size() - built_ins().size();
  ASSERT_LT(kept, kSaved);
  // The first ones kept in order; one more would not have fitted.
  EXPECT_EQ(rows.back()[1], fmt::format("Preset with a rather long name number {:04}", kept - 1));
  // Adds the first preset left out and encodes again. With 600 kept, the last row is number 0599
  // and the one added is 0600. Going over the limit shows that the list was not cut shorter than
  // it had to be.
  Args more = got.args;
  const std::string next = fmt::format("Preset with a rather long name number {:04}", kept);
  for (const std::string& t :
       {"file:" + (presets_folder(home()) / (next + ".json")).string(), next, std::string("Your presets")})
    more.emplace_back(t);
  EXPECT_GT(tessaline::osc::encode(got.address, more).size(), 65507u);
  EXPECT_NE(said.find(fmt::format("leaves out the last {} of {} saved presets", kSaved - kept, kSaved)),
            std::string::npos)
      << said;
}

// over loopback OSC

std::vector<tessaline::osc::Message> read_back(const Bytes& datagram) {
  // Messages are added to the vector as they are decoded, so callers expecting a single answer
  // check the size first.
  std::vector<tessaline::osc::Message> m;
  tessaline::osc::element(datagram, tessaline::osc::Now{}, m);
  return m;
}

TEST_F(Companion, PresetsChannelsAndRoomsRoundTripOverLoopbackOsc) {
  App& a = listening();
  ASSERT_TRUE(a.osc_listener().server());
  auto client = UdpSocket::bind_loopback(0);
  ASSERT_TRUE(client);
  (void)save("Warm.json", single_text());

  auto answer = round_trip(*client, liblo_bytes("/tl/presets", "i", {"0"}));
  ASSERT_TRUE(answer);
  std::string seen = dumped(*client, *answer);
  // The type letters are "si" for the current id and the unsaved flag, then three of "s" for each
  // row. The one row beyond the built-ins is Warm.
  EXPECT_NE(seen.find("/tl/presets_list si" + std::string(3 * (built_ins().size() + 1), 's')), std::string::npos)
      << seen;
  EXPECT_NE(
      seen.find(fmt::format("\"{}\" \"{}\" \"{}\"", kept_built_in(0), built_ins()[0].name, built_ins()[0].family)),
      std::string::npos)
      << seen;
  EXPECT_NE(seen.find("\"Warm\" \"Your presets\""), std::string::npos) << seen;

  const std::string id = kept_built_in(3);
  // The integers are channel 0, the whole program, and 1 for force.
  answer = round_trip(*client, liblo_bytes("/tl/preset", "sii", {id, "0", "1"}));
  ASSERT_TRUE(answer);
  seen = dumped(*client, *answer);
  EXPECT_NE(seen.find(fmt::format("/tl/preset_set ssi \"{}\" \"{}\" 0", id, built_ins()[3].name)), std::string::npos)
      << seen;
  EXPECT_EQ(a.sound().preset_name(), built_ins()[3].name);

  answer = round_trip(*client, liblo_bytes("/tl/channels", "ii", {"1", "2"}));
  ASSERT_TRUE(answer);
  seen = dumped(*client, *answer);
  // Slot A carries the name of the preset chosen in the step before, so these steps depend on
  // their order.
  EXPECT_NE(
      seen.find(fmt::format("/tl/channels_set s \"Layer 1 (slot A, {0}) on channel 1; layer 2 (slot B, added: {0}, "
                            "as slot A) on channel 2.\"",
                            built_ins()[3].name)),
      std::string::npos)
      << seen;
  EXPECT_TRUE(a.layers().used(1));

  answer = round_trip(*client, liblo_bytes("/tl/space", "s", {"Jazz Club"}));
  ASSERT_TRUE(answer);
  seen = dumped(*client, *answer);
  EXPECT_NE(seen.find("/tl/space_set s \"Jazz Club\""), std::string::npos) << seen;
  EXPECT_EQ(a.status(), "Brindlewick set the band's room: Jazz Club.");

  answer = round_trip(*client, liblo_bytes("/tl/space", "s", {"Attic"}));
  ASSERT_TRUE(answer);
  seen = dumped(*client, *answer);
  EXPECT_NE(seen.find("/tl/space_error ss \"Attic\" \"Sorvane has no space called"), std::string::npos) << seen;
}

TEST_F(Companion, AThousandSavedPresetsStillReachTheCompanionInOneDatagram) {
  App& a = listening();
  ASSERT_TRUE(a.osc_listener().server());
  for (std::size_t i = 0; i < 1000; ++i) save(fmt::format("Preset with a rather long name number {:04}.json", i), "{}");
  auto client = UdpSocket::bind_loopback(0);
  ASSERT_TRUE(client);
  testing::internal::CaptureStderr();
  const auto answer = round_trip(*client, liblo_bytes("/tl/presets", "i", {"0"}));
  (void)testing::internal::GetCapturedStderr();
  ASSERT_TRUE(answer);
  EXPECT_LE(answer->size(), 65507u);
  const auto read = read_back(*answer);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].address, "/tl/presets_list");
  // Two leading arguments and three for each row: more than 400 of the 1000 saved presets must
  // have got through.
  EXPECT_GT(read[0].args.size(), 2 + 3 * (built_ins().size() + 400));
  const std::string seen = dumped(*client, *answer);
  EXPECT_NE(seen.find("\"Preset with a rather long name number 0000\" \"Your presets\""), std::string::npos)
      << seen.substr(0, 300);
}

// Every answer that has come to `client` within `ms`, by address.
std::map<std::string, std::size_t> answers_within(const UdpSocket& client, int ms) {
  std::map<std::string, std::size_t> seen;
  Bytes buffer(65536);
  platform::net::Address from;
  // `ms` is the wait for each datagram and not for the whole call, which ends only after a gap of
  // that length without one.
  while (const auto n = client.receive_within(buffer, from, ms)) {
    // Only the received bytes are copied out. The buffer keeps its full size for the next
    // datagram.
    for (const auto& m : read_back(Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n)))) {
      // An error has its text as the second argument. Answers with one argument, such as
      // /tl/space_set, give a null pointer here and are counted under the plain address.
      const std::string* text = m.args.size() > 1 ? std::get_if<std::string>(&m.args[1]) : nullptr;
      ++seen[m.address + (text && text->starts_with("Sorvane has too many requests waiting") ? " busy" : "")];
    }
  }
  return seen;
}

TEST_F(Companion, ABurstBeyondTheQueueIsAnsweredBusyAtOnceAndOneTickAnswersAllQueued) {
  App& a = listening();
  ASSERT_TRUE(a.osc_listener().server());
  std::size_t woken = 0;
  a.session().window_wake()->set([&woken] { ++woken; });
  auto client = UdpSocket::bind_loopback(0);
  ASSERT_TRUE(client);
  constexpr std::size_t kBurst = 200;
  const Bytes ask = tessaline::osc::encode("/tl/space", Args{std::string("Dry")});
  // Sent in tens, the answers read between, so that no socket's buffer overflows.
  std::map<std::string, std::size_t> seen;
  for (std::size_t i = 0; i < kBurst; ++i) {
    (void)client->send_to(ask, {platform::net::kLoopback, a.osc_listener().server()->port()});
    if (i % 10 == 9)
      for (const auto& [k, v] : answers_within(*client, 1)) seen[k] += v;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Waits until each request has been either queued or turned away. No tick runs in the meantime,
  // so the queue can't drain, and the number handled must equal its capacity exactly.
  while (a.osc_listener().server()->handled() + a.osc_listener().server()->ignored() < kBurst &&
         std::chrono::steady_clock::now() < deadline)
    for (const auto& [k, v] : answers_within(*client, 5)) seen[k] += v;
  ASSERT_EQ(a.osc_listener().server()->handled(), tessaline::osc::kRequestCapacity)
      << "ignored: " << a.osc_listener().server()->ignored();
  // The ones beyond the queue, answered by the server before any tick.
  while (seen["/tl/space_error busy"] < kBurst - tessaline::osc::kRequestCapacity &&
         std::chrono::steady_clock::now() < deadline)
    for (const auto& [k, v] : answers_within(*client, 5)) seen[k] += v;
  // Comparing the whole map also shows that no queued request was answered before the tick.
  EXPECT_EQ(seen, (std::map<std::string, std::size_t>{{"/tl/space_error busy", kBurst - tessaline::osc::kRequestCapacity}}));
  EXPECT_EQ(woken, tessaline::osc::kRequestCapacity) << "the window woken for each request queued";

  // One tick answers every one queued.
  a.tick();
  // Drops the busy answers, since the comparison after the loop covers the whole map.
  seen.clear();
  while (seen["/tl/space_set"] < tessaline::osc::kRequestCapacity && std::chrono::steady_clock::now() < deadline)
    for (const auto& [k, v] : answers_within(*client, 5)) seen[k] += v;
  EXPECT_EQ(seen, (std::map<std::string, std::size_t>{{"/tl/space_set", tessaline::osc::kRequestCapacity}}));
  // A second tick must find the queue empty. A request left in it would be answered twice.
  a.tick();
  EXPECT_TRUE(answers_within(*client, 100).empty()) << "more answers than requests";
}

TEST_F(Companion, RequestsWhoseAnswerWouldNotFitADatagramAreAnsweredAllTheSame) {
  App& a = listening();
  ASSERT_TRUE(a.osc_listener().server());
  auto client = UdpSocket::bind_loopback(0);
  ASSERT_TRUE(client);
  const std::string big(40000, 'x');
  struct Case {
    std::string address;
    Args args;
    std::string answer;
    std::string says;  // in the answer's texts
  };
  // Channels that are all refused, each repeated in the answer's text at 13 bytes.
  Args channels(12000, Arg(std::int32_t{INT32_MIN}));
  const std::vector<Case> cases = {
      // Too large to repeat: refused at once, with a short answer.
      {"/tl/space", {big}, "/tl/space_error", "Sorvane answers no request with a text over 16384 bytes; this one has 40000."},
      {"/tl/preset", {"file:/" + big}, "/tl/preset_error", "this one has 40006."},
      {"/tl/render", {std::string("/a.mid"), "/" + big + ".wav", std::int32_t{5}}, "/tl/rendered", "this one has 40005."},
      // A request that fits, whose answer would not: what it repeats is cut.
      {"/tl/channels", channels, "/tl/channels_set", "Nothing changed: the channels asked for ([-2147483648, -2147483648"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address + " of " + std::to_string(tessaline::osc::encode(c.address, c.args).size()) + " bytes");
    const auto answer = round_trip(*client, tessaline::osc::encode(c.address, c.args));
    ASSERT_TRUE(answer);
    EXPECT_LE(answer->size(), tessaline::osc::kDatagramLimit);
    const auto read = read_back(*answer);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].address, c.answer);
    std::string texts;
    // All texts of the answer are joined, because the one looked for is not at the same place in
    // every kind of answer.
    for (const Arg& x : read[0].args)
      if (const auto* t = std::get_if<std::string>(&x)) texts += *t;
    EXPECT_NE(texts.find(c.says), std::string::npos) << texts.substr(0, 200);
    EXPECT_TRUE(tessaline::text::valid_utf8(texts)) << "a cut never splits a character";
  }
  EXPECT_EQ(a.status().find("Brindlewick set"), std::string::npos) << "nothing was changed: " << a.status();
}

}  // namespace
