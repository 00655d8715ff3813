// Song videos through the application state: the companion's requests read by position, refused
// with one "failed" each or made through the real video module, their news read back over
// loopback by liblo's oscdump; cancels during the sound and the frames, and the App dropped
// mid-video, leave one "cancelled" and no file; the window's box through Make, Close and back.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/udp.hpp"
#include "tessaline-core/midi/to_smf.hpp"
#include "tessaline/video_ask/make_video_args.hpp"
#include "tessaline/live/video_asks.hpp"
#include "tessaline/osc/message.hpp"
#include "tessaline/osc/server.hpp"
#include "tests/app/app_fixture.hpp"
#include "tests/support/processes.hpp"

namespace {

namespace fs = std::filesystem;
namespace video_ask = tessaline::video_ask;
namespace video_module = tessaline::video_module;
namespace midi = tessaline_core::midi;
using namespace tessaline::live;
using tessaline::osc::Arg;
using Args = std::vector<Arg>;
using platform::net::Address;
using platform::net::UdpSocket;

// A missing file gives an empty string, which lets the log be polled before oscdump has written to
// it.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The files a folder holds, by name.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  // With the error code a folder that doesn't exist gives an empty list instead of throwing, so
  // "no files" also holds when the folder was never made.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
  // Directory order is unspecified; sorting lets whole lists be compared.
  std::sort(out.begin(), out.end());
  return out;
}

// liblo's oscdump on a port of its own: what it printed of the "/tl/video" news, one
// `state number "text"` a line.
class Dump {
 public:
  // The constructor returns once oscdump is known to listen, so news sent afterwards has a
  // receiver. Datagrams sent to a port nobody has bound yet are simply lost.
  explicit Dump(const fs::path& log) : log_(log) {
    // Binding to port 0 lets the system choose a free port. The socket lives only inside this if,
    // so the port is free again when oscdump binds it.
    if (auto s = UdpSocket::bind_loopback(0)) port_ = s->local_port().value_or(0);
    // The -L option keeps oscdump's output line-buffered although it goes to a file; otherwise the
    // news would sit in its buffer while the test waits.
    child_.emplace(std::vector<std::string>{"oscdump", "-L", std::to_string(port_)}, std::vector<std::string>{}, log_);
    // Listening once a probe shows.
    auto probe = UdpSocket::bind_loopback(0);
    const auto bytes = tessaline::osc::encode("/probe", {});
    // The probe is sent again each round because the early ones may come before oscdump has bound
    // its port. It gives up after 200 rounds of 25 ms, about 5 s.
    for (int i = 0; i < 200 && slurp(log_).find("/probe") == std::string::npos; ++i) {
      (void)probe->send_to(bytes, to());
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  Address to() const { return {platform::net::kLoopback, port_}; }
  std::vector<std::string> news() const {
    std::vector<std::string> out;
    const std::string log = slurp(log_);
    std::size_t at = 0;
    // Only text that ends in a newline counts, so a line oscdump is still writing is left for the
    // next read.
    for (std::size_t nl; (nl = log.find('\n', at)) != std::string::npos; at = nl + 1) {
      const std::string line = log.substr(at, nl - at);
      // "sis" are the OSC types of the news: string, int, string. The searched text is 14
      // characters long, hence the p + 14; whatever stands before it on the line is dropped, and
      // the probes' lines don't match at all.
      const auto p = line.find("/tl/video sis ");
      if (p != std::string::npos) out.push_back(line.substr(p + 14));
    }
    return out;
  }
  // Waits (20 s at most) until `n` news have come.
  std::vector<std::string> wait_for(std::size_t n) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (news().size() < n && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return news();
  }
  // Waits (20 s at most) until the latest news is an outcome: "progress" news may come first in
  // any number, and a datagram sent last may still be on its way when others are read.
  std::vector<std::string> wait_for_outcome() const {
    // The log quotes strings, so the opening and closing quotes are part of what is compared.
    const auto outcome = [](const std::vector<std::string>& n) {
      if (n.empty()) return false;
      const std::string& last = n.back();
      return last.starts_with("\"done\"") || last.starts_with("\"failed\"") || last.starts_with("\"cancelled\"");
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!outcome(news()) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return news();
  }

 private:
  fs::path log_;
  std::uint16_t port_ = 0;
  // Optional because the process can start only in the constructor's body, once the port is known.
  std::optional<sorvane_test::Child> child_;
};

// Left as the default request has it.
const Arg kSkip = tessaline::osc::Other{};

bool begins(const std::string& s, std::string_view with) { return s.rfind(with, 0) == 0; }

// Gives the video tests a song to make, a home folder under the test's root, and ways to tick in
// real time. The App takes up a run's progress and outcome when it is ticked, so a test that waits
// for a video has to keep ticking; sleeping alone would never show the end.
class VideoTest : public sorvane_test::AppTest {
 protected:
  // A song of one note held `seconds`.
  fs::path song(double seconds, const std::string& name = "song.mid") const {
    // Note 60 goes down at 0 and up at `seconds`, so the argument is also the length of the song.
    const std::vector<midi::TakeEvent> events{{0.0, 0, midi::NoteOn{60, 90}}, {seconds, 0, midi::NoteOff{60}}};
    const auto bytes = midi::to_smf(events);
    const auto path = root() / name;
    // The stream is a temporary, closed at the end of this statement: the file is complete before
    // its path is returned.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // The App's arguments with a home folder of its own, as TESSALINE_HOME or a home beside the
  // program gives: not the user folder (the data folder's "sorvane", without a documents folder).
  AppConfig at_home(AppConfig args = {}) const {
    // A home the test has chosen itself is left alone.
    if (args.home.empty()) args.home = root() / "own-home";
    return args;
  }
  // Hides the fixture's start so that a test can't forget the home folder. Tests that call
  // App::create themselves must pass at_home() on their own, or videos() would name the wrong
  // folder.
  App& start(AppConfig args = {}) { return AppTest::start(at_home(std::move(args))); }
  // The own videos folder: beside the recordings of the App's home.
  fs::path videos() const { return root() / "own-home" / "videos"; }
  // A companion's request for `midi` without the end card, its news to `to`.
  static video_ask::Request companion(const fs::path& midi, std::optional<Address> to, Args extra = {}) {
    // These are positions 0 to 7 of a request: song, title, the companion's text, second, theme,
    // shape, tag and end card. The card is off to keep the videos short.
    Args args{midi.string(), std::string("Test"), std::string(""), std::string(""), std::string(""), std::string(""),
              std::int32_t{1}, std::int32_t{0}};
    for (std::size_t i = 0; i < extra.size(); ++i) {
      if (i < args.size()) {
        // A skipped position below 8 keeps the value given above. From 8 on there is none to keep,
        // so the Other is passed along and is read as an argument not given.
        if (!std::holds_alternative<tessaline::osc::Other>(extra[i])) args[i] = extra[i];
        continue;
      }
      args.push_back(extra[i]);
    }
    // The arguments go through the same reading as a real request, so a wrong choice becomes a
    // message inside the request instead of failing here.
    return video_request_from(args, to);
  }
  // Ticks (real time, 120 s at most) until the video being made has its outcome.
  bool tick_to_the_end() {
    // Also true at once when no video was ever started, so callers check making() first.
    return tick_until_long([&] { return !app->videos().making(); }, std::chrono::seconds(120));
  }
  // The box closed after one of its answers, a video that answer started cancelled and ticked
  // to its end.
  void close_the_box() {
    if (app->videos().making()) {
      app->videos().cancel();
      // An ASSERT leaves only this function, which is why callers wrap it in
      // ASSERT_NO_FATAL_FAILURE.
      ASSERT_TRUE(tick_to_the_end());
    }
    app->view().close();
  }
  // The limit is measured on the real clock, whatever clock the App was given, because the real
  // video work takes real time. The condition is tested after each tick, so at least one tick
  // happens.
  bool tick_until_long(const std::function<bool()>& pred, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      app->tick();
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  std::uint32_t per_mille() const {
    // Zero when no video is being made, so waiting for a value above some mark can't succeed on a
    // run that has already ended.
    return app->videos().making() ? app->videos().per_mille() : 0u;
  }
  // An App whose clock is the real one, so that news are a second apart in real time.
  App& real_clock() {
    auto s = sorvane_test::fake_services(world);
    // Only the clock is replaced; the other services stay the fixture's fakes.
    s.now = [] { return std::chrono::steady_clock::now(); };
    auto made = App::create(at_home(), std::move(s));
    // EXPECT and not ASSERT, since ASSERT can't be used in a function that returns a value.
    EXPECT_TRUE(made) << (made ? "" : made.error());
    app = std::move(*made);
    return *app;
  }
};

TEST_F(VideoTest, TheCompanionsArgumentsAreReadByPositionMissingOrWronglyTypedOnesAbsent) {
  const std::string pic = (root() / "p.jpg").string();
  // One byte is enough: reading the request keeps the picture's path and doesn't decode the
  // picture.
  std::ofstream(pic) << "x";
  // The values differ from the plain form on purpose: a title of blanks, a theme in small letters
  // beside a shape in capitals, switches sent as floats and a colour in mixed case. The title then
  // comes from My_tune.mid, without the ending and with the underscore as a space.
  const Args full{std::string("/s/My_tune.mid"), std::string("  "), std::string("extra"), std::string("Ana"),
                  std::string("warm"), std::string("LANDSCAPE"), 0.0f, std::int32_t{0}, std::string("brindlewick"),
                  pic, std::string("#0a0B0c"), 2.5f, 499.5f};
  const auto r = video_request_from(full, Address{platform::net::kLoopback, 9}) ;
  EXPECT_EQ(r.midi, "/s/My_tune.mid");
  EXPECT_EQ(r.title, "My tune") << "a blank title is the file's";
  EXPECT_EQ(r.companion_text, "extra");
  // The folder is either an error or an optional: "brindlewick" gives the companion's folder,
  // while an absent argument gives a value that holds an empty optional, as checked further down.
  EXPECT_EQ(r.folder.value(), std::optional(video_ask::VideoFolder::Companion));
  EXPECT_EQ(r.reply, (Address{platform::net::kLoopback, 9}));
  const auto& c = std::get<video_ask::Choices>(r.choices);
  EXPECT_EQ(c.second, "Ana");
  EXPECT_EQ(c.theme, video_ask::ThemeName::Warm);
  EXPECT_TRUE(c.landscape);
  EXPECT_FALSE(c.tag) << "0.0 is off";
  EXPECT_FALSE(c.card);
  EXPECT_TRUE(c.bar) << "2.5 is on";
  EXPECT_EQ(c.picture, fs::path(pic));
  // The two-digit hex pairs 0a, 0B and 0c are 10, 11 and 12, in either case of letter.
  EXPECT_EQ(c.note, (video_ask::NoteColour{video_ask::Way::Picker, {10, 11, 12}}));
  EXPECT_EQ(c.position_wide, 500) << "499.5 rounds away from zero";

  struct Case {
    Args args;
    std::string what;  // the choices' message, or "" for choices
  };
  // A wrong type and a wrong value are told apart: a number where the theme belongs is ignored,
  // but the text "blue" there is a mistake to be told to the sender, so choices holds a message in
  // place of the Choices.
  const Case wrong[] = {
      // Texts at switch positions and numbers at text positions count as not given.
      {{std::string("/s.mid"), std::int32_t{5}, std::int32_t{1}, 3.0f, std::int32_t{2}, std::int32_t{7},
        std::string("off"), std::string("off"), std::int32_t{1}, std::int32_t{1}, std::int32_t{1},
        std::string("no"), std::string("12")},
       ""},
      {{std::string("/s.mid")}, ""},
      {{}, ""},
      {{std::string("/s.mid"), std::string(""), std::string(""), std::string(""), std::string("blue")},
       "The video's colors must be Ondra, Warm or Light, not “blue”."},
  };
  for (const auto& w : wrong) {
    const auto got = video_request_from(w.args, std::nullopt);
    const auto* message = std::get_if<std::string>(&got.choices);
    EXPECT_EQ(message ? *message : "", w.what);
    // With a message there are no Choices to look at, and std::get would throw.
    if (message) continue;
    const auto& d = std::get<video_ask::Choices>(got.choices);
    EXPECT_EQ(d, video_ask::Choices{}) << "every wrongly typed value at its default";
    EXPECT_FALSE(got.companion_text);
    EXPECT_TRUE(got.folder && !*got.folder);
  }
  // With no arguments at all the reading still succeeds and leaves an empty path.
  EXPECT_EQ(video_request_from(Args{}, std::nullopt).midi, fs::path());
  // A title of 250 characters is cut to its first 200, not refused.
  const auto long_title = video_request_from(Args{std::string("/s.mid"), std::string(250, 'x')}, std::nullopt);
  EXPECT_EQ(long_title.title, std::string(200, 'x'));
  // Converting a NaN or a float beyond the integer's range directly is undefined in C++, so both
  // need an answer of their own: NaN becomes 0, and 3e30 stops at the largest 64-bit value. A half
  // rounds away from zero, so -2.5 gives -3.
  EXPECT_EQ(arg_number(Args{std::numeric_limits<float>::quiet_NaN()}, 0), 0);
  EXPECT_EQ(arg_number(Args{-2.5f}, 0), -3);
  EXPECT_EQ(arg_number(Args{3e30f}, 0), std::numeric_limits<std::int64_t>::max());
}

TEST_F(VideoTest, TheTimeLeftFromTheEncoderOrEstimatedFromTheTimeSoFar) {
  // The largest value stands for an encoder that gives no time; one less is already a real number
  // of seconds.
  constexpr std::uint32_t kUnknown = std::numeric_limits<std::uint32_t>::max();
  // At 15 per mille there is too little to estimate from, so the text is empty.
  EXPECT_EQ(video_time_left(15, kUnknown, 20.0), "");
  EXPECT_EQ(video_time_left(500, kUnknown, 20.0), "0:20 left");
  EXPECT_EQ(video_time_left(20, kUnknown, 1.0), "0:49 left");
  // A time from the encoder wins over the estimate, which would be about 12 s here: 187 s is 3:07.
  EXPECT_EQ(video_time_left(300, 187, 5.0), "3:07 left");
  // The largest real value must not overflow: 4294967294 s is 71582788 whole minutes and 14 s. It
  // is shown even at 1 per mille, because the lower limit is for estimates only.
  EXPECT_EQ(video_time_left(1, kUnknown - 1, 0.0), "71582788:14 left");
}

TEST_F(VideoTest, EachRefusedRequestIsOneFailedNewsAndTheStatusLine) {
  Dump dump(root() / "oscdump.log");
  App& a = start();
  const fs::path good = song(1.0);
  const fs::path kar = song(1.0, "tune.kar");
  const fs::path fifo = root() / "x.mid";
  // Opening a FIFO to read blocks until someone opens it to write. Nobody does here, so code that
  // opened it would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    video_ask::Request request;
    std::string message;
  };
  // The skips count positions: five of them lead to the shape, eight to the folder and nine to the
  // picture. The wrong shape and folder are quoted back in small letters, "Round" as “round”.
  const std::vector<Case> cases = {
      {companion(good, dump.to(), {kSkip, kSkip, kSkip, kSkip, std::string("blue")}),
       "The video's colors must be Ondra, Warm or Light, not “blue”."},
      {companion(good, dump.to(), {kSkip, kSkip, kSkip, kSkip, kSkip, std::string("Round")}),
       "The video's shape must be vertical or landscape, not “round”."},
      {companion(good, dump.to(), {kSkip, kSkip, kSkip, kSkip, kSkip, kSkip, kSkip, kSkip, std::string("Videos")}),
       "The video's folder must be brindlewick or sorvane, not “videos”."},
      {companion(good, dump.to(), {kSkip, kSkip, kSkip, kSkip, kSkip, kSkip, kSkip, kSkip, kSkip,
                                   std::string("rel.png")}),
       "The background picture rel.png couldn't be read. Choose a JPEG or PNG photo."},
      {companion(kar, dump.to()), "That isn't a MIDI file Sorvane can open: " + kar.string() + "."},
      {companion("song.mid", dump.to()), "The MIDI file song.mid must be named by its whole path on this PC."},
      // A FIFO from any local sender is refused without being opened: nothing waits on it.
      {companion(fifo, dump.to()), "That isn't a MIDI file Sorvane can open: " + fifo.string() + "."},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    a.open_video(c.request);
    EXPECT_EQ(a.status(), c.message);
    EXPECT_FALSE(a.videos().making());
    // The number in the news is the percentage, 0 for a video that never began.
    expected.push_back("\"failed\" 0 \"" + c.message + "\"");
  }
  // Comparing the whole list also proves the order, and that no refusal sent a "started" first.
  EXPECT_EQ(dump.wait_for(expected.size()), expected);
}

TEST_F(VideoTest, ACompanionsVideoIsStartedProgressesAtMostOnceASecondAndIsDoneWithItsPath) {
  Dump dump(root() / "oscdump.log");
  App& a = real_clock();
  // Taken before the request, so the measured time is never shorter than the run itself and the
  // limit on the progress news holds.
  const auto began = std::chrono::steady_clock::now();
  a.open_video(companion(song(2.0), dump.to()));
  ASSERT_TRUE(a.videos().making()) << a.status();
  EXPECT_EQ(a.status(), "Making a video for Brindlewick.");
  // No tick lies between the two requests, so the "busy" is sent before any progress can be; that
  // is why it is expected as the second news. The second song isn't queued either: one video is in
  // the folder at the end.
  a.open_video(companion(song(1.0, "second.mid"), dump.to()));  // one at a time
  ASSERT_TRUE(tick_to_the_end()) << "no outcome within 120 s";
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

  // The App is finished by now, but its last datagram still has to pass through oscdump into the
  // log.
  const auto news = dump.wait_for_outcome();
  ASSERT_GE(news.size(), 3u);
  EXPECT_EQ(news[0], "\"started\" 0 \"\"");
  EXPECT_EQ(news[1], "\"busy\" 0 \"\"");
  const std::vector<std::string> made = names_in(videos());
  ASSERT_EQ(made.size(), 1u) << "one video, no part file";
  const fs::path path = videos() / made[0];
  EXPECT_TRUE(made[0].ends_with(".mp4")) << made[0];
  EXPECT_EQ(news.back(), "\"done\" 100 \"" + path.string() + "\"");
  std::size_t progress = 0;
  // Everything between the "busy" and the outcome must be progress, so the loop starts at 2 and
  // leaves out the last entry.
  for (std::size_t i = 2; i + 1 < news.size(); ++i) {
    EXPECT_TRUE(begins(news[i], "\"progress\" ")) << news[i];
    ++progress;
  }
  // One news at once and then one for each full second: a run of 3.4 s may send 3 + 1 = 4.
  EXPECT_LE(progress, static_cast<std::size_t>(std::floor(seconds)) + 1) << seconds << " s";
  // The song of 2 s gives a video of 0:04. How long the making took varies, so the check stops
  // before it.
  EXPECT_TRUE(begins(a.status(), "Saved the video " + path.string() + " (0:04, made in ")) << a.status();
  ASSERT_TRUE(a.videos().saved());
  EXPECT_EQ(a.videos().saved()->path, path);
  EXPECT_EQ(a.videos().saved()->message, a.status());
}

// The App listening for OSC; requests and cancels come from `client`, whose news are read back.
class CompanionVideo : public VideoTest {
 protected:
  void SetUp() override {
    VideoTest::SetUp();
    AppConfig args;
    start(std::move(args));
    ASSERT_TRUE(app->osc_listener().server()) << app->status();
    // The build the start sets off must be over first; otherwise a test that closes the gate and
    // counts `started` could take it for the video's.
    ASSERT_TRUE(world->wait([&] { return world->finished >= 1; }));
  }
  void send(std::string_view address, const Args& args) {
    const auto bytes = tessaline::osc::encode(address, args);
    // The server's port is asked for at each send, as the system may have chosen it.
    ASSERT_TRUE(client.send_to(bytes, {platform::net::kLoopback, app->osc_listener().server()->port()}));
  }
  // The news that came back by now (and while ticking for `ms`).
  std::vector<std::string> take_news(int ms = 0) {
    std::vector<std::uint8_t> buffer(2048);
    Address from;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
      app->tick();
      while (auto n = client.receive_within(buffer, from, 1)) {
        std::vector<tessaline::osc::Message> got;
        // Decodes the datagram into its messages; a single datagram may hold several.
        tessaline::osc::element(std::span(buffer).first(*n), tessaline::osc::Now{}, got);
        // Only the state, the first argument, is kept, so these tests compare plain words such as
        // "started".
        for (const auto& m : got)
          if (m.address == "/tl/video") news.push_back(std::get<std::string>(m.args[0]));
      }
    } while (std::chrono::steady_clock::now() < until);
    return news;
  }
  Args request(const fs::path& midi) {
    // The same eight positions as companion() fills, again with the end card off.
    return {midi.string(), std::string("Cancelled"), std::string(""), std::string(""), std::string(""),
            std::string(""), std::int32_t{1}, std::int32_t{0}};
  }
  UdpSocket client = *UdpSocket::bind_loopback(0);
  std::vector<std::string> news;
};

TEST_F(CompanionVideo, ACancelDuringTheSoundLeavesNeitherAPartFileNorAVideo) {
  {
    // The builds read `open` on other threads, so it is changed under the lock.
    std::lock_guard g(world->lock);
    world->open = false;  // the video's sound is built at the gate: the run waits in its sound step
  }
  // The count is taken before the request; a higher one later must then be the video's own build.
  const std::size_t before = [&] {
    std::lock_guard g(world->lock);
    return world->started;
  }();
  send("/tl/make_video", request(song(2.0)));
  // The request comes over the network, so several ticks may pass before the App has it.
  ASSERT_TRUE(tick_until([&] { return app->videos().making(); }));
  ASSERT_TRUE(world->wait([&] { return world->started > before; })) << "the sound's build never began";
  // The sound has the share of the progress below 250 per mille; the tests of the frames wait for
  // more than that.
  EXPECT_LT(per_mille(), 250u);
  EXPECT_FALSE(names_in(videos()).empty()) << "the part file is made before the sound";
  send("/tl/cancel_video", {});
  // The gate may open only after the App has taken the cancel in. Opened sooner, the run could
  // leave its sound step and go on to the frames before it was told to stop.
  ASSERT_TRUE(tick_until([&] { return app->videos().making() && app->videos().cancel_asked(); }));
  world->open_gate();
  ASSERT_TRUE(tick_to_the_end());
  // The App has its outcome, but the news may still be on the way to the client.
  take_news(200);
  EXPECT_EQ(news, (std::vector<std::string>{"started", "cancelled"}));
  EXPECT_EQ(app->status(), "The video was cancelled. Nothing was saved.");
  EXPECT_EQ(names_in(videos()), std::vector<std::string>{});
}

TEST_F(CompanionVideo, ACancelDuringTheFramesLeavesNeitherAPartFileNorAVideo) {
  send("/tl/make_video", request(song(3.0)));
  // Above 300 per mille the run is well past its sound step.
  ASSERT_TRUE(tick_until_long([&] { return per_mille() > 300; }, std::chrono::seconds(60)))
      << "the frames never began: " << app->status();
  EXPECT_TRUE(begins(app->status(), "Making a video for Brindlewick: ")) << app->status();
  // Both endings are right: the status gives a percentage as long as no time left can be told.
  EXPECT_TRUE(app->status().ends_with(" left.") || app->status().ends_with("%.")) << app->status();
  EXPECT_EQ(app->status().find("Make video"), std::string::npos) << "Make video does not stop it";
  // Make video in the window has no box to bring back for a companion's video, so it explains
  // itself in the status line and opens nothing.
  app->make_video();
  EXPECT_EQ(app->status(), "A video is being made for Brindlewick; Brindlewick shows how far it is.");
  EXPECT_FALSE(app->view().dialog());
  send("/tl/cancel_video", {});
  ASSERT_TRUE(tick_to_the_end());
  take_news(200);
  // Any number of progress news may lie between, so the first, the last and the count of
  // "cancelled" are checked instead of the whole list.
  ASSERT_GE(news.size(), 2u);
  EXPECT_EQ(news.front(), "started");
  EXPECT_EQ(news.back(), "cancelled");
  EXPECT_EQ(std::count(news.begin(), news.end(), "cancelled"), 1);
  EXPECT_EQ(names_in(videos()), std::vector<std::string>{});
  send("/tl/cancel_video", {});  // no video: nothing
  EXPECT_EQ(take_news(100).size(), news.size());
}

TEST_F(CompanionVideo, AHundredRequestsAtOnceStartOneAndAreEachAnswered) {
  {
    std::lock_guard g(world->lock);
    // Without the closed gate the first video might end early, and a later request would start a
    // second one.
    world->open = false;  // the video waits in its sound step: it stays running
  }
  constexpr std::size_t kAsked = 100;
  std::vector<std::uint8_t> buffer(2048);
  Address from;
  // Like take_news but without a tick, because the App must not take any request before all of
  // them are in.
  const auto read = [&](int ms) {
    while (auto n = client.receive_within(buffer, from, ms)) {
      std::vector<tessaline::osc::Message> got;
      tessaline::osc::element(std::span(buffer).first(*n), tessaline::osc::Now{}, got);
      for (const auto& m : got)
        if (m.address == "/tl/video") news.push_back(std::get<std::string>(m.args[0]));
    }
  };
  // No tick while they come: those beyond the queue are answered by the server.
  const Args asked = request(song(2.0));
  // Handled and ignored are added because a request beyond the queue still counts as dealt with;
  // the sum rises by one for each message either way.
  const std::uint64_t before = app->osc_listener().server()->handled() + app->osc_listener().server()->ignored();
  for (std::size_t i = 0; i < kAsked; ++i) {
    send("/tl/make_video", asked);
    // Reading after every tenth request keeps the answers from filling the client's receive
    // buffer, where UDP would drop the excess and the count would come out short.
    if (i % 10 == 9) read(1);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Waits until the server has dealt with all hundred, so that the single tick below finds the
  // whole queue.
  while (app->osc_listener().server()->handled() + app->osc_listener().server()->ignored() < before + kAsked &&
         std::chrono::steady_clock::now() < deadline)
    read(5);
  app->tick();  // one tick: the first starts, the others find it running
  while (news.size() < kAsked && std::chrono::steady_clock::now() < deadline) read(5);
  EXPECT_EQ(news.size(), kAsked);
  EXPECT_EQ(std::count(news.begin(), news.end(), "started"), 1);
  // One request starts and the other 99 are told "busy", whether the server or the App answers
  // them.
  EXPECT_EQ(std::count(news.begin(), news.end(), "busy"), static_cast<std::ptrdiff_t>(kAsked - 1));
  ASSERT_TRUE(app->videos().making());
  // The cancel is asked for before the gate opens, so the run stops soon after and doesn't make
  // the whole video.
  app->videos().cancel();
  world->open_gate();
  ASSERT_TRUE(tick_to_the_end());
}

TEST_F(VideoTest, TheAppDroppedMidVideoSendsOneCancelledAfterItsThreadAndLeavesNoPartFile) {
  Dump dump(root() / "oscdump.log");
  App& a = start();
  a.open_video(companion(song(3.0), dump.to()));
  ASSERT_TRUE(a.videos().making()) << a.status();
  // Above 260 per mille the frames are being made, so there is a part file to clear away.
  ASSERT_TRUE(tick_until_long([&] { return per_mille() > 260; }, std::chrono::seconds(60)));
  // The folder is looked at right after this, with no wait: the destructor must return only when
  // the run has stopped and its part file is gone.
  app.reset();
  EXPECT_EQ(names_in(videos()), std::vector<std::string>{});
  const auto news = dump.wait_for_outcome();
  std::size_t outcomes = 0;
  for (const auto& n : news)
    outcomes += begins(n, "\"done\"") || begins(n, "\"failed\"") || begins(n, "\"cancelled\"");
  // Counted over the whole log, since a run stopped by the destructor could otherwise be told
  // twice, once by itself and once by the App.
  EXPECT_EQ(outcomes, 1u);
  EXPECT_EQ(news.back(), "\"cancelled\" 0 \"\"");
}

TEST_F(VideoTest, AnOutcomeWaitingWhenTheRunIsDroppedIsToldAsDoneNotCancelled) {
  Dump dump(root() / "oscdump.log");
  auto s = sorvane_test::fake_services(world);
  // This maker returns a result at once and writes no file; the path it names shows in the news
  // that the job's folder was the videos folder.
  s.video_maker = []() -> std::expected<video_module::Maker, std::string> {
    return video_module::Maker([](video_ask::Job job, video_ask::Progress&) -> video_module::Outcome {
      video_ask::Made made;
      made.path = job.folder / "saved.mp4";
      made.length = 3.0;
      return made;
    });
  };
  app = std::move(*App::create(at_home(), std::move(s)));
  app->open_video(companion(song(1.0), dump.to()));
  // Still making although the maker may have returned already: the outcome is taken only at a
  // tick.
  ASSERT_TRUE(app->videos().making());
  // Works whether or not the maker has returned by now, since it never looks at a cancel.
  app.reset();  // before any tick took the outcome
  EXPECT_EQ(dump.wait_for(2), (std::vector<std::string>{"\"started\" 0 \"\"",
                                                          "\"done\" 100 \"" + (videos() / "saved.mp4").string() + "\""}));
}

TEST_F(VideoTest, AVideoThatCannotStartIsToldAndTheProgramGoesOn) {
  Dump dump(root() / "oscdump.log");
  auto s = sorvane_test::fake_services(world);
  // Here getting the maker fails, before any run exists, so there is no "started" and the reason
  // stands behind a fixed beginning.
  s.video_maker = []() -> std::expected<video_module::Maker, std::string> {
    return std::unexpected(std::string("the video module /x/sorvane-video.so is missing."));
  };
  app = std::move(*App::create(at_home(), std::move(s)));
  app->open_video(companion(song(1.0), dump.to()));
  const std::string message = "The video couldn't be started: the video module /x/sorvane-video.so is missing.";
  EXPECT_EQ(app->status(), message);
  EXPECT_FALSE(app->videos().making());
  EXPECT_EQ(dump.wait_for(1), std::vector<std::string>{"\"failed\" 0 \"" + message + "\""});
  // The App must still be able to tick after the failure.
  app->tick();
}

TEST_F(VideoTest, ASongSwappedForAFifoAfterItsCheckIsRefusedByTheRunWithoutWaiting) {
  const fs::path fifo = root() / "swapped.mid";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The real maker is called directly, past the App's own check of the song; that puts it where a
  // file swapped after the check would.
  auto maker = video_module::module_maker();
  ASSERT_TRUE(maker) << maker.error();
  video_ask::Job job;
  job.midi = fifo;
  job.folder = videos();
  video_ask::Progress progress;
  // A blocking open would never return here, as nobody opens the FIFO to write.
  const auto outcome = (*maker)(std::move(job), progress);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "The MIDI file couldn't be read (not a regular file).");
}

TEST_F(VideoTest, TheWindowsBoxMakesCloseSetsItAsideMakeVideoBringsItBackAndCancelShowsTheOutcome) {
  App& a = start();
  // No song is loaded yet, so the action ends in the status line and opens no box.
  a.run_action(Action{.kind = ActionKind::MakeVideo});
  EXPECT_EQ(a.status(), "Open a MIDI file first. Make video then makes a video of it with the sound as it is.");
  EXPECT_FALSE(a.view().dialog());
  fs::create_directories(root() / "config" / "sorvane");
  // Written after the start, so the box must read the choices when it opens. The "x" is a member
  // the program doesn't know.
  std::ofstream(root() / "config" / "sorvane" / "video.json") << R"({"second": "Ana", "card": false, "x": 1})";
  a.load_file(song(3.0), false);
  a.run_action(Action{.kind = ActionKind::MakeVideo});
  ASSERT_TRUE(a.view().box_as<VideoBox>()) << a.status();
  video_ask::VideoBox& box = *std::get<VideoBox>(*a.view().dialog()).box;
  EXPECT_EQ(box.choices.second, "Ana");
  EXPECT_EQ(box.title, "song");
  ASSERT_TRUE(box.song_seconds);
  EXPECT_NEAR(*box.song_seconds, 3.0, 0.01);
  // Cleared so that the message checked next can only come from the second Make video.
  a.status_line().clear();
  a.run_action(Action{.kind = ActionKind::MakeVideo});  // the box is open: refused
  EXPECT_EQ(a.status(), "A video is already being made. Make video shows how far it is.");

  box.choices.second = "Ana B";
  // Ok is the box's Make: it writes the choices to video.json, starts the run and turns the same
  // box to its Making stage.
  a.run_action(Action{.kind = ActionKind::Ok});
  ASSERT_TRUE(a.videos().making()) << a.status();
  EXPECT_EQ(a.status(), "Making the video.");
  const std::string kept = slurp(root() / "config" / "sorvane" / "video.json");
  EXPECT_NE(kept.find("\"second\": \"Ana B\""), std::string::npos) << kept;
  EXPECT_NE(kept.find("\"x\": 1"), std::string::npos) << "a member this version does not know stays";
  ASSERT_TRUE(a.view().dialog());
  EXPECT_TRUE(std::holds_alternative<video_ask::Making>(std::get<VideoBox>(*a.view().dialog()).box->stage));

  a.run_action(Action{.kind = ActionKind::Cancel});  // Close while making: set aside, the video goes on
  EXPECT_FALSE(a.view().dialog());
  // The box now belongs to the videos part, which gives it back below, so it is in one place at a
  // time.
  EXPECT_TRUE(a.videos().has_parked_box());
  a.run_action(Action{.kind = ActionKind::MakeVideo});
  ASSERT_TRUE(a.view().box_as<VideoBox>());
  EXPECT_FALSE(a.videos().has_parked_box());
  ASSERT_TRUE(tick_until_long([&] { return per_mille() > 260; }, std::chrono::seconds(60)));
  // Fetched again from the dialog, as the box has been put aside and brought back in between. More
  // than 260 per mille is at least 26 percent.
  const auto& making = std::get<video_ask::Making>(std::get<VideoBox>(*a.view().dialog()).box->stage);
  EXPECT_GE(making.percent, 26u);

  // Unlike Close, this stops the run but leaves the box open, so that the outcome has a place to
  // appear.
  a.video_box(video_ask::BoxAnswer::CancelVideo);
  ASSERT_TRUE(a.view().dialog()) << "the box stays while the run ends";
  ASSERT_TRUE(tick_to_the_end());
  ASSERT_TRUE(a.view().dialog());
  EXPECT_EQ(std::get<VideoBox>(*a.view().dialog()).box->stage,
            video_ask::Stage(video_ask::Failed{"The video was cancelled. Nothing was saved."}));
  EXPECT_EQ(names_in(videos()), std::vector<std::string>{});
  // With nothing being made, the same action now closes the box for good.
  a.run_action(Action{.kind = ActionKind::Cancel});
  EXPECT_FALSE(a.view().dialog());
}

TEST_F(VideoTest, AChoicesFileThatCannotBeReadIsKeptAsABackupAndSaidWhenTheBoxCloses) {
  App& a = start();
  a.load_file(song(1.0), false);
  const fs::path file = root() / "config" / "sorvane" / "video.json";
  const fs::path backup = file.string() + ".bak";
  struct Case {
    std::string name;
    std::function<void()> make;
    std::string why;
  };
  // Ends in the middle of a nested object, as a write that was broken off would leave it.
  const std::string cut = R"({"second": "Ana", "theme": "Warm", "colours": {"/sea.jpg": {"way": )";
  // The byte 0xff never occurs in UTF-8. The last file is grown to 16777217 bytes, one more than
  // 16 MiB; its text is cut short too, yet the reason given is the size, so the size is checked
  // first.
  const std::vector<Case> cases = {
      {"cut short", [&] { std::ofstream(file, std::ios::binary) << cut; }, "not JSON text"},
      {"not UTF-8", [&] { std::ofstream(file, std::ios::binary) << "{\"second\": \"An\xff\"}"; }, "not JSON text"},
      {"over 16 MiB",
       [&] {
         std::ofstream(file, std::ios::binary) << cut;
         fs::resize_file(file, (std::uintmax_t{16} << 20) + 1);
       },
       "larger than 16 MiB"},
  };
  // Both answers write the choices, so both must save the unreadable file first.
  for (const auto answer : {video_ask::BoxAnswer::Cancel, video_ask::BoxAnswer::Make}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (answer == video_ask::BoxAnswer::Make ? " / Make" : " / Cancel"));
      fs::create_directories(file.parent_path());
      // A backup from the round before could otherwise pass for this one's.
      fs::remove(backup);
      c.make();
      const std::string before = slurp(file);
      a.make_video();
      ASSERT_TRUE(a.view().box_as<VideoBox>()) << a.status();
      a.video_box(answer);
      // Byte for byte, so the large file's whole length must be kept and not just the part that
      // was read.
      EXPECT_EQ(slurp(backup), before) << "the unreadable file is kept whole beside the new one";
      EXPECT_TRUE(slurp(file).starts_with("{")) << slurp(file).substr(0, 40);
      EXPECT_NE(a.status().find("video.json in the configuration folder could not be read (" + c.why +
                                "): it is kept as video.json.bak"),
                std::string::npos)
          << a.status();
      // After Make a video is running, and the next round could open no new box until it has
      // ended.
      ASSERT_NO_FATAL_FAILURE(close_the_box());
    }
  }
}

TEST_F(VideoTest, SomethingNotAFileInTheChoicesFilesPlaceIsNeitherWaitedOnNorWrittenInto) {
  App& a = start();
  a.load_file(song(1.0), false);
  const fs::path file = root() / "config" / "sorvane" / "video.json";
  fs::create_directories(file.parent_path());
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  // Both ends held here, so that a blocking open in the code under test returns and what it wrote
  // would be readable.
  const int fd = ::open(file.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  // The second round meets the same FIFO, so the first must have left it in place.
  for (const auto answer : {video_ask::BoxAnswer::Cancel, video_ask::BoxAnswer::Make}) {
    a.make_video();
    ASSERT_TRUE(a.view().box_as<VideoBox>()) << a.status();
    a.video_box(answer);
    EXPECT_NE(a.status().find("The video choices were not kept: video.json in the configuration folder is not a "
                              "regular file."),
              std::string::npos)
        << a.status();
    ASSERT_NO_FATAL_FAILURE(close_the_box());
  }
  char byte = 0;
  // The descriptor is open for writing too, so an empty FIFO gives -1 at once and not the 0 of an
  // end of file. Any byte written by the App would be returned here.
  EXPECT_EQ(::read(fd, &byte, 1), -1) << "the FIFO was written into";
  ::close(fd);
  // Still a FIFO, so the choices weren't put in its place by a rename either; symlink_status looks
  // at the entry itself and follows no link.
  EXPECT_EQ(fs::symlink_status(file).type(), fs::file_type::fifo);
  EXPECT_FALSE(fs::exists(file.string() + ".bak"));
}

TEST_F(VideoTest, OpeningOrShowingTheFinishedVideoTellsALaterFailureOfTheDesktopOnTheStatusLine) {
  App& a = start();
  a.load_file(song(1.0), false);
  for (const auto answer : {video_ask::BoxAnswer::Open, video_ask::BoxAnswer::ShowInFolder}) {
    SCOPED_TRACE(static_cast<int>(answer));
    a.make_video();
    ASSERT_TRUE(a.view().box_as<VideoBox>()) << a.status();
    const fs::path saved = root() / "song_2027.mp4";
    // The finished stage is set by hand, so no video has to be made; the file it names doesn't
    // exist.
    std::get<VideoBox>(*a.view().dialog()).box->stage = video_ask::Finished{saved, "Saved."};
    std::optional<tessaline_core::util::Sender<std::string>> later;
    std::string asked;
    // Stands in for the desktop: it notes what it was asked to open and gives back a receiver
    // while the test keeps the sender. The request thus succeeds at first, and the failure can be
    // sent whenever the test wants.
    const auto desktop = [&](std::string_view target) -> std::expected<tessaline::desktop::Later, std::string> {
      asked = target;
      auto [sender, receiver] = tessaline_core::util::channel<std::string>();
      later.emplace(std::move(sender));
      return std::move(receiver);
    };
    sorvane_test::stand_in(a, [&](tessaline::live::Services& services) {
      (answer == video_ask::BoxAnswer::Open ? services.open : services.show_in_folder) = desktop;
    });
    a.status_line().tell("Saved.");
    a.video_box(answer);
    EXPECT_EQ(asked, saved.string());
    ASSERT_TRUE(later);
    // With nothing sent yet, the tick must neither wait for an answer nor touch the status.
    a.tick();
    EXPECT_EQ(a.status(), "Saved.") << "nothing yet";
    later->send("The file manager could not show the video.");
    a.tick();
    EXPECT_EQ(a.status(), "The file manager could not show the video.");
    a.video_box(video_ask::BoxAnswer::Close);
    EXPECT_FALSE(a.view().dialog());
  }
}

TEST_F(VideoTest, WithEverySlotMutedMakeLeavesTheBoxClosedAndSaysWhy) {
  App& a = start();
  a.load_file(song(1.0), false);
  a.make_video();
  ASSERT_TRUE(a.view().dialog());
  // Muted while the box is already open, so the check has to happen at Make and not only when the
  // box opens. Slot 0 is the only one that sounds here, which makes this "every layer".
  a.layers().mute(0, true);
  a.video_box(video_ask::BoxAnswer::Make);
  EXPECT_FALSE(a.view().dialog());
  EXPECT_FALSE(a.videos().making());
  EXPECT_EQ(a.status(), "Nothing is heard: every layer is muted, so there's no sound for a video.");
}

// The command line's part, --preset given to the video, is the stand-alone program's test.
TEST_F(VideoTest, AVideoAskedForAtStartStartsAtTheFirstTickWithItsOwnPreset) {
  // Started before the configuration is built, because the request needs its port for the replies.
  Dump dump(root() / "oscdump.log");
  AppConfig config;
  video_ask::MakeVideoArgs video;
  video.make_video = song(1.0);
  video.end_card = "off";
  video.reply_port = dump.to().port;
  video.preset = "Trumpet";
  // Turns the arguments into the same kind of request a companion sends; the App keeps it from its
  // creation until the first tick.
  config.video = video.request();
  ASSERT_TRUE(config.video);
  App& a = start(std::move(config));
  // Creating the App must not start the video yet.
  EXPECT_FALSE(a.videos().making());
  a.tick();
  ASSERT_TRUE(a.videos().making()) << a.status();
  ASSERT_TRUE(tick_to_the_end());
  const auto news = dump.wait_for_outcome();
  EXPECT_EQ(news.front(), "\"started\" 0 \"\"");
  // The path isn't known beforehand, so only the start of the news is compared; the status is
  // printed to show the reason for a failure.
  EXPECT_TRUE(begins(news.back(), "\"done\" 100 ")) << news.back() << " / " << a.status();
}

}  // namespace
