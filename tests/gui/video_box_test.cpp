// The video box in the window: its texts, each stage drawn on the headless context, Enter and
// Esc by stage, Make through to making, Close setting it aside and Make video bringing it back; and each
// stage drawn in the real window under Xvfb, screenshots kept for a look.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "tessaline-core/midi/to_smf.hpp"
#include "tessaline/browse/browse.hpp"
#include "tessaline/live/gui/gui.hpp"
#include "tessaline/live/gui/video_box.hpp"
#include "tests/gui/dialog_fixture.hpp"
#include "tests/support/xvfb.hpp"

namespace sorvane_test {
namespace {

namespace fs = std::filesystem;
namespace hand = tessaline::video::hand;
namespace midi = tessaline_core::midi;
using namespace tessaline::live;
using tessaline::live::gui::Key;
using tessaline::live::gui::KeyKind;

TEST(VideoBoxTexts, TheVideosLengthAndTheMakingLine) {
  using tessaline::live::gui::making_text;
  using tessaline::live::gui::video_length_text;
  EXPECT_EQ(video_length_text(185.4, true), "3:09");
  EXPECT_EQ(video_length_text(185.4, false), "3:07");
  EXPECT_EQ(video_length_text(57.5, false), "1:00");
  EXPECT_EQ(video_length_text(std::nullopt, true), "unknown");
  EXPECT_EQ(making_text("/songs/tune.mid", hand::Making{7, ""}), "Making your video of tune.mid… 7%");
  EXPECT_EQ(making_text("/songs/tune.mid", hand::Making{50, "0:20 left"}),
            "Making your video of tune.mid… 50%, 0:20 left");
}

class VideoBoxGui : public DialogGui {
 protected:
  fs::path song() const {
    const std::vector<midi::TakeEvent> events{{0.0, 0, midi::NoteOn{60, 90}}, {2.0, 0, midi::NoteOff{60}}};
    const auto bytes = midi::to_smf(events);
    const auto path = root() / "tune.mid";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // The App with the box open on a song, its videos made by a stand-in that runs until cancelled.
  App& with_box() {
    App& a = the_app();
    a.services.video_maker = []() -> std::expected<hand::Maker, std::string> {
      return hand::Maker([](tessaline::video::make::Job, tessaline::video::make::Progress& p) -> hand::Outcome {
        p.per_mille = 420;
        while (!p.cancel.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return std::unexpected(std::string(tessaline::video::make::kCancelled));
      });
    };
    a.load_file(song(), false);
    a.make_video();
    EXPECT_TRUE(a.dialog && std::holds_alternative<VideoBox>(*a.dialog)) << a.status;
    return a;
  }
  hand::VideoBox& box() { return *std::get<VideoBox>(*the_app().dialog).box; }
};

TEST_F(VideoBoxGui, ChoosingIsDrawnAndEscCancelsKeepingTheChoices) {
  App& a = with_box();
  settle();
  EXPECT_NE(popup(), nullptr) << "the box is drawn";
  box().choices.second = "Ana";
  key(Key::of(KeyKind::Escape));
  EXPECT_FALSE(a.dialog);
  EXPECT_FALSE(a.video_running);
  EXPECT_EQ(hand::Choices::load().second, "Ana") << "Cancel keeps the choices";
}

TEST_F(VideoBoxGui, EnterMakesEscSetsTheMakingBoxAsideAndMakeVideoBringsItBack) {
  App& a = with_box();
  settle();
  key(Key::of(KeyKind::Enter));
  ASSERT_TRUE(a.video_running) << a.status;
  ASSERT_TRUE(a.dialog);
  ASSERT_TRUE(std::holds_alternative<hand::Making>(box().stage));
  ASSERT_TRUE(tick_until([&] { return std::get<hand::Making>(box().stage).percent == 42; }));
  settle();
  EXPECT_NE(popup(), nullptr);
  key(Key::of(KeyKind::Enter));  // nothing while making
  EXPECT_TRUE(a.dialog);
  key(Key::of(KeyKind::Escape));
  EXPECT_FALSE(a.dialog);
  EXPECT_TRUE(a.video_running) << "Close does not stop the video";
  a.run_action(Action{.kind = ActionKind::MakeVideo});
  ASSERT_TRUE(a.dialog);
  a.video_box(hand::BoxAnswer::CancelVideo);
  ASSERT_TRUE(tick_until([&] { return !a.video_running; }));
  ASSERT_TRUE(a.dialog);
  EXPECT_EQ(box().stage, hand::Stage(hand::Failed{"The video was cancelled. Nothing was saved."}));
  settle();
  EXPECT_NE(popup(), nullptr);
  key(Key::of(KeyKind::Enter));
  EXPECT_TRUE(a.dialog);
  key(Key::of(KeyKind::Escape));
  EXPECT_FALSE(a.dialog);
}

TEST_F(VideoBoxGui, TheSavedViewOfAFinishedVideo) {
  with_box();
  box().stage = hand::Finished{root() / "tune_2027-01-01.mp4", "Saved the video."};
  settle();
  EXPECT_NE(popup(), nullptr);
  key(Key::of(KeyKind::Enter));  // nothing in the saved view
  EXPECT_TRUE(the_app().dialog);
  key(Key::of(KeyKind::Escape));
  EXPECT_FALSE(the_app().dialog);
}

TEST_F(VideoBoxGui, AChosenPictureBringsBackItsKeptRecordARefusedOneLeavesTheOldPicture) {
  App& a = with_box();
  const fs::path sea = root() / "sea.jpg";
  std::ofstream(sea) << "a photo";
  box().choices.colours[sea.string()] = hand::Kept{hand::Way::Picker, {1, 2, 3}, 250, 750};
  std::vector<tessaline::browse::Kind> asked;
  fs::path answer = sea;
  a.services.browse_picture = [&](const tessaline::browse::Kind& kind) {
    asked.push_back(kind);
    return tessaline::browse::answered<fs::path>(std::optional(answer));
  };
  tessaline::live::gui::open_picture_chooser(a, std::get<VideoBox>(*a.dialog));
  settle();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, "Choose a picture");
  EXPECT_EQ(asked[0].filters.front().second, "*.jpg;*.jpeg;*.png");
  EXPECT_EQ(box().choices.picture, sea);
  EXPECT_EQ(box().choices.note, (hand::NoteColour{hand::Way::Picker, {1, 2, 3}}));
  EXPECT_EQ(box().choices.position_tall, 250);
  EXPECT_FALSE(box().picture_error);

  answer = root() / "notes.gif";
  tessaline::live::gui::open_picture_chooser(a, std::get<VideoBox>(*a.dialog));
  settle();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].folder, root()) << "starts in the picture's folder";
  EXPECT_EQ(box().choices.picture, sea) << "the old picture stays";
  EXPECT_EQ(box().picture_error, "The background picture notes.gif couldn't be read. Choose a JPEG or PNG photo.");
}

class VideoBoxShots : public AppTest {};

TEST_F(VideoBoxShots, EachStageInTheRealWindow) {
  if (!xvfb_installed()) GTEST_SKIP() << kNoXvfb;
  auto started = Xvfb::start(1600, 992, root() / "xvfb.log");
  ASSERT_TRUE(started) << started.error();
  ::setenv("DISPLAY", (*started)->display().c_str(), 1);
  const fs::path midi = root() / "tune.mid";
  {
    const std::vector<midi::TakeEvent> events{{0.0, 0, midi::NoteOn{60, 90}}, {2.0, 0, midi::NoteOff{60}}};
    const auto bytes = midi::to_smf(events);
    std::ofstream(midi, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  const hand::Stage stages[] = {hand::Choosing{}, hand::Making{37, "0:12 left"},
                                hand::Finished{root() / "tune_2027-01-01.mp4", "Saved."},
                                hand::Failed{"There isn't enough free space on the drive for this video: it needs "
                                             "about 500 MB, and 400 MB is free."}};
  const char* names[] = {"video_choosing", "video_making", "video_finished", "video_failed"};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(names[i]);
    start();
    app->load_file(midi, false);
    app->make_video();
    ASSERT_TRUE(app->dialog);
    std::get<VideoBox>(*app->dialog).box->stage = stages[i];
    const auto png = root() / (std::string(names[i]) + ".png");
    std::atomic<int> frames{0};
    std::atomic<bool> shot{false};
    std::thread shooter([&] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (frames < 10 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      (*started)->command("import -window root '" + png.string() + "'");
      shot = true;
    });
    tessaline::live::gui::WindowOptions options;
    options.width = 1600;
    options.height = 992;
    options.position = std::pair{0, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    auto ran = tessaline::live::gui::run(std::move(app), options, [&](tessaline::live::gui::Gui& gui) {
      ++frames;
      if (shot || std::chrono::steady_clock::now() > deadline) gui.app->quit = true;
    });
    shooter.join();
    EXPECT_TRUE(ran) << ran.error();
    EXPECT_TRUE(fs::exists(png)) << "no screenshot " << png;
    if (const char* keep = std::getenv("SORVANE_GUI_SHOTS"); keep && *keep) {
      std::error_code ec;
      fs::create_directories(keep, ec);
      fs::copy_file(png, fs::path(keep) / png.filename(), fs::copy_options::overwrite_existing, ec);
    }
    std::printf("screenshot %s\n", png.c_str());
  }
  ::unsetenv("DISPLAY");
}

}  // namespace
}  // namespace sorvane_test
