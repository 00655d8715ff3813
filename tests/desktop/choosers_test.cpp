// The file and colour choosers against a zenity stand-in: the words it is given, its answers, a
// chooser that cannot be shown, and a chooser closed while open.
#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <future>

#include "tessaline/browse/browse.hpp"
#include "tests/desktop/desktop_fakes.hpp"

namespace {

using sorvane_test::eventually;
using sorvane_test::read_lines;
using sorvane_test::read_text;
namespace browse = tessaline::browse;

template <class T>
browse::Answer<T> answer_of(browse::Chooser<T>& chooser) {
  // An answer has layers: poll() gives nothing while the dialog is open, then either an error or a
  // result, which is itself empty after a cancel. On a timeout the caller gets an error value, so
  // its own ASSERT stops the test before anything is dereferenced.
  std::optional<browse::Answer<T>> got;
  EXPECT_TRUE(eventually([&] { return (got = chooser.poll()).has_value(); }, 60.0)) << "the chooser never answered";
  return got.value_or(std::unexpected("(no answer)"));
}

class ChooserTest : public sorvane_test::DesktopFakes {
 protected:
  void SetUp() override {
    // The base class goes first, since the fake program and the paths used here come from it.
    DesktopFakes::SetUp();
    ::setenv("DISPLAY", sorvane_test::display_with_no_server().c_str(), 1);
    fake("zenity");
    // The owner outlives a single chooser, so one set by an earlier test must be cleared.
    browse::set_owner({});
  }
  browse::Kind midi_kind(std::optional<std::filesystem::path> folder) const {
    // The id is what a chooser's last folder is remembered under.
    return browse::Kind{.folder = std::move(folder),
                        .id = {.high = 1, .low = 2},
                        .filters = {{"MIDI files", "*.mid;*.midi"}, {"All files", "*.*"}},
                        .title = "Open MIDI: Brindlewick songs, 2024/12"};
  }
};

TEST_F(ChooserTest, TheFileChooserIsAskedWithBothLetterCasesAndAnswersTheChosenPath) {
  browse::set_owner([] { return std::optional<unsigned long>(0x2a00007UL); });
  // The space in the name must survive, and the newline that ends the answer must not become part
  // of the path.
  answer("zenity", "/songs/b c.mid\n");
  auto chooser = browse::open_box(midi_kind(root() / "start"));
  const auto got = answer_of(chooser);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, std::filesystem::path("/songs/b c.mid"));
  // The order counts, as the whole list is compared. The folder gets a trailing slash, "*.*"
  // becomes "*" so that names without a dot match too, and the owner 0x2a00007 is passed in
  // decimal as 44040199.
  const std::vector<std::string> expected = {"--file-selection",
                                             "--title=Open MIDI: Brindlewick songs, 2024/12",
                                             "--filename=" + (root() / "start").string() + "/",
                                             "--file-filter=MIDI files | *.mid *.MID *.midi *.MIDI",
                                             "--file-filter=All files | *",
                                             "--attach=44040199"};
  EXPECT_EQ(read_lines(args_of("zenity")), expected);
}

TEST_F(ChooserTest, AChooserWithNoFolderOfItsOwnOpensWhereItsLastChoiceWas) {
  answer("zenity", "/songs/2024/b.mid\n");
  auto first = browse::open_box(midi_kind(std::nullopt));
  // The answer has to arrive before the words are checked, because the folder comes from the
  // choice made.
  ASSERT_TRUE(answer_of(first));
  auto kind = midi_kind(std::nullopt);
  // Index 2 follows the mode and the title. With nothing remembered, no --filename is given and
  // the first filter moves into that place.
  EXPECT_EQ(browse::file_words(kind, std::nullopt)[2], "--filename=/songs/2024/");
  kind.id.low = 3;  // another chooser keeps its own
  EXPECT_EQ(browse::file_words(kind, std::nullopt)[2].rfind("--file-filter", 0), 0u);
}

TEST_F(ChooserTest, ACancelIsNoChoiceButAMissingDisplayOrProgramSaysWhy) {
  answer("zenity", "", 1);
  auto cancelled = browse::open_box(midi_kind(std::nullopt));
  const auto nothing = answer_of(cancelled);
  // A cancel is a success without a path: the outer value is present and the inner one empty.
  ASSERT_TRUE(nothing) << nothing.error();
  EXPECT_FALSE(*nothing);

  // zenity's status on a display it cannot open is a cancel's: its error output tells them apart.
  fake("zenity", "echo '(zenity:12): Gtk-WARNING **: 10:00:00.000: cannot open display: :97' >&2");
  auto no_display = browse::open_box(midi_kind(std::nullopt));
  const auto why = answer_of(no_display);
  ASSERT_FALSE(why);
  // The program name, warning tag and time are stripped from zenity's line, leaving only the
  // reason.
  EXPECT_EQ(why.error(), "The file chooser could not be shown: zenity: cannot open display: :97.");

  ::unsetenv("DISPLAY");
  // The arguments recorded by earlier runs are removed, so that the check below speaks for this
  // call alone.
  std::filesystem::remove(args_of("zenity"));
  auto unset = browse::colour({});
  const auto unset_why = answer_of(unset);
  ASSERT_FALSE(unset_why);
  EXPECT_EQ(unset_why.error(), "The colour chooser could not be shown: there is no display to show it on.");
  EXPECT_FALSE(ran("zenity"));

  ::setenv("DISPLAY", sorvane_test::display_with_no_server().c_str(), 1);
  ::setenv("PATH", bin_.c_str(), 1);
  // PATH now holds only the fake's folder, so with the fake gone an installed zenity cannot be
  // found either. DISPLAY is set again above, or the missing display would be reported instead.
  std::filesystem::remove(bin_ / "zenity");
  auto missing = browse::open_box(midi_kind(std::nullopt));
  const auto missing_why = answer_of(missing);
  ASSERT_FALSE(missing_why);
  EXPECT_EQ(missing_why.error(), "The file chooser could not be shown: zenity: No such file or directory.");
}

TEST_F(ChooserTest, ClosingAnOpenChooserEndsItsDialogAndItsThread) {
  // exec lets sleep take over the shell's process, so the process id stays the same and no child
  // is left behind it.
  fake("zenity", "exec sleep 600");
  std::optional<browse::Chooser<std::filesystem::path>> chooser = browse::open_box(midi_kind(std::nullopt));
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(root() / "zenity.pid"); })) << "zenity never started";
  const int pid = std::stoi(read_text(root() / "zenity.pid"));
  EXPECT_FALSE(chooser->poll()) << "answered while open";
  // Closing runs on another thread so that a hang can be timed. If the ASSERT fails, the future's
  // destructor still waits for that thread.
  auto closed = std::async(std::launch::async, [&] { chooser.reset(); });
  ASSERT_EQ(closed.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "closing waited on the dialog";
  // Signal 0 only asks whether the process exists. An ended but unreaped child still does, so
  // ESRCH shows that it was both ended and reaped. errno must be read before another call can
  // change it.
  EXPECT_EQ(::kill(pid, 0), -1) << "zenity still runs";
  EXPECT_EQ(errno, ESRCH) << "zenity was left unreaped";
}

TEST_F(ChooserTest, TheColourChooserStartsAtTheColourAndAnswersItsChoice) {
  answer("zenity", "rgb(12,34,56)\n");
  auto chooser = browse::colour({255, 128, 0});
  const auto got = answer_of(chooser);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, (browse::Rgb{12, 34, 56}));
  const std::vector<std::string> expected = {"--color-selection", "--show-palette", "--color=rgb(255,128,0)"};
  EXPECT_EQ(read_lines(args_of("zenity")), expected);
}

TEST(ColourText, ZenitysFormsAreReadAndAnythingElseIsNone) {
  struct Case {
    const char* text;
    std::optional<browse::Rgb> rgb;
  };
  // The hex pairs 0a, 10 and ff read as 10, 16 and 255. The alpha of rgba is dropped, but a fourth
  // number in rgb is refused, as is a component of 256, which is not clamped.
  const Case cases[] = {
      {"rgb(255,128,0)\n", browse::Rgb{255, 128, 0}}, {"rgba(1,2,3,0.5)", browse::Rgb{1, 2, 3}},
      {"#0a10ff", browse::Rgb{10, 16, 255}},          {"rgb(256,0,0)", std::nullopt},
      {"rgb(1,2)", std::nullopt},                     {"rgb(1,2,3,4)", std::nullopt},
      {"rgb(-1,2,3)", std::nullopt},                  {"", std::nullopt},
      {"#12345", std::nullopt},                       {"hsl(1,2,3)", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(browse::read_colour(c.text), c.rgb) << c.text;
}

}  // namespace
