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
#include "tessaline-core/util/channel.hpp"
#include "tessaline/live/gui/gui.hpp"
#include "tessaline/live/gui/video_box.hpp"
#include "tessaline/live/window/window.hpp"
#include "tests/gui/dialog_fixture.hpp"
#include "tests/gui/window_shot.hpp"
#include "tests/support/xvfb.hpp"

namespace sorvane_test {
namespace {

namespace fs = std::filesystem;
namespace video_ask = tessaline::video_ask;
namespace video_module = tessaline::video_module;
namespace midi = tessaline_core::midi;
using namespace tessaline::live;
using tessaline::live::gui::Key;
using tessaline::live::gui::KeyKind;

// The text is longer than the song: 185.4 s alone would be 3:05, yet it reads 3:07, and 3:09 with
// the flag set. The seconds are rounded before they are split into minutes, so 57.5 s carries over
// to 1:00 and does not show as 0:60.
TEST(VideoBoxTexts, TheVideosLengthAndTheMakingLine) {
  using tessaline::live::gui::making_text;
  using tessaline::live::gui::video_length_text;
  EXPECT_EQ(video_length_text(185.4, true), "3:09");
  EXPECT_EQ(video_length_text(185.4, false), "3:07");
  EXPECT_EQ(video_length_text(57.5, false), "1:00");
  EXPECT_EQ(video_length_text(std::nullopt, true), "unknown");
  // Just the file's name is shown; the folder is dropped.
  EXPECT_EQ(making_text("/songs/tune.mid", video_ask::Making{7, ""}), "Making your video of tune.mid… 7%");
  EXPECT_EQ(making_text("/songs/tune.mid", video_ask::Making{50, "0:20 left"}),
            "Making your video of tune.mid… 50%, 0:20 left");
}

// A stand-in preview: a 100 x 50 small picture of a 200 x 100 cover copy cropped across, whose
// pixel (x, y) is (x, y, 7).
std::expected<video_ask::ThumbPixels, std::string> fake_thumb(const fs::path&, bool, video_ask::ThemeName) {
  video_ask::ThumbPixels t;
  t.preview_width = 100;
  t.preview_height = 50;
  // Three bytes a pixel with no padding between rows. The buffer's length has to agree with the
  // width and height above.
  t.preview_pixels.assign(100 * 50 * 3, 90);
  t.full_width = t.cover_width = 200;
  t.full_height = t.cover_height = 100;
  // The area is 100 wide on a cover 200 wide, which leaves 100 pixels to move across. That is what
  // gives the position slider something to do.
  t.area_width = t.area_height = 100;
  t.full_pixels.resize(200 * 100 * 3);
  for (unsigned y = 0; y < 100; ++y)
    for (unsigned x = 0; x < 200; ++x) {
      // Rows are stored one after another: pixel (150, 50) starts at byte (50 * 200 + 150) * 3 =
      // 30450. As x stays below 200 and y below 100, both fit in a byte, so a colour read back
      // tells where it was taken.
      auto* p = t.full_pixels.data() + (y * 200 + x) * 3;
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = 7;
    }
  // The cover's blue is 7 throughout, so this colour with its 90 can't come from a click on the
  // picture. The tests use that to tell the suggested colour from a picked one.
  t.vivid = {200, 40, 90};
  return t;
}

class VideoBoxGui : public DialogGui {
 protected:
  // Writes a song of one note lasting two seconds and gives its path. The stream is a temporary
  // that is closed at the end of its statement, so the file is complete before anyone loads it.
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
    sorvane_test::stand_in(a, [&](tessaline::live::Services& services) {
      services.video_maker = []() -> std::expected<video_module::Maker, std::string> {
        // The job ends on nothing but the cancel flag, so a test that starts a video has to cancel
        // it to see it finish. It reports 420 per mille, the 42 percent the Enter test waits for.
        return video_module::Maker([](video_ask::Job, video_ask::Progress& p) -> video_module::Outcome {
          p.per_mille = 420;
          while (!p.cancel.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
          // This error text is how the box knows a cancelled video from one that failed; it is
          // shown as its own sentence.
          return std::unexpected(std::string(video_ask::kCancelled));
        });
      };
    });
    sorvane_test::stand_in(a, [&](tessaline::live::Services& services) {
      services.video_thumb = fake_thumb;
    });  // the picture files here are no photos
    a.load_file(song(), false);
    a.make_video();
    // An ASSERT can't be used in a function that returns a value, so a box that didn't open is
    // reported with the App's status and the test goes on.
    EXPECT_TRUE(a.view().box_as<VideoBox>()) << a.status();
    return a;
  }
  // Looks the box up afresh on each call, since the tests close and reopen it. Call it only while
  // a video box is open: an absent dialog is dereferenced unchecked, and another kind of dialog
  // makes std::get throw.
  video_ask::VideoBox& box() { return *std::get<VideoBox>(*the_app().view().dialog()).box; }
};

TEST_F(VideoBoxGui, ChoosingIsDrawnAndEscCancelsKeepingTheChoices) {
  App& a = with_box();
  settle();
  EXPECT_NE(popup(), nullptr) << "the box is drawn";
  box().choices.second = "Ana";
  key(Key::of(KeyKind::Escape));
  EXPECT_FALSE(a.view().dialog());
  EXPECT_FALSE(a.videos().making());
  // The box is gone by now, so the name is read back from the stored choices.
  EXPECT_EQ(video_ask::Choices::load().second, "Ana") << "Cancel keeps the choices";
}

TEST_F(VideoBoxGui, EnterMakesEscSetsTheMakingBoxAsideAndMakeVideoBringsItBack) {
  App& a = with_box();
  settle();
  key(Key::of(KeyKind::Enter));
  ASSERT_TRUE(a.videos().making()) << a.status();
  ASSERT_TRUE(a.view().dialog());
  // Checked before the wait below, where std::get would throw on any other stage.
  ASSERT_TRUE(std::holds_alternative<video_ask::Making>(box().stage));
  // The percentage comes from the running job, so frames are ticked until it arrives: 420 per
  // mille is 42.
  ASSERT_TRUE(tick_until([&] { return std::get<video_ask::Making>(box().stage).percent == 42; }));
  settle();
  EXPECT_NE(popup(), nullptr);
  key(Key::of(KeyKind::Enter));  // nothing while making
  EXPECT_TRUE(a.view().dialog());
  key(Key::of(KeyKind::Escape));
  EXPECT_FALSE(a.view().dialog());
  EXPECT_TRUE(a.videos().making()) << "Close does not stop the video";
  // With a video still being made, the same action brings its box back. It does not start a second
  // video.
  a.run_action(Action{.kind = ActionKind::MakeVideo});
  ASSERT_TRUE(a.view().dialog());
  a.video_box(video_ask::BoxAnswer::CancelVideo);
  // Cancelling is a request. The job has to notice the flag and return before making() turns
  // false.
  ASSERT_TRUE(tick_until([&] { return !a.videos().making(); }));
  ASSERT_TRUE(a.view().dialog());
  EXPECT_EQ(box().stage, video_ask::Stage(video_ask::Failed{"The video was cancelled. Nothing was saved."}));
  settle();
  EXPECT_NE(popup(), nullptr);
  // Enter has nothing to confirm on the failed view, so the box must stay until Escape.
  key(Key::of(KeyKind::Enter));
  EXPECT_TRUE(a.view().dialog());
  key(Key::of(KeyKind::Escape));
  EXPECT_FALSE(a.view().dialog());
}

TEST_F(VideoBoxGui, TheSavedViewOfAFinishedVideo) {
  with_box();
  // The stage is set by hand, with no video made. The file named here does not exist, and drawing
  // the view must not need it.
  box().stage = video_ask::Finished{root() / "tune_2027-01-01.mp4", "Saved the video."};
  settle();
  EXPECT_NE(popup(), nullptr);
  key(Key::of(KeyKind::Enter));  // nothing in the saved view
  EXPECT_TRUE(the_app().view().dialog());
  key(Key::of(KeyKind::Escape));
  EXPECT_FALSE(the_app().view().dialog());
}

TEST_F(VideoBoxGui, AChosenPictureBringsBackItsKeptRecordARefusedOneLeavesTheOldPicture) {
  App& a = with_box();
  const fs::path sea = root() / "sea.jpg";
  std::ofstream(sea) << "a photo";
  // A record kept from an earlier use of this picture. Choosing the picture has to bring back its
  // colour and its tall position, 250, in place of the current ones.
  box().choices.colours[sea.string()] = video_ask::Kept{video_ask::Way::Picker, {1, 2, 3}, 250, 750};
  std::vector<tessaline::browse::Kind> asked;
  fs::path answer = sea;
  sorvane_test::stand_in(a, [&](tessaline::live::Services& services) {
    services.browse_picture = [&](const tessaline::browse::Kind& kind) {
      asked.push_back(kind);
      return tessaline::browse::answered<fs::path>(std::optional(answer));
    };
  });
  tessaline::live::gui::open_picture_chooser(a, std::get<VideoBox>(*a.view().box()));
  settle();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, "Choose a picture");
  EXPECT_EQ(asked[0].filters.front().second, "*.jpg;*.jpeg;*.png");
  EXPECT_EQ(box().choices.picture, sea);
  EXPECT_EQ(box().choices.note, (video_ask::NoteColour{video_ask::Way::Picker, {1, 2, 3}}));
  EXPECT_EQ(box().choices.position_tall, 250);
  EXPECT_FALSE(box().picture_error);

  // This file is never written, and its extension is outside the filter above. The refusal must
  // leave an error text and the earlier picture.
  answer = root() / "notes.gif";
  tessaline::live::gui::open_picture_chooser(a, std::get<VideoBox>(*a.view().box()));
  settle();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].folder, root()) << "starts in the picture's folder";
  EXPECT_EQ(box().choices.picture, sea) << "the old picture stays";
  EXPECT_EQ(box().picture_error, "The background picture notes.gif couldn't be read. Choose a JPEG or PNG photo.");
}

// The screen rectangle the last frame drew `texture` in.
std::optional<ImRect> drawn_at(ImTextureID texture) {
  // The draw data belongs to the last rendered frame and is null when there is none.
  const ImDrawData* data = ImGui::GetDrawData();
  if (!data) return std::nullopt;
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.TextureId != texture || cmd.ElemCount == 0) continue;
      // The rectangle starts inside out, so the first vertex added sets both corners.
      ImRect r(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
      // A command owns a run of indices, not of vertices: each index is read from IdxOffset on and
      // then shifted by VtxOffset. An image is two triangles, so six indices cover its four
      // corners.
      for (unsigned i = 0; i < cmd.ElemCount; ++i) r.Add(list->VtxBuffer[list->IdxBuffer[cmd.IdxOffset + i] + cmd.VtxOffset].pos);
      return r;
    }
  }
  return std::nullopt;
}

TEST_F(VideoBoxGui, ThePreviewIsUploadedOnceReleasedWithTheBoxAndTheEyedropperTakesTheColourUnderIt) {
  App& a = with_box();
  // Every texture its own id (the window's icon is one too); the preview's told by its size.
  struct Textures {
    std::uintptr_t next = 0x70;
    int uploaded = 0, released = 0;
    ImTextureID preview = nullptr;
  };
  // Shared, because the two functions below are stored in the backend, which lives on after this
  // test's body has ended.
  auto textures = std::make_shared<Textures>();
  gui().backend.texture = [textures](int w, int h, const unsigned char*) {
    // Ids count up from a value other than zero, as a null texture stands for none.
    const auto id = reinterpret_cast<ImTextureID>(textures->next++);
    // 100 x 50 is the size fake_thumb gives its preview, so the count leaves the icon and other
    // textures out.
    if (std::pair(w, h) == std::pair(100, 50)) {
      ++textures->uploaded;
      textures->preview = id;
    }
    return id;
  };
  gui().backend.release = [textures](ImTextureID id) {
    if (id == textures->preview) ++textures->released;
  };
  // The widgets find the backend through this pointer. It is cleared at the end of the test, so
  // the context isn't left pointing at it.
  ImGui::GetIO().UserData = &gui().backend;
  box().choices.picture = root() / "sea.jpg";
  settle();
  // A second round of frames with nothing changed; an upload made for each frame would show in the
  // count.
  settle();
  EXPECT_EQ(textures->uploaded, 1) << "made once, then reused";
  // No colour is kept for this picture yet, so the note takes the vivid one from the thumbnail,
  // marked as the eyedropper's.
  EXPECT_EQ(box().choices.note, (video_ask::NoteColour{video_ask::Way::Eyedropper, {200, 40, 90}}));
  const auto at = drawn_at(textures->preview);
  ASSERT_TRUE(at) << "the preview is drawn";
  EXPECT_EQ(at->GetWidth(), 100.0f);
  EXPECT_EQ(at->GetHeight(), 50.0f);
  struct Case {
    float fx, fy;
    video_ask::Rgb colour;
  };
  // Cover pixel floor(200 fx), floor(100 fy), the 5 x 5 square about it held inside.
  const Case cases[] = {{0.75f, 0.5f, {150, 50, 7}}, {0.01f, 0.02f, {2, 2, 7}}, {0.999f, 0.999f, {197, 97, 7}}};
  // The first click falls on cover pixel (150, 50). The last falls on (199, 99), where the square
  // would run over the edge; moved inside it covers 195 to 199 by 95 to 99, and its middle is
  // (197, 97).
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fx << ", " << c.fy);
    // Turns the fraction into a screen place on the drawn preview: 0.75 of its 100 pixels is 75
    // from the left edge.
    click_at(at->Min.x + c.fx * at->GetWidth(), at->Min.y + c.fy * at->GetHeight());
    EXPECT_EQ(box().choices.note, (video_ask::NoteColour{video_ask::Way::Eyedropper, c.colour}));
    const auto kept = box().choices.colours.find(video_ask::picture_key(root() / "sea.jpg"));
    ASSERT_NE(kept, box().choices.colours.end()) << "kept for the picture";
    EXPECT_EQ(kept->second.colour, c.colour);
  }
  EXPECT_EQ(textures->uploaded, 1);
  key(Key::of(KeyKind::Escape));
  EXPECT_FALSE(a.view().dialog());
  // Counts the preview's texture alone; released twice would fail here just as not at all.
  EXPECT_EQ(textures->released, 1) << "the texture goes with the box";
  ImGui::GetIO().UserData = nullptr;
}

TEST(VideoBoxSlider, KeysMoveThePositionBy50EndAndHomeJumpEndFirst) {
  using tessaline::live::gui::position_after_keys;
  using tessaline::live::gui::SliderKeys;
  struct Case {
    std::int64_t before;
    SliderKeys keys;
    std::int64_t after;
  };
  // Each press counts 50: 480 + 2 * 50 = 580. The result is not held to the range here, so 480 -
  // 11 * 50 gives -70. End beats both Home and the arrows, and one step each way cancels out.
  const Case cases[] = {
      {480, {.forward = 2}, 580},          {480, {.back = 11}, -70},  // stored as 0
      {480, {.end = true, .home = true}, 1000}, {480, {.home = true}, 0},
      {480, {.forward = 1, .back = 1}, 480}, {480, {.forward = 3, .end = true}, 1000},
      {480, {}, 480},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.keys.forward << " " << c.keys.back << " " << c.keys.end << c.keys.home);
    EXPECT_EQ(position_after_keys(c.before, c.keys), c.after);
  }
}

TEST_F(VideoBoxGui, TheSliderTakesTheFocusOnAClickAndItsKeysMoveAndKeepThePosition) {
  with_box();
  box().choices.picture = root() / "sea.jpg";
  box().choices.position_tall = 480;
  settle();
  using tessaline::live::gui::KeyEvent;
  using tessaline::live::gui::KeyName;
  using tessaline::live::gui::PointerButton;
  // The slider found by moving the pointer over the box until the toolkit says it is over it.
  ImGuiWindow* w = popup();
  ASSERT_NE(w, nullptr);
  bool over = false;
  // Both loops stop as soon as the slider is hit, which leaves the pointer resting on it. The
  // press further down gives no place of its own and relies on that.
  for (float y = w->Pos.y; y < w->Pos.y + w->Size.y && !over; y += 6.0f) {
    for (float x = w->Pos.x + 160.0f; x < w->Pos.x + 560.0f && !over; x += 40.0f) {
      frame({tessaline::live::gui::PointerMoved{x, y}});
      const ImGuiWindow* hovered = GImGui->HoveredWindow;
      // An id is hashed together with its window's, so it has to be asked of the window under the
      // pointer. The cast is needed because GetID is not a const method.
      over = hovered && GImGui->HoveredId != 0 && GImGui->HoveredId == const_cast<ImGuiWindow*>(hovered)->GetID("##position");
    }
  }
  ASSERT_TRUE(over) << "the slider is drawn";
  frame({PointerButton{0, true}});
  frame({PointerButton{0, false}});
  box().choices.position_tall = 480;  // the press itself set it where the pointer was
  // Each key goes down and up in frames of its own, so the second Right is a new press and not a
  // held key: 480 + 50 + 50 = 580.
  frame({KeyEvent{.name = KeyName::Right}});
  frame({KeyEvent{.name = KeyName::Right, .down = false}});
  frame({KeyEvent{.name = KeyName::Right}});
  frame({KeyEvent{.name = KeyName::Right, .down = false}});
  EXPECT_EQ(box().choices.position_tall, 580);
  frame({KeyEvent{.name = KeyName::End}});
  frame({KeyEvent{.name = KeyName::End, .down = false}});
  EXPECT_EQ(box().choices.position_tall, 1000);
  // The position must also land in the picture's own record, or it would be lost on choosing
  // another picture and coming back.
  const auto kept = box().choices.colours.find(video_ask::picture_key(root() / "sea.jpg"));
  ASSERT_NE(kept, box().choices.colours.end());
  EXPECT_EQ(kept->second.position_tall, 1000);
}

TEST_F(VideoBoxGui, TheColourChoosersAnswerIsThePickersACancelKeepsTheShownColour) {
  App& a = with_box();
  box().choices.picture = root() / "sea.jpg";
  settle();
  ASSERT_EQ(box().choices.note, (video_ask::NoteColour{video_ask::Way::Eyedropper, {200, 40, 90}}));
  // The test keeps the sending end, so the chooser stays open, with no answer, for as long as the
  // test wants.
  auto [sender, receiver] = tessaline_core::util::channel<tessaline::browse::Answer<tessaline::browse::Rgb>>();
  std::optional<tessaline::browse::Rgb> started;
  sorvane_test::stand_in(a, [&](tessaline::live::Services& services) {
    services.browse_colour = [&](tessaline::browse::Rgb initial) {
      started = initial;
      return tessaline::browse::Chooser<tessaline::browse::Rgb>(std::move(receiver));
    };
  });
  VideoBox& dialog = std::get<VideoBox>(*a.view().box());
  tessaline::live::gui::open_colour_chooser(a, dialog);
  EXPECT_EQ(started, (tessaline::browse::Rgb{200, 40, 90})) << "starts from the shown colour";
  // The answer arrives without any key or pointer event, so the window has to keep drawing on its
  // own to notice it.
  EXPECT_LE(frame().count(), 100) << "a frame within 100 ms while the chooser is open";
  sender.send(tessaline::browse::Answer<tessaline::browse::Rgb>(tessaline::browse::Rgb{10, 20, 30}));
  settle();
  EXPECT_FALSE(dialog.colour_chooser);
  EXPECT_EQ(box().choices.note, (video_ask::NoteColour{video_ask::Way::Picker, {10, 20, 30}}));
  EXPECT_EQ(box().choices.colours.at(video_ask::picture_key(root() / "sea.jpg")).colour, (video_ask::Rgb{10, 20, 30}));
  sorvane_test::stand_in(a, [&](tessaline::live::Services& services) {
    services.browse_colour = [](tessaline::browse::Rgb) {
      // An answer holding no colour is how a closed chooser reports a cancel.
      return tessaline::browse::answered<tessaline::browse::Rgb>(std::optional<tessaline::browse::Rgb>{});
    };
  });
  tessaline::live::gui::open_colour_chooser(a, dialog);
  settle();
  EXPECT_EQ(box().choices.note, (video_ask::NoteColour{video_ask::Way::Picker, {10, 20, 30}})) << "a cancel changes nothing";
}

class VideoBoxShots : public AppTest {};

TEST_F(VideoBoxShots, EachStageInTheRealWindow) {
  if (!xvfb_installed()) GTEST_SKIP() << kNoXvfb;
  auto started = Xvfb::start(1600, 992, root() / "xvfb.log");
  ASSERT_TRUE(started) << started.error();
  ::setenv("DISPLAY", (*started)->display().c_str(), 1);
  // This variable hides the namespace alias of the same name, but a name before :: is looked up
  // without regard to variables, so midi::NoteOn below still works.
  const fs::path midi = root() / "tune.mid";
  {
    const std::vector<midi::TakeEvent> events{{0.0, 0, midi::NoteOn{60, 90}}, {2.0, 0, midi::NoteOff{60}}};
    const auto bytes = midi::to_smf(events);
    std::ofstream(midi, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // A photo wider than the tall video's notes area, made by ImageMagick, previewed by the module.
  const fs::path photo = root() / "sea.jpg";
  // The single quotes keep the shell from splitting the arguments or taking # as a comment. The
  // test fails here where ImageMagick's convert is not installed.
  ASSERT_EQ(std::system(("convert -size 1600x1000 gradient:'#2a6fb0-#e0a040' -fill '#f0f0f0' -draw "
                         "'circle 800,500 800,380' '" + photo.string() + "'").c_str()),
            0);
  // Runs in step with names below, index for index. The first two are both the choosing stage; the
  // second gets the photo inside the loop.
  const video_ask::Stage stages[] = {video_ask::Choosing{}, video_ask::Choosing{}, video_ask::Making{37, "0:12 left"},
                                video_ask::Finished{root() / "tune_2027-01-01.mp4", "Saved."},
                                video_ask::Failed{"There isn't enough free space on the drive for this video: it needs "
                                             "about 500 MB, and 400 MB is free."}};
  const char* names[] = {"video_choosing", "video_choosing_picture", "video_making", "video_finished",
                         "video_failed"};
  for (std::size_t i = 0; i < std::size(names); ++i) {
    SCOPED_TRACE(names[i]);
    // A new App for each picture, since window_shot takes the last one away by move.
    start();
    app->load_file(midi, false);
    app->make_video();
    ASSERT_TRUE(app->view().dialog());
    std::get<VideoBox>(*app->view().dialog()).box->stage = stages[i];
    if (i == 1) {
      std::get<VideoBox>(*app->view().dialog()).box->choices.picture = photo;
      std::get<VideoBox>(*app->view().dialog()).box->choices.position_tall = 200;
    }
    tessaline::live::gui::WindowOptions options;
    // The same size as the Xvfb screen started above, so the window fills it.
    options.width = 1600;
    options.height = 992;
    window_shot(std::move(app), **started, options, root() / (std::string(names[i]) + ".png"), 10);
  }
  ::unsetenv("DISPLAY");
}

}  // namespace
}  // namespace sorvane_test
