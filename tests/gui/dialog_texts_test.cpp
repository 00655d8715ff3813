// The boxes' texts as they are laid out, box by box, with the Linux readings of the Windows ones.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "tessaline/live/help_rows.hpp"
#include "tests/gui/dialog_fixture.hpp"

namespace sorvane_test {
namespace {

using namespace tessaline::live;
using namespace tessaline::live::gui;

// Opens boxes in an app, reads back the text of the drawn frame and compares it with the expected
// wording; the user guide tests look at the status line and the opener instead. The table test
// runs its rows on one app: open, settle, read, close, then draw once more, so that a row starts
// without the last one's box. Wanted lines must match a whole laid-out line, while absent ones
// must not occur even inside a longer line. The guide tests first put a known text in the status
// line, so that a silent success can be told from a message.
struct Texts {
  const char* box;
  std::function<void(App&)> open;
  std::vector<std::string> lines;  // each laid out whole
  std::vector<std::string> absent = {};
};

TEST_F(DialogGui, EachBoxLaysOutItsOwnTexts) {
  piano_at_docs();
  // The two About rows check each other: “Copied” must be missing from a plain AboutBox and
  // present with .copied set, while “Esc: close” must be there in the first and gone in the
  // second.
  const Texts table[] = {
      {"help", [](App& a) { a.open_dialog(ActionKind::Help, 0); },
       {"Help", "User guide", "About", "Key", "What it does", "On the screen", "Close", "Enter or Esc: close · A: About",
        "Sorvane plays the wind instruments: brass, saxophones, flutes and reeds, alone or as sections and bands. Choose "
        "a preset; the sliders under Winds and Sound shape it.",
        "Play it from a MIDI keyboard (MIDI in at the top), from the companion composing program, or from a MIDI "
        "file. Press User guide for the whole guide, in your browser.",
        "Ctrl+Q"}},
      {"About", [](App& a) { a.view().open(AboutBox{}); },
       {"Sorvane", "Version 1.0.0", "Copy details", "Credits", "Close", "Esc: close"},
       {"Copied"}},
      {"About copied with credits", [](App& a) { a.view().open(AboutBox{.copied = true, .window_flag = true}); },
       {"Copied", "Fonts carried in Sorvane:",
        "The wind instruments are generated, not recorded: Sorvane plays no samples. Their tone was measured from "
        "recordings, among them these:"},
       {"Esc: close", "VSCO 2 Community Edition, by Versilian Studios (the brass and woodwinds). CC0:",
        "VST® is a registered trademark of Steinberg Media Technologies GmbH."}},
      {"save preset", [](App& a) { a.open_dialog(ActionKind::SavePreset, 0); },
       {"Save preset", "OK", "Cancel", "Enter: OK · Esc: cancel"}},
      {"exit question", [](App& a) { a.ask_quit(); },
       {"Exit Sorvane", "There are unsaved changes. Exit without saving?", "Discard and exit", "Cancel",
        "Enter: discard and exit · Esc: cancel"}},
      {"open question",
       [](App& a) {
         a.view().open(QuestionBox{.title = "Open preset",
                                .question = "Open this preset? The changes you have made are not saved.",
                                .then = ThenOpenPreset{"set:0"}});
       },
       {"Open preset", "Enter: open preset · Esc: cancel"}},
      {"delete question",
       [](App& a) {
         // The box is given the title “Delete” and an empty ThenDeletePreset, yet “Delete preset”
         // is expected as a line too, so the layout adds words of its own to those given here.
         a.view().open(
             QuestionBox{.title = "Delete", .question = "Delete the preset “Mine”?", .then = ThenDeletePreset{}});
       },
       {"Delete preset", "Delete the preset “Mine”?", "Delete", "Enter: delete · Esc: cancel"}},
      {"audio saved", [](App& a) { a.view().open(NoticeBox{.text = "Rendered it.", .path = "/music/a.flac"}); },
       {"Render to audio", "Audio saved", "Rendered it.", "/music/a.flac", "A click on the path, or Ctrl+C, copies it.",
        "Play", "Show in folder", "Close", "Esc: close"},
       {"Open in File Explorer"}},
      {"list", [](App& a) { a.open_dialog(ActionKind::VelocityCurves, 0); },
       {"Velocity curve", "How hard your MIDI keyboard must be played for each loudness.", "Cancel",
        "Enter or click: choose · Esc: cancel · A letter: the next entry beginning with it"}},
  };
  for (const Texts& t : table) {
    App& a = the_app();
    t.open(a);
    settle();
    // The newline put in front lets the first line match as well. With both ends held, “Delete” is
    // not satisfied by “Delete preset”.
    const std::string shown = "\n" + logged_frame();
    for (const std::string& line : t.lines)
      EXPECT_NE(shown.find("\n" + line + "\n"), std::string::npos) << t.box << ": " << line << "\nin:" << shown;
    for (const std::string& line : t.absent)
      EXPECT_EQ(shown.find(line), std::string::npos) << t.box << ": " << line;
    a.view().close();
    frame();
  }
}

TEST_F(DialogGui, TheHelpInsideAHostKeepsTwentyFiveRowsAndTheTrademarkLine) {
  piano_at_docs(48000);
  App& a = the_app();
  // Inside a host there are 13 rows fewer, and no line may end in Ctrl+Q, which the help outside a
  // host must show.
  EXPECT_EQ(help_rows(tessaline::live::kInHost).size(), 25u);
  EXPECT_EQ(help_rows({}).size(), 38u);
  a.open_dialog(ActionKind::Help, 0);
  settle();
  std::string shown = logged_frame();
  EXPECT_EQ(shown.find("Ctrl+Q\n"), std::string::npos);
  EXPECT_NE(shown.find("Draw a slider's curve along the keyboard: eight bars, from the lowest keys to the highest. The "
                       "sliders that take one: Hardness, Strike, Aftersound, Sustain, Damper, Velocity brightness, Knock.\n"),
            std::string::npos)
      << shown;
  // Opened over the help with no close between. Outside a host the same window_flag must leave the
  // trademark line out.
  a.view().open(AboutBox{.copied = false, .window_flag = true});
  settle();
  shown = logged_frame();
  EXPECT_NE(shown.find("VST® is a registered trademark of Steinberg Media Technologies GmbH.\n"), std::string::npos);
}

TEST_F(DialogGui, TheUserGuideOpensBesideTheProgramElseOnlineSayingWhy) {
  piano_at_docs();
  App& a = the_app();
  const OpenerOnPath opens(root() / "bin", 0);
  const std::filesystem::path program = root() / "app" / "Sorvane";
  // The folder exists but has no index.html yet, so the first call meets a half-made installation.
  // The program file itself is not made: own only gives a path to start looking from.
  std::filesystem::create_directories(program.parent_path() / "help");
  a.status_line().tell("as it was");
  const auto own = [&](bool) { return std::optional<std::filesystem::path>(program); };
  open_guide(a, false, own);
  // The message is checked in two pieces around the folder's name, which differs with the test's
  // root.
  EXPECT_NE(a.status().find("The user guide isn't installed beside Sorvane (no help/index.html in "), std::string::npos)
      << a.status();
  EXPECT_NE(a.status().find("), so the online guide is opening: https://"), std::string::npos) << a.status();
  // The temporary stream closes at the end of this statement, so the page is whole before
  // open_guide() looks again.
  std::ofstream(program.parent_path() / "help" / "index.html") << "<html></html>";
  a.status_line().tell("as it was");
  open_guide(a, false, own);
  EXPECT_EQ(a.status(), "as it was");
  open_guide(a, true, [](bool) { return std::optional<std::filesystem::path>(); });
  EXPECT_NE(a.status().find("(no installed Sorvane was found)"), std::string::npos) << a.status();
}

// The guide the build copies into the plug-in's bundle, opened as a local file by the editor's
// Help, whose own file is the bundle's module (the window program's own: guide_program_test).
TEST_F(DialogGui, TheUserGuideInTheBuiltBundleOpensAsALocalFile) {
  piano_at_docs();
  App& a = the_app();
  const std::filesystem::path contents = std::filesystem::path(SORVANE_VST3_BUNDLE) / "Contents";
  const std::filesystem::path guide = contents / "Resources" / "help" / "index.html";
  const OpenerOnPath opens(root() / "bin", 0);
  a.status_line().tell("as it was");
  // The module lies in Contents/x86_64-linux and the guide in Contents/Resources/help, so it has
  // to be found by going up from the module's folder, not beside it as for the program above.
  open_guide(a, true, [&](bool) { return std::optional<std::filesystem::path>(contents / "x86_64-linux" / "Sorvane.so"); });
  // Exactly the local file and one newline, so nothing else, such as an online address, was handed
  // over.
  EXPECT_EQ(opens.opened(), guide.string() + "\n");
  EXPECT_EQ(a.status(), "as it was");
  std::ifstream page(guide);
  const std::string text(std::istreambuf_iterator<char>(page), {});
  EXPECT_NE(text.find("<title>Sorvane user guide</title>"), std::string::npos) << guide;
  // The links are bare names, so they resolve only if the pages lie beside index.html.
  for (const char* link : {"window.html", "keys.html", "companion.html", "plugin.html"}) {
    EXPECT_NE(text.find(std::string("href=\"") + link + "\""), std::string::npos) << link;
    EXPECT_TRUE(std::filesystem::is_regular_file(guide.parent_path() / link)) << guide.parent_path() / link;
  }
}

}  // namespace
}  // namespace sorvane_test
