// The save-preset box's keys, its overwrite question and the audio-saved box's desktop calls, on
// a headless context against a real App.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

#include "tests/gui/dialog_fixture.hpp"

namespace sorvane_test {
namespace {

using namespace tessaline::live;
using namespace tessaline::live::gui;

// Gives the open box itself, so tests can write its text and caret in place. A box must be open,
// and std::get throws when it is of another type.
TextBox& name_box(App& a) { return std::get<TextBox>(*a.view().box()); }

TEST_F(DialogGui, TheNameFieldsKeysEditAtTheCaret) {
  piano_at_docs();
  App& a = the_app();
  // The caret counts characters, not bytes: after é is typed at 2 it stands at 3, although é takes
  // two bytes in UTF-8. A caret past the end is first brought back to it, so 9 in a name of five
  // becomes 5 and Left then gives 4.
  const struct {
    std::string text;
    std::size_t cursor;
    Key key;
    std::string after;
    std::size_t cursor_after;
  } cases[] = {
      {"Grand", 0, Key::of(KeyKind::Backspace), "Grand", 0},  // nothing before the caret
      {"Grand", 5, Key::of(KeyKind::Delete), "Grand", 5},     // nothing after it
      {"Grand", 5, Key::of(KeyKind::Backspace), "Gran", 4},
      {"Grand", 0, Key::of(KeyKind::Delete), "rand", 0},
      {"Grand", 2, Key::ch(U'é'), "Gréand", 3},
      {"Gréand", 3, Key::of(KeyKind::Backspace), "Grand", 2},
      {"Grand", 1, Key::ch(U'\x7F'), "Grand", 1},             // a control character is not typed
      {"Grand", 9, Key::of(KeyKind::Left), "Grand", 4},       // the caret first kept in the name
      {"Grand", 5, Key::of(KeyKind::Right), "Grand", 5},
      {"Grand", 3, Key::of(KeyKind::Home), "Grand", 0},
      {"Grand", 1, Key::of(KeyKind::End), "Grand", 5},
  };
  for (const auto& c : cases) {
    // Every case opens a new box, so no text or caret carries over. The empty replace keeps it at
    // editing the name; a filled one would show the overwrite question.
    a.view().open(TextBox{.title = "Save preset", .text = c.text, .cursor = c.cursor, .replace = {}});
    key(c.key);
    EXPECT_EQ(name_box(a).text, c.after) << c.text << " at " << c.cursor;
    EXPECT_EQ(name_box(a).cursor, c.cursor_after) << c.text << " at " << c.cursor;
  }
  key(Key::of(KeyKind::Escape));
  EXPECT_FALSE(a.view().dialog().has_value());
}

TEST_F(DialogGui, CancelOnTheOverwriteQuestionKeepsTheNameAndCaret) {
  piano_at_docs();
  App& a = the_app();
  // The filled replace opens the box already at its question. The caret is put in mid-name, so
  // that a reset to either end would show.
  a.view().open(TextBox{.title = "Save preset", .text = "Mine", .cursor = 2, .replace = "Mine"});
  settle();
  const std::string shown = logged_frame();
  EXPECT_NE(shown.find("Overwrite the preset “Mine” with the sound you have now?"), std::string::npos) << shown;
  // Escape goes back one stage here: it empties replace and leaves the box open, whereas on the
  // name field it closes the box.
  key(Key::of(KeyKind::Escape));
  // This has to stop the test if the box is gone, since name_box below needs one.
  ASSERT_TRUE(a.view().box_as<TextBox>());
  EXPECT_TRUE(name_box(a).replace.empty());
  EXPECT_EQ(name_box(a).text, "Mine");
  EXPECT_EQ(name_box(a).cursor, 2u);
}

TEST_F(DialogGui, EnterOnANewNameSavesItAndAnExistingOneAsksFirst) {
  piano_at_docs();
  App& a = the_app();
  // The first round stores the name, which makes the same name an existing one in the second.
  a.open_dialog(ActionKind::SavePreset, 0);
  name_box(a).text = "Evening";
  name_box(a).cursor = 7;
  key(Key::of(KeyKind::Enter));
  EXPECT_FALSE(a.view().dialog().has_value()) << a.status();
  a.open_dialog(ActionKind::SavePreset, 0);
  name_box(a).text = "Evening";
  key(Key::of(KeyKind::Enter));
  ASSERT_TRUE(a.view().box_as<TextBox>()) << a.status();
  EXPECT_FALSE(name_box(a).replace.empty());
  // The second Enter answers the question with yes, which saves over the preset and closes the
  // box.
  key(Key::of(KeyKind::Enter));
  EXPECT_FALSE(a.view().dialog().has_value()) << a.status();
}

TEST_F(DialogGui, AFailingPlayLeavesTheAudioBoxOpenAndNamesTheFile) {
  piano_at_docs();
  App& a = the_app();
  // A named object, so it lasts to the end of the test; the opener's outcome is only known some
  // frames after the request.
  const OpenerOnPath no_handler(root() / "bin", 3);
  const std::filesystem::path file = root() / "take.flac";
  // The temporary stream closes at the end of this statement, so the file is on disk before the
  // box opens.
  std::ofstream(file) << "x";
  a.view().open(NoticeBox{.text = "Rendered take.flac.", .path = file});
  settle();
  carry_out(a, notice_answer(SavedPress::Open));  // what the frame does with the view's Play
  // The failure reaches the status later than the call, so frames are run until the message has
  // its part about the file.
  const bool done = frames_until([&] { return a.status().find("The file is") != std::string::npos; });
  ASSERT_TRUE(done) << a.status();
  EXPECT_EQ(a.status(), fmt::format("the desktop could not open {}. The file is {}.", file.string(), file.string()));
  EXPECT_TRUE(a.view().box_as<NoticeBox>());
}

TEST_F(DialogGui, ALinkOfAboutThatCannotOpenLeavesAboutOpenAndSaysWhy) {
  piano_at_docs();
  App& a = the_app();
  const OpenerOnPath no_handler(root() / "bin", 3);
  a.view().open(AboutBox{});
  // The link is answered before the backdrop is handled, and the same answer is passed on, so the
  // backdrop can see that the click is already taken.
  Answer answer = link_answer("https://example.org/licence");
  box_backdrop(std::get<AboutBox>(*a.view().dialog()), answer);
  EXPECT_FALSE(answer.action.has_value());  // the link answered: the backdrop click closes nothing
  carry_out(a, answer);
  const bool done = frames_until([&] { return !a.status().empty(); });
  ASSERT_TRUE(done);
  EXPECT_EQ(a.status(), "the desktop could not open https://example.org/licence");
  EXPECT_TRUE(a.view().box_as<AboutBox>());
}

TEST_F(DialogGui, TheSavedViewCopiesThePathOnCtrlCAndSaysSoForTwoSeconds) {
  piano_at_docs();
  App& a = the_app();
  std::vector<std::string> copied;
  sorvane_test::stand_in(a, [&](tessaline::live::Services& services) {
    services.copy = [&](std::string_view t) -> std::expected<void, std::string> {
      copied.emplace_back(t);
      return {};
    };
  });
  a.view().open(NoticeBox{.text = "Rendered.", .path = "/music/take.flac"});
  settle();
  EXPECT_NE(logged_frame().find("A click on the path, or Ctrl+C, copies it."), std::string::npos);
  // Ctrl is given both on the key event and as the frame's own modifier state, and press and
  // release come in separate frames.
  frame({KeyEvent{.name = KeyName::Letter, .letter = 'C', .down = true, .modifiers = kCtrl}}, 1600.0f, 992.0f, kCtrl);
  frame({KeyEvent{.name = KeyName::Letter, .letter = 'C', .down = false, .modifiers = kCtrl}}, 1600.0f, 992.0f, kCtrl);
  // Exactly one entry: the press copies and the release must not copy again.
  ASSERT_EQ(copied, std::vector<std::string>{"/music/take.flac"});
  EXPECT_NE(logged_frame().find("Copied."), std::string::npos);
  // The test's clock is moved rather than waited for; 2100 ms is just past the two seconds, so the
  // hint takes the place of the notice again.
  world->advance(std::chrono::milliseconds(2100));
  EXPECT_NE(logged_frame().find("A click on the path, or Ctrl+C, copies it."), std::string::npos);
  // From here copying fails, and the box must show the service's reason instead of the notice of
  // success.
  sorvane_test::stand_in(a, [&](tessaline::live::Services& services) {
    services.copy = [](std::string_view) -> std::expected<void, std::string> {
      return std::unexpected(std::string("the clipboard: no owner.."));
    };
  });
  frame({KeyEvent{.name = KeyName::Letter, .letter = 'C', .down = true, .modifiers = kCtrl}}, 1600.0f, 992.0f, kCtrl);
  frame({KeyEvent{.name = KeyName::Letter, .letter = 'C', .down = false, .modifiers = kCtrl}}, 1600.0f, 992.0f, kCtrl);
  EXPECT_NE(logged_frame().find("The path couldn't be copied: the clipboard: no owner."), std::string::npos);
}

}  // namespace
}  // namespace sorvane_test
