// The words of a video request turned into choices, each refusal with its message; the
// make-video options as the window program's parser reads them and the request they make.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tessaline/args/parser.hpp"
#include "tessaline/video_ask/make_video_args.hpp"
#include "tessaline/video_ask/request.hpp"
#include "tests/support/temp_home.hpp"

namespace {

namespace video_ask = tessaline::video_ask;
using video_ask::VideoFolder;
using tessaline::video_ask::ThemeName;

TEST(FolderSent, WordsInAnyCaseAndTheRefusalQuotesItLowerCased) {
  // A folder left out succeeds with an empty optional, whereas an empty word is refused like any
  // other unknown one. Callers have to keep the two apart.
  EXPECT_EQ(video_ask::folder_sent(std::nullopt).value(), std::optional<VideoFolder>{});
  EXPECT_EQ(video_ask::folder_sent("BRINDLEWICK").value(), std::optional(VideoFolder::Companion));
  // Two words lead to the same folder, Own.
  EXPECT_EQ(video_ask::folder_sent("tessaline").value(), std::optional(VideoFolder::Own));
  EXPECT_EQ(video_ask::folder_sent("Sorvane").value(), std::optional(VideoFolder::Own));
  EXPECT_EQ(video_ask::folder_sent("Videos").error(), "The video's folder must be brindlewick or sorvane, not “videos”.");
  EXPECT_EQ(video_ask::folder_sent("").error(), "The video's folder must be brindlewick or sorvane, not “”.");
}

TEST(OnOff, TheEightWordsAndTheRefusalQuotesTheWordAsSent) {
  for (const char* w : {"1", "on", "YES", "True"}) EXPECT_EQ(video_ask::on_off(w), true) << w;
  for (const char* w : {"0", "OFF", "no", "false"}) EXPECT_EQ(video_ask::on_off(w), false) << w;
  // The refusal keeps the capital of the word, unlike folder_sent, which lowers it before quoting.
  EXPECT_EQ(video_ask::on_off("Maybe").error(),
            "The video's --tag, --end-card and --progress-bar take on or off, not “Maybe”.");
  // Only the listed words count; a number other than 0 or 1 is not taken as true.
  EXPECT_FALSE(video_ask::on_off("2"));
}

class ChoicesSent : public sorvane_test::TempHome {
 protected:
  std::string picture() const {
    // The file has to exist, because a picture that is gone is refused, but its content is no
    // image: choices_sent accepts it without decoding.
    const auto p = root() / "photo.jpg";
    std::ofstream(p) << "not looked into here";
    return p.string();
  }
};

TEST_F(ChoicesSent, EveryValueItsDefaultWhenLeftOut) {
  const auto c = video_ask::choices_sent({});
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(*c, video_ask::Choices{});
}

TEST_F(ChoicesSent, WordsColoursClampsAndCuts) {
  struct Case {
    video_ask::Sent sent;
    std::string expected;  // a message, or "" for choices
  };
  const std::string pic = picture();
  // Each case sets only the fields it names; the rest stay unset and take their defaults. A note
  // colour needs the # and exactly six hex digits. It is checked even when no picture is sent, as
  // #zzzzzz shows, although a valid one would then be dropped.
  const std::vector<Case> cases = {
      {{.colours = "DARK"}, ""},
      {{.colours = "blue"}, "The video's colors must be Ondra, Warm or Light, not “blue”."},
      {{.shape = "Landscape"}, ""},
      {{.shape = "Round"}, "The video's shape must be vertical or landscape, not “round”."},
      {{.picture = pic, .note = "#1a2B3c"}, ""},
      {{.picture = pic, .note = "#1a2b3"}, "The video's note color must be colors or #RRGGBB, not “#1a2b3”."},
      {{.picture = pic, .note = "1a2b3c"}, "The video's note color must be colors or #RRGGBB, not “1a2b3c”."},
      {{.note = "#zzzzzz"}, "The video's note color must be colors or #RRGGBB, not “#zzzzzz”."},
      {{.picture = "relative.jpg"}, "The background picture relative.jpg couldn't be read. Choose a JPEG or PNG photo."},
      {{.picture = (root() / "gone.png").string()}, "The background picture gone.png isn't there any more."},
      // The picture is judged first, the colours after the note colour.
      {{.colours = "blue", .picture = "relative.jpg"},
       "The background picture relative.jpg couldn't be read. Choose a JPEG or PNG photo."},
      {{.colours = "blue", .note = "red"}, "The video's note color must be colors or #RRGGBB, not “red”."},
  };
  for (const auto& c : cases) {
    const auto got = video_ask::choices_sent(c.sent);
    // When choices come back where a refusal was expected, the word "choices" is compared with the
    // message, so the failure says which way it went.
    if (c.expected.empty()) EXPECT_TRUE(got) << got.error();
    else EXPECT_EQ(got ? "choices" : got.error(), c.expected);
  }

  // Hex pairs 1a, 2b and 3c are 26, 43 and 60. The request carries one position, and the shape
  // decides which one it sets: with no shape sent it is the tall one, 1500 clamped to 1000, and
  // the wide one stays at 500.
  const auto picked = *video_ask::choices_sent({.picture = pic, .note = "#1a2B3c", .position = 1500});
  EXPECT_EQ(picked.note, (video_ask::NoteColour{video_ask::Way::Picker, {26, 43, 60}}));
  EXPECT_EQ(picked.position_tall, 1000);
  EXPECT_EQ(picked.position_wide, 500);
  // In landscape the same field sets the wide position, -20 clamped to 0. The word COLORS still
  // gives a note, with way Theme and a black placeholder colour, not an empty one.
  const auto wide = *video_ask::choices_sent({.shape = "landscape", .picture = pic, .note = "COLORS", .position = -20});
  EXPECT_EQ(wide.note, (video_ask::NoteColour{video_ask::Way::Theme, {0, 0, 0}}));
  EXPECT_EQ(wide.position_wide, 0);
  EXPECT_EQ(wide.position_tall, 500);
  EXPECT_TRUE(wide.landscape);
  // A note colour without a picture gives none.
  EXPECT_EQ(video_ask::choices_sent({.note = "#102030"})->note, std::nullopt);
  EXPECT_EQ(video_ask::choices_sent({.colours = "Warm"})->theme, ThemeName::Warm);
  // The switches arrive here as booleans already; turning words into them is the work of on_off.
  const auto off = *video_ask::choices_sent({.tag = false, .card = false, .bar = true});
  EXPECT_FALSE(off.tag);
  EXPECT_FALSE(off.card);
  EXPECT_TRUE(off.bar);
  // 250 characters keep their first 200, whole characters.
  std::string line;
  // é takes two bytes in UTF-8, so 200 characters are 400 bytes. A cut counted in bytes would keep
  // only 100 of them.
  for (int i = 0; i < 250; ++i) line += "é";
  EXPECT_EQ(video_ask::choices_sent({.second = line})->second, line.substr(0, 400));
}

// The window program's parser over the make-video options alone.
std::expected<tessaline::args::Matches, tessaline::args::ParseExit> parse(std::vector<std::string> words) {
  // Built once on the first call and kept until the program ends, so it outlives the matches that
  // the tests hold.
  static const tessaline::args::CommandDef def = [] {
    tessaline::args::CommandDef d{.name = "Sorvane"};
    video_ask::add_make_video_args(d.args);
    return d;
  }();
  return tessaline::args::parse(def, words, "Sorvane");
}

TEST(MakeVideoOptions, NeedsNegativeNumbersAndThePortsRange) {
  EXPECT_FALSE(parse({"--title", "T"})) << "--title needs --make-video";
  EXPECT_FALSE(parse({"--tag", "on"}));
  // Unlike --title and --tag, these two are accepted without --make-video. The values are read,
  // but no request comes of them.
  const auto alone = parse({"--shape", "landscape", "--reply-port", "7000"});
  ASSERT_TRUE(alone);
  const auto a = video_ask::read_make_video_args(*alone);
  EXPECT_EQ(a.shape, "landscape");
  EXPECT_EQ(a.reply_port, 7000);
  EXPECT_FALSE(a.make_video);
  EXPECT_FALSE(a.request());

  // -20 has to be taken as the value of the option before it, not as an option of its own. The
  // parser also lets "maybe" through as plain text; it is refused only when request() turns the
  // words into choices.
  const auto negative = parse({"--make-video", "/s.mid", "--picture-position", "-20", "--tag", "maybe"});
  ASSERT_TRUE(negative) << negative.error().text;
  const auto n = video_ask::read_make_video_args(*negative);
  EXPECT_EQ(n.picture_position, -20);
  EXPECT_EQ(n.tag, "maybe");
  EXPECT_FALSE(parse({"--make-video", "/s.mid", "--picture-position", "1.5"}));
  EXPECT_FALSE(parse({"--make-video", "/s.mid", "--picture-position", "x"}));
  // Both ends of the 16-bit port range are accepted, and one step beyond either end is refused by
  // the parser itself.
  for (const char* port : {"0", "65535"}) EXPECT_TRUE(parse({"--make-video", "/s.mid", "--reply-port", port})) << port;
  for (const char* port : {"65536", "-1"}) EXPECT_FALSE(parse({"--make-video", "/s.mid", "--reply-port", port})) << port;
  // An empty path is refused just as a missing one is.
  EXPECT_FALSE(parse({"--make-video", ""}));
  EXPECT_FALSE(parse({"--make-video"}));
}

TEST(MakeVideoRequest, TheSwitchesComeFirstThenTheChoicesTheTitleAndTheReply) {
  struct Case {
    std::vector<std::string> words;
    std::string choices;  // the message, or "" for choices
    std::string title;
  };
  // A title left out is made from the file name: the extension goes, the underscore becomes a
  // space and the double space shrinks to one. An empty title that was given stays empty, and a
  // long one is cut to 200 characters. In the third case both words are bad and the switch is the
  // one reported; in the fourth the switch is good, so the colours are.
  const std::vector<Case> cases = {
      {{"--make-video", "/songs/My_song  take.mid"}, "", "My song take"},
      {{"--make-video", "/s.mid", "--title", ""}, "", ""},
      {{"--make-video", "/s.mid", "--tag", "maybe", "--colors", "blue"},
       "The video's --tag, --end-card and --progress-bar take on or off, not “maybe”.", "s"},
      {{"--make-video", "/s.mid", "--end-card", "on", "--colors", "blue"},
       "The video's colors must be Ondra, Warm or Light, not “blue”.", "s"},
      {{"--make-video", "/s.mid", "--title", std::string(250, 't')}, "", std::string(200, 't')},
  };
  for (const auto& c : cases) {
    const auto m = parse(c.words);
    ASSERT_TRUE(m) << m.error().text;
    const auto r = video_ask::read_make_video_args(*m).request();
    // A request exists even when its choices are refused: the message travels inside r->choices,
    // next to a usable title.
    ASSERT_TRUE(r);
    // get_if gives null when the variant holds something other than a message, so the empty string
    // below stands for accepted choices.
    const auto* message = std::get_if<std::string>(&r->choices);
    EXPECT_EQ(message ? *message : "", c.choices) << c.words[1];
    EXPECT_EQ(r->title, c.title);
    EXPECT_FALSE(r->reply) << "no --reply-port, no news";
    EXPECT_FALSE(r->companion_text);
    EXPECT_FALSE(std::holds_alternative<video_ask::Ask>(r->choices)) << "a command line never asks for the box";
  }
  const auto m = parse({"--make-video", "/s.mid", "--folder", "BrindleWick", "--progress-bar", "off", "--reply-port",
                        "9400"});
  const auto r = video_ask::read_make_video_args(*m).request();
  EXPECT_EQ(r->folder.value(), std::optional(VideoFolder::Companion));
  EXPECT_FALSE(std::get<video_ask::Choices>(r->choices).bar);
  // Only a port is given on the command line; the reply address is that port on the loopback
  // interface.
  EXPECT_EQ(r->reply, (platform::net::Address{platform::net::kLoopback, 9400}));
  const auto bad = video_ask::read_make_video_args(*parse({"--make-video", "/s.mid", "--folder", "x"})).request();
  // A bad folder word is held in its own field, apart from the choices, and does not stop the
  // request from being made.
  EXPECT_EQ(bad->folder.error(), "The video's folder must be brindlewick or sorvane, not “x”.");
}

}  // namespace
