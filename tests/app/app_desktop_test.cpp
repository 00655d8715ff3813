// The App's desktop calls: the MIDI file chooser opened from the file box and its answer taken
// in the tick, and the details copied to the clipboard.
#include <gtest/gtest.h>

#include <fstream>

#include "tessaline/browse/chooser.hpp"
#include "tessaline/live/app.hpp"
#include "tessaline/live/desktop_calls.hpp"
#include "tessaline/live/settings.hpp"
#include "tessaline-core/midi/to_smf.hpp"
#include "tests/app/app_fixture.hpp"

namespace {

using namespace tessaline::live;
namespace fs = std::filesystem;
namespace browse = tessaline::browse;
namespace util = tessaline_core::util;
using Asked = std::pair<std::optional<fs::path>, std::optional<fs::path>>;

class DesktopAppTest : public sorvane_test::AppTest {
 protected:
  // An App whose MIDI chooser notes what it was asked and answers through `sender`.
  App& begin() {
    App& a = piano_at_docs();
    sorvane_test::stand_in(a, [&](tessaline::live::Services& services) {
      services.browse_midi = [this](const std::optional<fs::path>& folder, const std::optional<fs::path>& file) {
        asked.emplace_back(folder, file);
        auto [s, r] = util::channel<browse::Answer<fs::path>>();
        // The App gets the receiving end and the fixture keeps this one, so the channel stays open
        // until the test sends or resets. Another request would replace the sender and so close
        // the earlier channel.
        sender.emplace(std::move(s));
        return browse::Chooser<fs::path>(std::move(r));
      };
    });
    return a;
  }
  // Builds the box by hand with just the browse row selected, so the test goes through
  // confirm_dialog without depending on which MIDI files the folders hold.
  void browse_box(App& a) {
    a.view().open(ListBox{.title = "Open MIDI file", .items = {{"browse", "Browse…"}}, .selected = 0,
                       .purpose = ListPurpose::MidiFile});
    a.confirm_dialog();
  }
  // Writes a playable file, note 60 held from 0.0 to 1.0, because the App really opens what it is
  // given. The path comes back so that the call can stand inside load_file(...).
  fs::path song(const fs::path& path) const {
    const std::vector<tessaline_core::midi::TakeEvent> events{{0.0, 0, tessaline_core::midi::NoteOn{60, 90}},
                                                         {1.0, 0, tessaline_core::midi::NoteOff{60}}};
    const auto bytes = tessaline_core::midi::to_smf(events);
    fs::create_directories(path.parent_path());
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before the path is returned. Binary mode keeps a platform from translating
    // line-end bytes in the data.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  std::vector<Asked> asked;
  // Empty until the first request. Resetting it closes the channel, which the App sees as a
  // chooser that ended.
  std::optional<util::Sender<browse::Answer<fs::path>>> sender;
};

TEST_F(DesktopAppTest, BrowseOpensOneChooserAtTheRememberedFolderAndTheOpenFile) {
  App& a = begin();
  ASSERT_TRUE(a.session().settings_file());
  // The kept folder differs from the open file's folder, so the pair checked below shows two
  // separate sources: the folder comes from the setting and the file from the transport. It also
  // shows that load_file left the setting alone.
  keep_setting(*a.session().settings_file(), "midi_folder", (root() / "kept").string());
  a.load_file(song(root() / "tunes" / "a.mid"), false);
  browse_box(a);
  EXPECT_EQ(a.status(), "Choose a MIDI file in the window that opened.");
  browse_box(a);  // one is open: no second
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], Asked(root() / "kept", root() / "tunes" / "a.mid"));
  EXPECT_TRUE(a.file_transport().choosing());
}

TEST_F(DesktopAppTest, TheChosenFileIsOpenedAndItsFolderKept) {
  App& a = begin();
  browse_box(a);
  ASSERT_EQ(asked.size(), 1u);
  // With no midi_folder setting and no file open, both halves of the request are empty rather than
  // some default path.
  EXPECT_EQ(asked[0], Asked(std::nullopt, std::nullopt));
  a.tick();
  EXPECT_TRUE(a.file_transport().choosing()) << "taken before any answer";
  const fs::path chosen = song(root() / "songs" / "b.mid");
  // Sending changes nothing in the App yet. The next tick takes the answer, opens the file and
  // stores its parent folder, here "songs".
  sender->send(chosen);
  a.tick();
  EXPECT_FALSE(a.file_transport().choosing());
  ASSERT_TRUE(a.file_transport().is_open());
  EXPECT_EQ(a.file_transport().path(), chosen);
  EXPECT_EQ(a.status(), "Opened b.mid. Click Play (or press Space) to hear it.");
  EXPECT_EQ(setting(*a.session().settings_file(), "midi_folder"), (root() / "songs").string());
}

TEST_F(DesktopAppTest, ACancelSaysNoFileAndAChooserThatCouldNotShowSaysWhy) {
  App& a = begin();
  // A file is opened first so that each case can show it is still the open one afterwards.
  a.load_file(song(root() / "tunes" / "a.mid"), false);
  struct Case {
    std::optional<browse::Answer<fs::path>> answer;  // none: the chooser's thread ended without one
    const char* status;
  };
  // The cases differ by level: an answer holding no path is a cancel, an answer holding an error
  // carries its own words to the status line, and no answer at all gets the App's fixed sentence.
  const Case cases[] = {
      {browse::Answer<fs::path>(std::nullopt), "No file chosen."},
      {browse::Answer<fs::path>(std::unexpected("The file chooser could not be shown: there is no display to show "
                                                "it on.")),
       "The file chooser could not be shown: there is no display to show it on."},
      {std::nullopt, "The chooser ended without an answer."},
  };
  for (const Case& c : cases) {
    // Each round needs the previous chooser to be finished, since a request made while one is open
    // is ignored and `sender` would stay empty.
    browse_box(a);
    if (c.answer) sender->send(*c.answer);
    // In the first two cases the channel closes after the send and before the tick, so an answer
    // already sent must outlive its sender. In the third case closing is the whole event.
    sender.reset();
    a.tick();
    EXPECT_EQ(a.status(), c.status);
    EXPECT_FALSE(a.file_transport().choosing());
    ASSERT_TRUE(a.file_transport().is_open());
    EXPECT_EQ(a.file_transport().path(), root() / "tunes" / "a.mid") << "the open file changed";
  }
  // Neither load_file nor the three endings store a folder; that takes a chosen file.
  EXPECT_EQ(setting(*a.session().settings_file(), "midi_folder"), std::nullopt);
}

TEST_F(DesktopAppTest, CopyDetailsReopensAboutSayingSoOrTellsWhyNot) {
  App& a = begin();
  std::string copied;
  sorvane_test::stand_in(a, [&](tessaline::live::Services& services) {
    services.copy = [&](std::string_view text) -> std::expected<void, std::string> {
      copied = text;
      return {};
    };
  });
  // The flag starts as true, unlike the default the second part expects, so a box rebuilt without
  // carrying it over would fail.
  a.view().open(AboutBox{.copied = false, .window_flag = true});
  a.run_action(Action{.kind = ActionKind::CopyDetails});
  EXPECT_EQ(copied, a.details());
  ASSERT_TRUE(a.view().box_as<AboutBox>());
  EXPECT_TRUE(std::get<AboutBox>(*a.view().dialog()).copied);
  EXPECT_TRUE(std::get<AboutBox>(*a.view().dialog()).window_flag) << "the window's flag was kept";

  // With the box closed there is no flag to carry over, so the action opens About with it false.
  a.view().close();
  a.run_action(Action{.kind = ActionKind::CopyDetails});
  ASSERT_TRUE(a.view().box_as<AboutBox>());
  EXPECT_FALSE(std::get<AboutBox>(*a.view().dialog()).window_flag) << "About was not open";

  sorvane_test::stand_in(a, [&](tessaline::live::Services& services) {
    services.copy = [](std::string_view) -> std::expected<void, std::string> {
      // The error ends in three dots while the expected status ends in one: the App trims the
      // error's trailing dots before ending its own sentence.
      return std::unexpected("the clipboard: no window is open to hold it...");
    };
  });
  a.view().open(AboutBox{});
  a.run_action(Action{.kind = ActionKind::CopyDetails});
  EXPECT_EQ(a.status(), "The details could not be copied: the clipboard: no window is open to hold it.");
  ASSERT_TRUE(a.view().box_as<AboutBox>());
  EXPECT_FALSE(std::get<AboutBox>(*a.view().dialog()).copied);
}

}  // namespace

namespace {

TEST_F(DesktopAppTest, AShowInFolderThatFailsLaterSaysSoOnTheStatusLine) {
  App& a = begin();
  // Declared in the test and captured by reference, so the test can speak for the desktop long
  // after the call has returned.
  std::optional<util::Sender<std::string>> later;
  std::vector<std::string> shown;
  sorvane_test::stand_in(a, [&](tessaline::live::Services& services) {
    services.show_in_folder = [&](std::string_view p) -> std::expected<tessaline::desktop::Later, std::string> {
      // An empty path stands for a failure known at once; other paths return a channel on which a
      // failure may still arrive.
      if (p.empty()) return std::unexpected(": Invalid argument");
      shown.emplace_back(p);
      auto [s, r] = util::channel<std::string>();
      later.emplace(std::move(s));
      return std::move(r);
    };
  });
  // Adds no separator, so the error brings its own: "Not shown" and ": Invalid argument" make "Not
  // shown: Invalid argument".
  const auto now = [](std::string_view e) { return "Not shown" + std::string(e); };
  // The result is true when the call failed at once and false when it was handed on. Only a call
  // handed on counts in desktop_calls().
  EXPECT_TRUE(desktop_call(a, DesktopAsk::Show, "", now));
  EXPECT_EQ(a.status(), "Not shown: Invalid argument") << "the first failures are the caller's to word";
  EXPECT_EQ(a.background_jobs().desktop_calls(), 0u);

  ASSERT_FALSE(desktop_call(a, DesktopAsk::Show, "/takes/a.wav", now));
  // A marker text: if a tick writes to the status line, the marker is gone, so silence can be told
  // from a message.
  a.status_line().tell("as it was");
  a.tick();
  EXPECT_EQ(a.status(), "as it was") << "nothing yet";
  later->send("/takes/a.wav could not be shown in the file manager: dbus-send: no bus; xdg-open: ended with status 3");
  a.tick();
  EXPECT_EQ(a.status(),
            "/takes/a.wav could not be shown in the file manager: dbus-send: no bus; xdg-open: ended with "
            "status 3");
  // Taking the message also retires the job, so the count returns to zero without the sender being
  // closed.
  EXPECT_EQ(a.background_jobs().desktop_calls(), 0u);

  ASSERT_FALSE(desktop_call(a, DesktopAsk::Show, "/takes/b.wav", now));
  a.status_line().tell("as it was");
  later.reset();  // shown: the channel closes with nothing said
  a.tick();
  EXPECT_EQ(a.status(), "as it was");
  EXPECT_EQ(a.background_jobs().desktop_calls(), 0u);
  EXPECT_EQ(shown, (std::vector<std::string>{"/takes/a.wav", "/takes/b.wav"}));

  // A later failure in the caller's words, and no desktop at all.
  ASSERT_FALSE(desktop_call(a, DesktopAsk::Show, "/takes/c.wav", now,
                            [](std::string_view e) { return "Later: " + std::string(e); }));
  // The optional last argument words a late failure. Without it, as with a.wav, the message is
  // shown just as it was sent.
  later->send("no file manager answered");
  a.tick();
  EXPECT_EQ(a.status(), "Later: no file manager answered");
  // Open goes through a different service than Show. With that service null the call fails at
  // once, so `now` words it and true comes back.
  sorvane_test::stand_in(a, [&](tessaline::live::Services& services) { services.open = nullptr; });
  EXPECT_TRUE(desktop_call(a, DesktopAsk::Open, "/takes/c.wav", now));
  EXPECT_EQ(a.status(), "Not shownno desktop to open it with");
}

}  // namespace
