// The OSC server against liblo's oscsend and oscdump: the address table into the player's
// events and the application's requests, timed bundles, floods, the pong, limiting reports,
// the live MIDI output and shutting down.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <map>

#include "tessaline/text/utf8_text.hpp"
#include "tessaline/video/hand.hpp"
#include "tests/osc/osc_fixture.hpp"
#include "tests/video/pictures.hpp"
#include "tests/support/osc_wire.hpp"

namespace {

using namespace osc_test;

// A file that can't be opened reads as an empty string, so a log can be polled before the program
// writing it has created it.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream f(p);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

using sorvane_test::bundle_of;
using sorvane_test::tag_in;

TEST_F(OscTest, MidiAddressesPlayOnTheirChannelsAtPositionPlusLead) {
  struct Case {
    const char* address;
    const char* types;
    std::vector<std::string> values;
    std::optional<std::uint8_t> channel;  // none: ignored
    midi::EventKind kind;
  };
  // Channels are 1 to 16 on the wire and 0 to 15 in the events, and 1 is taken when none is given,
  // except for "/tl/level", which is ignored without one. Numbers out of range are held at the
  // nearest limit: channel 20 becomes 15 in the event, controller value 300 becomes 127, bend
  // -9000 becomes -8192 and level -100 becomes -60. Floats are rounded where a whole number is
  // wanted, 60.5 to 61 and 99.4 to 99. A text in the place of the velocity spoils the message; the
  // number after it does not move up.
  const Case cases[] = {
      {"/tl/note_on", "ii", {"60", "100"}, 0, midi::NoteOn{60, 100}},
      {"/tl/note_on", "iii", {"60", "100", "20"}, 15, midi::NoteOn{60, 100}},
      {"/tl/note_on", "i", {"60"}, std::nullopt, {}},
      {"/tl/note_on", "ff", {"60.5", "99.4"}, 0, midi::NoteOn{61, 99}},
      {"/tl/note_on", "isi", {"60", "x", "100"}, std::nullopt, {}},
      {"/tl/note_off", "ii", {"60", "3"}, 2, midi::NoteOff{60}},
      {"/tl/cc", "iii", {"64", "127", "5"}, 4, midi::Sustain{127}},
      {"/tl/cc", "ii", {"67", "300"}, 0, midi::Soft{127}},
      {"/tl/bend", "i", {"-9000"}, 0, midi::PitchBend{-8192}},
      {"/tl/bend", "i", {"0"}, 0, midi::PitchBend{0}},
      {"/tl/bend", "ii", {"8191", "2"}, 1, midi::PitchBend{8191}},
      {"/tl/level", "fi", {"-3.5", "2"}, 1, midi::Level{-3.5f}},
      {"/tl/level", "f", {"-3.5"}, std::nullopt, {}},
      {"/tl/level", "ii", {"-100", "5"}, 4, midi::Level{-60.0f}},
      {"/tl/nothing", "i", {"1"}, std::nullopt, {}},
      {"/tl/stop", "", {}, std::nullopt, {}},
  };
  // A running total, because settled() compares with counts the server keeps from its start, not
  // with the messages of one row.
  std::uint64_t sent = 0;
  for (const auto& c : cases) {
    oscsend(c.address, c.types, c.values);
    // Each message is settled before the next goes out, so that whatever events() drains belongs
    // to this row alone.
    ASSERT_TRUE(settled(++sent)) << c.address;
    const auto got = events();
    if (!c.channel) {
      EXPECT_TRUE(got.empty()) << c.address << " " << c.types;
      continue;
    }
    ASSERT_EQ(got.size(), 1u) << c.address << " " << c.types;
    // The fixture's clock is not advanced here and stands at 0, so a message without a stamp lands
    // exactly on the lead.
    EXPECT_EQ(got[0].time, kLead) << c.address;
    EXPECT_EQ(got[0].channel, *c.channel) << c.address;
    EXPECT_EQ(got[0].kind, c.kind) << c.address << " " << c.types;
  }
  // The five rows without a channel: two spoiled note-ons, the level with no channel, and the two
  // addresses that play nothing here.
  EXPECT_EQ(server->ignored(), 5u);
  EXPECT_EQ(server->handled(), sent - 5u);
  // All notes off with the live output off is the player's panic.
  oscsend("/tl/all_notes_off", "", {});
  ASSERT_TRUE(settled(++sent));
  pl::Cmd cmd;
  // The panic travels through the command channel, not the event channel, so events() would not
  // show it.
  ASSERT_TRUE(links.commands->receive(cmd));
  EXPECT_TRUE(std::holds_alternative<pl::Panic>(cmd));
}

TEST_F(OscTest, NoteOnsGoThroughTheTouchMapWhenItIsOn) {
  // The map is indexed by the velocity that comes in: 64 is to be played as 90.
  links.touch->map[64].store(90);
  oscsend("/tl/note_on", "ii", {"60", "64"});
  // The map goes on only once the first note is through, or both may meet it.
  ASSERT_TRUE(settled(1));
  links.touch->on.store(true);
  oscsend("/tl/note_on", "ii", {"60", "64"});
  ASSERT_TRUE(settled(2));
  const auto got = events();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].kind, midi::EventKind(midi::NoteOn{60, 64}));
  EXPECT_EQ(got[1].kind, midi::EventKind(midi::NoteOn{60, 90}));
  // The last mapped note is kept in one number, the velocity in times 256 plus the velocity out,
  // on top of 65536: 65536 + 16384 + 90 = 82010.
  EXPECT_EQ(links.touch->last.load(), 65536u + 64 * 256 + 90);
}

TEST_F(OscTest, RequestsReachTheApplicationsQueues) {
  oscsend("/tl/preset", "sii", {"set:Trumpet", "3", "1"});
  oscsend("/tl/preset", "si", {"set:Trumpet", "20"});
  oscsend("/tl/preset", "si", {"set:Trumpet", "-2"});
  oscsend("/tl/preset", "i", {"5"});
  oscsend("/tl/presets", "i", {"4"});
  oscsend("/tl/channels", "isf", {"1", "x", "2.6"});
  oscsend("/tl/space", "s", {"Hall"});
  oscsend("/tl/render", "ssiii", {"a.mid", "b.wav", "7", "44100", "-6"});
  oscsend("/tl/render", "ssii", {"a.mid", "b.wav", "7", "4000"});
  oscsend("/tl/render", "ss", {"a.mid", "b.wav"});
  oscsend("/tl/make_video", "si", {"song.mid", "3"});
  oscsend("/tl/cancel_video", "", {});
  // Nothing takes requests out of the queues in this fixture, so all twelve messages can be sent
  // first and popped afterwards. Each kind of request has its own queue, and the pops below follow
  // the order of sending within each one.
  ASSERT_TRUE(settled(12));
  EXPECT_EQ(server->ignored(), 1u) << "the preset named by a number";
  auto& r = server->requests();
  osc::PresetAsk p;
  ASSERT_TRUE(r.presets.pop(p));
  EXPECT_EQ(p.preset, "set:Trumpet");
  // Requests keep the channel as it was sent, counted from 1, unlike the events, which count from
  // 0.
  EXPECT_EQ(p.channel, 3);
  EXPECT_TRUE(p.force);
  ASSERT_TRUE(p.to);
  EXPECT_EQ(p.to->ip, platform::net::kLoopback);
  ASSERT_TRUE(r.presets.pop(p));
  // The 20 that was sent is held at 16, and the -2 of the next request at 0.
  EXPECT_EQ(p.channel, 16);
  EXPECT_FALSE(p.force);
  ASSERT_TRUE(r.presets.pop(p));
  EXPECT_EQ(p.channel, 0);
  ASSERT_TRUE(r.presets.pop(p));
  // "/tl/presets" shares this queue and differs by having no preset name. It comes straight after
  // the -2 request because the preset named by a number was never queued.
  EXPECT_FALSE(p.preset);
  EXPECT_EQ(p.channel, 4);
  osc::ChannelsAsk c;
  ASSERT_TRUE(r.channels.pop(c));
  // The text between the numbers is passed over without spoiling the message, and 2.6 is rounded
  // to 3.
  EXPECT_EQ(c.channels, (std::vector<std::int64_t>{1, 3}));
  osc::SpaceAsk s;
  ASSERT_TRUE(r.spaces.pop(s));
  EXPECT_EQ(s.room, "Hall");
  osc::RenderAsk a;
  ASSERT_TRUE(r.renders.pop(a));
  EXPECT_EQ(a.midi, "a.mid");
  EXPECT_EQ(a.output, "b.wav");
  EXPECT_EQ(a.id, 7);
  EXPECT_EQ(a.rate, 44100.0);
  EXPECT_EQ(a.level_db, -6.0f);
  ASSERT_TRUE(r.renders.pop(a));
  // A rate of 4000 is not taken, but the render is still queued, without a rate. As `a` still held
  // 44100 from the pop before, this also shows that a pop leaves nothing of the earlier request
  // behind.
  EXPECT_FALSE(a.rate);
  ASSERT_TRUE(r.renders.pop(a));
  // A render asked for without an id gets 0, while a rate or level that wasn't given stays empty,
  // so the two cases differ for whoever reads the request.
  EXPECT_EQ(a.id, 0);
  EXPECT_FALSE(a.rate);
  EXPECT_FALSE(a.level_db);
  osc::VideoAsk v;
  ASSERT_TRUE(r.videos.pop(v));
  // The arguments of a video request are passed on as they came, types included, not sorted into
  // fields as a render's are.
  EXPECT_EQ(v.args, (std::vector<osc::Arg>{std::string("song.mid"), std::int32_t{3}}));
  EXPECT_FALSE(v.cancel);
  // Cancelling goes through the same queue as asking, so the two keep the order in which they were
  // sent.
  ASSERT_TRUE(r.videos.pop(v));
  EXPECT_TRUE(v.cancel);
  EXPECT_TRUE(v.args.empty());
}

TEST_F(OscTest, AFullRequestQueueDropsAndCountsTheRest) {
  // With nobody popping, the first kRequestCapacity requests fill the queue and the last six find
  // it full. A dropped request counts as ignored, so handled() and ignored() still add up to what
  // was sent.
  for (std::size_t i = 0; i < osc::kRequestCapacity + 6; ++i) {
    (void)client->send_to(osc::encode("/tl/space", std::vector<osc::Arg>{std::string("Hall")}), at());
  }
  ASSERT_TRUE(settled(osc::kRequestCapacity + 6));
  EXPECT_EQ(server->handled(), osc::kRequestCapacity);
  EXPECT_EQ(server->ignored(), 6u);
}

TEST_F(OscTest, EveryRequestBeyondAFullQueueIsAnsweredBusyAtOnce) {
  // Atomic because the server calls the hook while it handles datagrams, on a thread other than
  // the test's.
  std::atomic<std::size_t> woken{0};
  server->on_request([&woken] { ++woken; });
  constexpr std::size_t kOver = 3;
  using Args = std::vector<osc::Arg>;
  struct Kind {
    std::string address;
    Args args;
    std::string answer;  // its address and, of its texts, the first
    std::string says;
  };
  const std::string full = "Sorvane has too many requests waiting; ask again once they are answered.";
  // `says` is the first text of the refusal, and what that is depends on the kind: a status word
  // for renders and videos, the name asked for with presets and spaces. A refusal of channels has
  // a single text, so there the reason itself comes first, behind "Nothing changed: ".
  const std::vector<Kind> kinds = {
      {"/tl/render", {std::string("/a.mid"), std::string("/b.wav"), std::int32_t{9}}, "/tl/rendered", "busy"},
      {"/tl/make_video", {std::string("/a.mid")}, "/tl/video", "busy"},
      {"/tl/preset", {std::string("set:Grand")}, "/tl/preset_error", "set:Grand"},
      {"/tl/space", {std::string("Hall")}, "/tl/space_error", "Hall"},
      {"/tl/channels", {std::int32_t{1}}, "/tl/channels_set", "Nothing changed: " + full},
  };
  std::map<std::string, std::vector<std::string>> answers;
  const auto read_answers = [&](int ms) {
    platform::net::Address from;
    // Goes on until no datagram has come for `ms`, so one call may collect many answers or none.
    while (const auto got = receive(from, ms)) {
      std::vector<osc::Message> read;
      osc::element(*got, osc::Now{}, read);
      for (const auto& m : read) {
        std::string first;
        for (const auto& a : m.args)
          if (const auto* t = std::get_if<std::string>(&a); t && first.empty()) first = *t;
        // An answer without any text is entered as an empty string, so it still counts and shows
        // up in the comparison at the end.
        answers[m.address].push_back(first);
        // Each answer's last text tells why, but a video's busy news has none.
        const auto* last = m.args.empty() ? nullptr : std::get_if<std::string>(&m.args.back());
        if (m.address != "/tl/video") {
          EXPECT_TRUE(last && last->ends_with(full)) << m.address;
        }
      }
    }
  };
  std::size_t sent = 0;
  for (const Kind& k : kinds) {
    // Each kind has a queue of its own, so each must be filled separately before its last kOver
    // requests are refused.
    for (std::size_t i = 0; i < osc::kRequestCapacity + kOver; ++i, ++sent) {
      (void)client->send_to(osc::encode(k.address, k.args), at());
      // Answers are taken out while the sending goes on. Left to pile up, they could overflow the
      // client's receive buffer, and UDP would drop them without a word.
      if (i % 10 == 9) read_answers(1);
    }
  }
  // Settling says only that the requests were read; their answers may still be on the way, hence
  // the second wait below.
  ASSERT_TRUE(settled(sent, 30.0)) << server->handled() << " handled, " << server->ignored() << " ignored";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  const auto all = [&] {
    std::size_t n = 0;
    for (const auto& [address, firsts] : answers) n += firsts.size();
    return n;
  };
  while (all() < kOver * kinds.size() && std::chrono::steady_clock::now() < deadline) read_answers(5);
  // One more pass after the expected number is in, to catch any surplus answer. Without it a
  // request answered twice could go unnoticed.
  read_answers(50);
  std::map<std::string, std::vector<std::string>> expected;
  for (const Kind& k : kinds)
    for (std::size_t i = 0; i < kOver; ++i) expected[k.answer].push_back(k.says);
  // Only which answers came and how many is compared, not their order.
  for (auto& [address, firsts] : answers) std::sort(firsts.begin(), firsts.end());
  for (auto& [address, firsts] : expected) std::sort(firsts.begin(), firsts.end());
  EXPECT_EQ(answers, expected);
  EXPECT_EQ(server->handled(), osc::kRequestCapacity * kinds.size());
  // A refused request must not wake the application, as it has left nothing in a queue to fetch.
  // With five kinds, that is five times the capacity in wakes and none for the 15 refusals.
  EXPECT_EQ(woken.load(), server->handled()) << "one wake for each request queued";
}

TEST_F(OscTest, AnAnswerTooLargeForADatagramIsCutToFitAndKeepsEveryArgument) {
  using Args = std::vector<osc::Arg>;
  // 40,000 characters of two bytes each make 80,000 bytes, so counting characters instead of bytes
  // would let it through as far too small.
  std::string accents;
  for (int i = 0; i < 40000; ++i) accents += "é";
  struct Case {
    const char* what;
    Args args;
  };
  // Each case holds more text than the 65,507 bytes a UDP datagram can carry over IPv4: 80,000,
  // 90,000 and 100,000 bytes. In the last no single text is too long, so the cut has to come from
  // their sum.
  const std::vector<Case> cases = {
      {"one long text of two-byte characters", {std::int32_t{3}, accents, std::string("short")}},
      {"two long texts", {std::string(50000, 'a'), std::string(40000, 'b'), std::int32_t{1}}},
      {"many middling ones", Args(20, osc::Arg(std::string(5000, 'c')))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto bytes = osc::fitted("/tl/answer", c.args);
    EXPECT_LE(bytes.size(), osc::kDatagramLimit);
    // A lower bound as well, since an answer emptied of its text would also fit. The 64 bytes
    // leave room for padding to four bytes and for cuts made at whole characters.
    EXPECT_GT(bytes.size(), osc::kDatagramLimit - 64) << "cut no further than needed";
    std::vector<osc::Message> read;
    osc::element(bytes, osc::Now{}, read);
    ASSERT_EQ(read.size(), 1u);
    // Arguments are found by their position, so a text may get shorter but may not disappear.
    // Numbers must come through unchanged.
    ASSERT_EQ(read[0].args.size(), c.args.size());
    for (std::size_t i = 0; i < c.args.size(); ++i) {
      const auto* was = std::get_if<std::string>(&c.args[i]);
      const auto* is = std::get_if<std::string>(&read[0].args[i]);
      if (!was) {
        EXPECT_EQ(read[0].args[i], c.args[i]);
        continue;
      }
      ASSERT_TRUE(is);
      // Half of an "é" would be invalid UTF-8, and the reader drops a whole message for that, so a
      // careless cut would cost the entire answer.
      EXPECT_TRUE(tessaline::text::valid_utf8(*is)) << "cut inside a character at " << i;
      if (*is != *was) {
        // A shortened text ends in the ellipsis, itself three bytes in UTF-8. With those taken
        // off, the rest must be an unchanged beginning of the original.
        EXPECT_TRUE(is->ends_with("…")) << i;
        EXPECT_TRUE(was->starts_with(is->substr(0, is->size() - std::string_view("…").size()))) << i;
      }
    }
  }
  const Args small = {std::string("fits")};
  // An answer that already fits must come out byte for byte as encode() writes it.
  EXPECT_EQ(osc::fitted("/tl/answer", small), osc::encode("/tl/answer", small));
}

TEST_F(OscTest, PingIsAnsweredFromTheOscPortAndLibloReadsThePong) {
  // The ping as liblo writes it; the pong forwarded to oscdump, which decodes it on its own.
  (void)client->send_to(liblo_bytes("/tl/ping", "is", {"7", "abc"}), at());
  platform::net::Address from;
  // Pings are not counted as handled, so settled() can't be used to wait for one; the answer
  // itself is the sign.
  const auto pong = receive(from);
  ASSERT_TRUE(pong);
  EXPECT_EQ(from.port, server->port());
  // Binding to port 0 lets the system pick a free port, whose number is then handed to oscdump.
  auto dump_port = platform::net::UdpSocket::bind_loopback(0);
  ASSERT_TRUE(dump_port);
  const std::uint16_t port = *dump_port->local_port();
  // Assigning an error destroys the socket held in `dump_port` and so frees the port; oscdump
  // couldn't bind it otherwise.
  dump_port = std::unexpected(platform::net::BindError{});
  sorvane_test::Child dump({"oscdump", "-L", std::to_string(port)}, {}, root() / "oscdump.log");
  // The pong is sent again every 50 ms, up to 100 times or about 5 s. A datagram that arrives
  // before oscdump has bound its port is lost, and nothing tells the sender.
  for (int i = 0; i < 100 && slurp(root() / "oscdump.log").find("/tl/pong") == std::string::npos; ++i) {
    (void)client->send_to(*pong, {platform::net::kLoopback, port});
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The first two values are the server's own, 11 and its name; the 7 and "abc" are the ping's
  // arguments sent back behind them.
  EXPECT_NE(slurp(root() / "oscdump.log").find("/tl/pong isis 11 \"Sorvane\" 7 \"abc\""), std::string::npos)
      << slurp(root() / "oscdump.log");
  // A blob is left out of the answer; the ping is not counted as handled.
  const Bytes blob = {'/', 't', 'l', '/', 'p', 'i', 'n', 'g', 0, 0, 0, 0, ',', 'b', 0, 0, 0, 0, 0, 1, 9, 0, 0, 0};
  (void)client->send_to(blob, at());
  const auto second = receive(from);
  ASSERT_TRUE(second);
  std::vector<osc::Message> read;
  osc::element(*second, osc::Now{}, read);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].args, (std::vector<osc::Arg>{std::int32_t{11}, std::string("Sorvane")}));
  EXPECT_EQ(server->handled(), 0u);
}

TEST_F(OscTest, TimedBundlesPlayAtTheirStampsAndFarOnesAreRefused) {
  const Bytes note = osc::encode("/tl/note_on", std::vector<osc::Arg>{std::int32_t{60}, std::int32_t{100}});
  const Bytes off = osc::encode("/tl/note_off", std::vector<osc::Arg>{std::int32_t{60}});
  const auto sent_from = std::chrono::steady_clock::now();
  // A time tag holds whole seconds in its upper 32 bits and the fraction of a second in the lower
  // ones. Adding 2^31 therefore moves it by exactly half a second, or 24,000 frames at 48,000 a
  // second.
  const std::uint64_t t = tag_in(2.0);
  (void)client->send_to(bundle_of(t, {note}), at());
  (void)client->send_to(bundle_of(t + (std::uint64_t{1} << 31), {off}), at());  // half a second later
  (void)client->send_to(bundle_of(tag_in(-5.0), {note}), at());
  (void)client->send_to(bundle_of(tag_in(11.0), {note}), at());
  ASSERT_TRUE(settled(4));
  // Each stamp is read against the time its datagram came, somewhere in this span: a loaded
  // machine widens it, and the frames the events land at move by no more than it.
  const double span = 48000.0 * std::chrono::duration<double>(std::chrono::steady_clock::now() - sent_from).count();
  EXPECT_EQ(server->ignored(), 1u) << "more than 10 s ahead";
  const auto got = events();
  // The two notes around the 2 s mark and the one from the past; the one 11 s ahead is not among
  // them. Events stand in the order in which their datagrams came, not by time, so the past note
  // is last here although its time is the earliest.
  ASSERT_EQ(got.size(), 3u);
  // Two seconds ahead, less the time the datagram took to be read.
  EXPECT_LE(got[0].time, kLead + 96000);
  EXPECT_GE(static_cast<double>(got[0].time), static_cast<double>(kLead + 96000) - span - 1.0) << span << " frames";
  EXPECT_NEAR(static_cast<double>(got[1].time - got[0].time), 24000.0, span + 1.0);
  EXPECT_EQ(got[2].time, kLead) << "a stamp in the past plays at once";
}

TEST_F(OscTest, AFloodIntoTheFutureIsCappedAndCounted) {
  // The clock stands still, so nothing comes due: 4,096 are taken, the rest are ignored.
  const Bytes note = osc::encode("/tl/note_on", std::vector<osc::Arg>{std::int32_t{60}, std::int32_t{100}});
  // 5,000 notes against room for 4,096: four datagrams are taken whole, and of the fifth 96 notes
  // are taken and 904 ignored. The limit counts messages, so a bundle can be taken in part.
  const std::size_t per = 1000, datagrams = 5;
  for (std::size_t d = 0; d < datagrams; ++d) {
    (void)client->send_to(bundle_of(tag_in(5.0), std::vector<Bytes>(per, note)), at());
    // Each datagram is settled before the next is sent, so none is lost in a full receive buffer
    // and the totals are exact.
    ASSERT_TRUE(settled((d + 1) * per));
  }
  EXPECT_EQ(server->handled(), osc::kScheduledCapacity);
  EXPECT_EQ(server->ignored(), per * datagrams - osc::kScheduledCapacity);
  EXPECT_EQ(events().size(), osc::kScheduledCapacity);
  // Once the clock has passed them there is room again.
  links.clock->advance(48000 * 6, std::chrono::steady_clock::now());
  (void)client->send_to(note, at());
  // The clock has moved by 288,000 frames. The notes were stamped at most 5 s ahead and so lie no
  // later than 240,000 plus the lead of 960, which puts all of them behind it.
  ASSERT_TRUE(settled(per * datagrams + 1));
  EXPECT_EQ(server->handled(), osc::kScheduledCapacity + 1);
}

TEST_F(OscTest, LimitingReportsGoToTheLastSubscriberUntilTheLimiterRests) {
  const auto subscribe = [&](int on) {
    (void)client->send_to(osc::encode("/tl/limiting", std::vector<osc::Arg>{std::int32_t{on}}), at());
  };
  // The next report: one is awaited as long as a loaded machine may take, its absence for a few
  // report periods.
  const auto report = [&](int ms = 400) -> std::optional<float> {
    platform::net::Address from;
    const auto got = receive(from, ms);
    // Nothing within `ms` means no report. The tests of silence use the short default, and where a
    // report is expected a long wait is passed instead.
    if (!got) return std::nullopt;
    std::vector<osc::Message> m;
    osc::element(*got, osc::Now{}, m);
    EXPECT_EQ(m.at(0).address, "/tl/limiting_db");
    EXPECT_EQ(m.at(0).args.at(1), osc::Arg(std::string("Sorvane")));
    return std::get<float>(m.at(0).args.at(0));
  };
  subscribe(1);
  ASSERT_TRUE(settled(1));
  // The reports give tenths of a decibel, and it is the rounded figure that decides whether there
  // is anything to tell.
  links.stats->reduction_b.store(0.04f);
  EXPECT_FALSE(report()) << "0.04 dB rounds to 0.0: nothing to say";
  for (int i = 0; i < 3; ++i) {
    // Stored afresh for each round, since one value doesn't keep the reports going: once the
    // storing stops, the next report says 0.0.
    links.stats->reduction_b.store(2.26f);
    const auto r = report(20000);
    ASSERT_TRUE(r);
    // 2.26 rounds to 2.3. The comparison is exact, so the server has to send the very float
    // nearest to 2.3.
    EXPECT_EQ(*r, 2.3f);
  }
  const auto last = report(20000);
  ASSERT_TRUE(last);
  EXPECT_EQ(*last, 0.0f) << "one report of rest after the last";
  EXPECT_FALSE(report());
  subscribe(0);
  // The new value may be stored only after the unsubscribing has been read, or a report could
  // still go out rightly and fail the check.
  ASSERT_TRUE(settled(2));
  links.stats->reduction_b.store(3.0f);
  EXPECT_FALSE(report());
}

TEST_F(OscTest, APictureColourIsAnsweredWithItsNoteColourOrWhyNot) {
  const auto picture = root() / "backdrop.png";
  // 40 of the 64 columns are orange and 24 blue, so one colour clearly has the larger share.
  video_test::write_png(picture, 64, 48, [](unsigned x, unsigned) {
    return x < 40 ? tessaline::video_ask::Rgb{230, 120, 20} : tessaline::video_ask::Rgb{20, 60, 200};
  });
  // The fixture gives the server this same function, so the test is about carrying and writing out
  // the result, not about which colour is picked. The error text for the missing file is fetched
  // in the same way.
  const auto expected = tessaline::video::hand::picture_colour(picture);
  ASSERT_TRUE(expected) << expected.error();
  const auto missing = root() / "gone.png";
  const auto why = tessaline::video::hand::picture_colour(missing);
  ASSERT_FALSE(why);
  struct Case {
    std::filesystem::path path;
    std::vector<osc::Arg> answer;
  };
  const Case cases[] = {
      {picture, {std::string("color"), fmt::format("#{:02X}{:02X}{:02X}", (*expected)[0], (*expected)[1], (*expected)[2])}},
      {missing, {std::string("failed"), why.error()}},
  };
  for (const auto& c : cases) {
    (void)client->send_to(osc::encode("/tl/picture_color", std::vector<osc::Arg>{c.path.string()}), at());
    platform::net::Address from;
    const auto got = receive(from, 10000);
    ASSERT_TRUE(got) << c.path;
    std::vector<osc::Message> m;
    osc::element(*got, osc::Now{}, m);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].address, "/tl/picture_color");
    EXPECT_EQ(m[0].args, c.answer) << c.path;
    EXPECT_NE(from.port, server->port()) << "replies of this kind come from a socket of their own";
  }
}

TEST_F(OscTest, LiveOutputHoldsMessagesUntilDueAndSilencesItsTarget) {
  struct Got {
    std::mutex lock;
    std::vector<std::pair<std::chrono::steady_clock::time_point, osc::MidiBytes>> messages;
  };
  // The route's function holds its own share of the record, so the record lives as long as either
  // side needs it. The lock is needed because messages are added from the server's side while the
  // test reads.
  auto got = std::make_shared<Got>();
  server->route([got](const osc::MidiBytes& m) {
    std::lock_guard g(got->lock);
    got->messages.emplace_back(std::chrono::steady_clock::now(), m);
  });
  // Taken before any stamp is made, so the delays measured from it can't come out shorter through
  // slow sending.
  const auto sent_at = std::chrono::steady_clock::now();
  const Bytes late = osc::encode("/tl/note_on", std::vector<osc::Arg>{std::int32_t{62}, std::int32_t{90}});
  const Bytes early = osc::encode("/tl/note_on", std::vector<osc::Arg>{std::int32_t{61}, std::int32_t{90}});
  const Bytes now = osc::encode("/tl/cc", std::vector<osc::Arg>{std::int32_t{64}, std::int32_t{127}, std::int32_t{2}});
  // Due only after 5 s, so it is normally still held when the output is turned off, and must then
  // be dropped, not sent early.
  const Bytes never = osc::encode("/tl/note_off", std::vector<osc::Arg>{std::int32_t{61}});
  (void)client->send_to(bundle_of(tag_in(0.6), {late}), at());
  (void)client->send_to(bundle_of(tag_in(0.3), {early}), at());
  (void)client->send_to(now, at());
  (void)client->send_to(bundle_of(tag_in(5.0), {never}), at());
  // A held message counts as handled when it is taken, not when it goes out, so this returns long
  // before the stamps are due.
  ASSERT_TRUE(settled(4));
  EXPECT_TRUE(events().empty()) << "nothing reaches the player while the live output is on";
  // Until the two held messages have gone out, however late a loaded machine lets them.
  const auto arrived = [&] {
    std::lock_guard g(got->lock);
    return got->messages.size();
  };
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (arrived() < 3 && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_GE(arrived(), 3u) << "the held messages had not gone out after 30 s";
  // Turning the route off sends the silencing messages before the call returns; the count below is
  // read straight after it. The lock may be taken only afterwards, since the route's function
  // needs it for each of them and would otherwise block for good.
  server->route(nullptr);
  std::lock_guard g(got->lock);
  // Three played messages, then two for each of the 16 channels. The exact count also shows that
  // the note-off due at 5 s never went out.
  ASSERT_EQ(got->messages.size(), 3u + 32u);
  // The controller message had no stamp and went out at once, on channel 2, which is 1 in the
  // status byte 0xB1. The notes follow by when they are due, 61 before 62, although 62 was sent
  // first.
  EXPECT_EQ(got->messages[0].second, (osc::MidiBytes{0xB1, 64, 127}));
  EXPECT_EQ(got->messages[1].second, (osc::MidiBytes{0x90, 61, 90}));
  EXPECT_EQ(got->messages[2].second, (osc::MidiBytes{0x90, 62, 90}));
  const auto ms = [&](std::size_t i) {
    return std::chrono::duration<double, std::milli>(got->messages[i].first - sent_at).count();
  };
  // Held until due: a loaded machine makes them later, never earlier.
  EXPECT_GE(ms(1), 240.0);
  EXPECT_GE(ms(2), 540.0);
  // For each channel the sustain pedal is lifted first (controller 64 at 0) and all notes are
  // ended after it (controller 123). Channel 16 has c = 15 and fills the places 33 and 34, the
  // last of the 35.
  for (std::uint8_t c = 0; c < 16; ++c) {
    EXPECT_EQ(got->messages[3 + 2 * c].second, (osc::MidiBytes{static_cast<std::uint8_t>(0xB0 | c), 64, 0}));
    EXPECT_EQ(got->messages[4 + 2 * c].second, (osc::MidiBytes{static_cast<std::uint8_t>(0xB0 | c), 123, 0}));
  }
}

TEST_F(OscTest, TheServerStopsAtOnceAndItsPortCanBeTakenAgain) {
  const std::uint16_t port = server->port();
  // The fixture's server still holds the port, so a second one must be refused and not share it,
  // which would split the datagrams between the two.
  auto blocked = osc::listen(links, port, "Sorvane");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "port " + std::to_string(port) + " is in use by another program");
  const auto t0 = std::chrono::steady_clock::now();
  // Destroying the server has to end its threads and free the port before it returns, as the same
  // port is asked for again right below.
  server.reset();
  // Not held by a receive or the report thread's wait: a bound far above an idle machine's.
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(took, 5.0) << "stopping took " << took << " s";
  auto again = osc::listen(links, port, "Sorvane");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ((*again)->port(), port);
}

}  // namespace

namespace {

TEST_F(OscTest, ARenderAnswerGoesToWhoeverAskedFromASocketOfItsOwn) {
  (void)client->send_to(osc::encode("/tl/render", std::vector<osc::Arg>{std::string("a.mid"), std::string("b.wav"),
                                                                         std::int32_t{9}}),
                        at());
  ASSERT_TRUE(settled(1));
  osc::RenderAsk ask;
  ASSERT_TRUE(server->requests().renders.pop(ask));
  // The request carries all that its answer needs, so whoever popped it can reply without going
  // back to the server: id 9 and the output "b.wav" in the answer come from the request, the
  // status and the text from this call.
  ask.answer("busy", "Sorvane is rendering another part.");
  platform::net::Address from;
  const auto got = receive(from);
  ASSERT_TRUE(got);
  std::vector<osc::Message> m;
  osc::element(*got, osc::Now{}, m);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].address, "/tl/rendered");
  EXPECT_EQ(m[0].args, (std::vector<osc::Arg>{std::int32_t{9}, std::string("busy"), std::string("b.wav"),
                                               std::string("Sorvane is rendering another part.")}));
  // Without a return address nothing is sent.
  ask.to.reset();
  ask.answer("done", "");
  // A short wait is enough to show silence; each run of the test has to sit through all of it.
  EXPECT_FALSE(receive(from, 200));
}

}  // namespace
