// Gui::key on a real App: the open box takes every key, and the main screen's quitting chords
// ask before unsaved edits are lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "tessaline/live/gui/gui.hpp"
#include "tests/app/app_fixture.hpp"

namespace {

using namespace tessaline::live;
using namespace tessaline::live::gui;

// Sends single keys to a Gui over a real App and checks what changes in the view, the sound and
// the output. The Gui owns the App while a test runs, so tests reach it through the Gui and not
// through the fixture's own pointer. At the end the App goes back to the fixture, whose teardown
// then finds it where it expects it. No frame is drawn: a key acts at once, inside the call.
class KeyDispatch : public sorvane_test::AppTest {
 protected:
  // A Gui over the piano's default sound; hosted at 48 kHz when asked.
  Gui& gui(bool hosted = false) {
    // Every slider.
    piano_at_docs(hosted ? std::optional<std::uint32_t>(48000) : std::nullopt).view().choose_slider_set(3);
    // From here on `app` is empty.
    window = std::make_unique<Gui>(std::move(app));
    return *window;
  }
  void TearDown() override {
    // The App is taken back before the window goes, or it would be destroyed along with it. A test
    // that never made a Gui has nothing to hand back.
    if (window) app = std::move(window->app);
    window.reset();
    AppTest::TearDown();
  }
  // Picks whichever of 0.5 and 0.6 the slider does not already hold, so the sound really differs
  // and counts as edited.
  static void change(App& a) {
    const double was = a.sound().params().get("hardness");
    ASSERT_TRUE(a.sound().set_param("hardness", was == 0.5 ? 0.6 : 0.5));
  }
  std::unique_ptr<Gui> window;
};

TEST_F(KeyDispatch, QuittingChordsAskOverUnsavedEdits) {
  const std::pair<const char*, Key> chords[] = {
      {"Ctrl+C", Key::ch(U'c')}, {"Ctrl+Esc", Key::of(KeyKind::Escape)}, {"Ctrl+Q", Key::ch(U'q')}};
  for (const auto& [name, key] : chords) {
    Gui& g = gui();
    change(*g.app);
    g.key(key, kCtrl);
    EXPECT_FALSE(g.app->view().quit_asked()) << name << " closed over unsaved edits";
    // Checked before the optional is dereferenced in the next line.
    ASSERT_TRUE(g.app->view().dialog()) << name;
    const auto* q = std::get_if<QuestionBox>(&*g.app->view().dialog());
    ASSERT_TRUE(q) << name;
    EXPECT_TRUE(std::holds_alternative<ThenQuit>(q->then)) << name;
    // Each chord gets a fresh App. The question left open by one chord would take the next chord's
    // key, and that chord would go untested.
    app = std::move(window->app);
    window.reset();
    app.reset();
  }
}

TEST_F(KeyDispatch, QuittingChordsCloseAtOnceWithNothingUnsaved) {
  Gui& g = gui();
  // No edit is made first, so the chord has nothing to ask about.
  g.key(Key::ch(U'c'), kCtrl);
  EXPECT_TRUE(g.app->view().quit_asked());
  EXPECT_FALSE(g.app->view().dialog());
}

TEST_F(KeyDispatch, NoQuittingFromTheKeyboardInsideAHost) {
  Gui& g = gui(true);
  // All three go to one App: neither a question nor a request to quit may come of any of them.
  for (const Key& key : {Key::ch(U'c'), Key::of(KeyKind::Escape), Key::ch(U'q')}) g.key(key, kCtrl);
  EXPECT_FALSE(g.app->view().quit_asked());
  EXPECT_FALSE(g.app->view().dialog());
}

TEST_F(KeyDispatch, AnOpenBoxTakesTheKeysOfTheMainScreen) {
  Gui& g = gui();
  g.app->view().open(AboutBox{});
  // B switches the mute. The same key sent again after the box closes must flip it, which shows
  // that the box held it back and not that the key does nothing.
  const bool muted = g.app->output().muted();
  g.key(Key::ch(U'b'), 0);
  g.key(Key::ch(U'c'), kCtrl);
  EXPECT_EQ(g.app->output().muted(), muted);
  EXPECT_FALSE(g.app->view().quit_asked());
  EXPECT_TRUE(g.app->view().box_as<AboutBox>());
  g.app->view().close();
  g.key(Key::ch(U'b'), 0);
  EXPECT_NE(g.app->output().muted(), muted);
}

TEST_F(KeyDispatch, UpAndDownStayWithinTheVisibleSliders) {
  Gui& g = gui();
  const std::size_t count = g.app->visible().size();
  // With three or more sliders, the last, the one above it and the first are different rows.
  ASSERT_GT(count, 2u);
  g.app->view().select_index(0);
  g.key(Key::of(KeyKind::Up), 0);
  EXPECT_EQ(g.app->view().selected_index(), 0u);
  g.key(Key::of(KeyKind::Down), 0);
  EXPECT_EQ(g.app->view().selected_index(), 1u);
  g.app->view().select_index(count - 1);
  g.key(Key::of(KeyKind::Down), 0);
  EXPECT_EQ(g.app->view().selected_index(), count - 1);
  // An index left past the end by fewer sliders shown reads as the last: Up goes above it.
  g.app->view().select_index(count + 10);
  g.key(Key::of(KeyKind::Up), 0);
  EXPECT_EQ(g.app->view().selected_index(), count - 2);
  // Set past the end again, because the key before wrote an index within range. Read as the last
  // row, it has nowhere further down to go.
  g.app->view().select_index(count + 10);
  g.key(Key::of(KeyKind::Down), 0);
  EXPECT_EQ(g.app->view().selected_index(), count - 1);
}

TEST_F(KeyDispatch, ArrowsMoveTheSelectedSlider) {
  Gui& g = gui();
  App& a = *g.app;
  const auto visible = a.visible();
  const auto it = std::find(visible.begin(), visible.end(), "hardness");
  ASSERT_NE(it, visible.end());
  // The selection is a place in the visible list, not a name, so the slider's index is looked up
  // first.
  a.view().select_index(static_cast<std::size_t>(it - visible.begin()));
  ASSERT_TRUE(a.sound().set_param("hardness", 0.5));
  g.key(Key::of(KeyKind::Right), 0);
  const double coarse = a.sound().params().get("hardness");
  // Starts from the coarse step's result. Landing between 0.5 and that value shows that Shift
  // makes the step smaller.
  g.key(Key::of(KeyKind::Left), kShift);
  const double fine = a.sound().params().get("hardness");
  EXPECT_GT(coarse, 0.5);
  EXPECT_LT(fine, coarse);
  EXPECT_GT(fine, 0.5);  // a fine step is smaller than 5 % of the range
}

TEST_F(KeyDispatch, TildeOpensTheCurveOrSaysWhichSlidersTakeOne) {
  Gui& g = gui();
  App& a = *g.app;
  const auto visible = a.visible();
  const auto pick = [&](std::string_view name) {
    const auto it = std::find(visible.begin(), visible.end(), name);
    // A failed ASSERT leaves only this lambda, not the test around it.
    ASSERT_NE(it, visible.end()) << name;
    a.view().select_index(static_cast<std::size_t>(it - visible.begin()));
  };
  // Searches for a slider that takes no curve instead of naming one, so the test does not depend
  // on which those are.
  const auto plain = std::find_if(visible.begin(), visible.end(),
                                  [](std::string_view n) { return !tessaline_core::params::takes_curve(n); });
  ASSERT_NE(plain, visible.end());
  pick(*plain);
  g.key(Key::ch(U'~'), kShift);
  EXPECT_FALSE(a.view().dialog());
  EXPECT_TRUE(a.status().starts_with("This slider takes no curve along the keyboard. Those that do: ")) << a.status();
  pick("hardness");
  g.key(Key::ch(U'~'), kShift);
  ASSERT_TRUE(a.view().dialog());
  const auto* box = std::get_if<CurveBox>(&*a.view().dialog());
  ASSERT_TRUE(box);
  EXPECT_EQ(box->name, "hardness");
}

}  // namespace
