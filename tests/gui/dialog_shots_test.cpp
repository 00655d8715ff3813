// Every box in the real window under Xvfb, over the main screen: screenshots kept for a look
// (their folder is printed; with SORVANE_GUI_SHOTS set they are copied there too), each checked
// for the pop-up's blue outline.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "tessaline/live/gui/gui.hpp"
#include "tessaline/live/window/window.hpp"
#include "tests/app/app_fixture.hpp"
#include "tests/gui/window_shot.hpp"
#include "tests/support/xvfb.hpp"

namespace sorvane_test {
namespace {

using namespace tessaline::live;
using namespace tessaline::live::gui;

// Opens boxes one after another over the main screen, has a real window draw them on a virtual
// display, and looks in the saved picture for one exact colour. The table gives a name, a kind of
// app and a function that opens the box; the loop builds the app, opens the box, lets shoot() hand
// the app to the window, then asks has_colour() about the picture. The app is moved away by that,
// so it must be built anew for the next row. The display is started once, before the loop, and
// shared by the rows.
class DialogShots : public AppTest {
 protected:
  std::filesystem::path shoot(const std::string& name, const std::function<void(Gui&)>& each = {}) {
    const auto png = root() / (name + ".png");
    window_shot(std::move(app), *xvfb, WindowOptions{}, png, 3, {}, each);
    return png;
  }
  bool has_colour(const std::filesystem::path& png, const std::string& hex) {
    // convert keeps one pixel of each distinct colour and prints a line for it with its hex value,
    // so grep counts 1 for a colour found anywhere, however many pixels have it, and 0 for one
    // found nowhere. The path stands between single quotes and so must hold none itself.
    const auto out = xvfb->command("convert '" + png.string() + "' -unique-colors txt:- | grep -ci '" + hex + "'");
    return out && std::atoi(out->c_str()) > 0;
  }
  // shoot() and has_colour() both dereference it, so it must be set before either runs.
  std::unique_ptr<Xvfb> xvfb;
};

struct Shot {
  const char* name;
  // True builds the app with a rate of 48000, false with none; the help is shot both ways.
  bool host;
  std::function<void(App&)> open;
};

TEST_F(DialogShots, EveryBoxOverTheMainScreen) {
  if (!xvfb_installed()) GTEST_SKIP() << kNoXvfb;
  auto started = Xvfb::start(1600, 992, root() / "xvfb.log");
  ASSERT_TRUE(started) << started.error();
  xvfb = std::move(*started);
  ::setenv("DISPLAY", xvfb->display().c_str(), 1);
  // Captured by reference in the table below, so it must outlive the loop that runs the rows.
  const std::string long_name =
      "A very long preset name for the evening soft jazz set at the corner bar, second version, kept for the "
      "Friday nights and the Saturday matinee";
  const Shot shots[] = {
      {"preset_list", false, [](App& a) { a.open_dialog(ActionKind::PresetList, 0); }},
      {"files_list", false, [](App& a) { a.open_dialog(ActionKind::Files, 0); }},
      {"help", false, [](App& a) { a.open_dialog(ActionKind::Help, 0); }},
      {"help_host", true, [](App& a) { a.open_dialog(ActionKind::Help, 0); }},
      {"about_credits", false, [](App& a) { a.view().open(AboutBox{.copied = true, .window_flag = true}); }},
      {"save_preset_long", false,
       [&](App& a) {
         // Opened first: std::get throws unless the open box is a TextBox.
         a.open_dialog(ActionKind::SavePreset, 0);
         auto& box = std::get<TextBox>(*a.view().box());
         box.text = long_name;
         box.cursor = long_name.size();  // at the end: the name scrolled to the caret
       }},
      {"save_preset_overwrite", false,
       [](App& a) { a.view().open(TextBox{.title = "Save preset", .text = "Mine", .cursor = 4, .replace = "Mine"}); }},
      {"question_exit", false, [](App& a) { a.ask_quit(); }},
      {"question_open", false,
       [](App& a) {
         a.view().open(QuestionBox{.title = "Open preset",
                                .question = "Open this preset? The changes you have made are not saved.",
                                .then = ThenOpenPreset{"set:1"}});
       }},
      {"question_delete", false,
       [](App& a) {
         a.view().open(
             QuestionBox{.title = "Delete", .question = "Delete the preset “Mine”?", .then = ThenDeletePreset{}});
       }},
      {"audio_saved", false,
       [](App& a) {
         // The path is only text to draw; the test makes no such file.
         a.view().open(NoticeBox{.text = "Rendered song_Grand_001.flac in the recordings folder (0:12). It took 1.4 s.",
                              .path = "/root/Documents/Sorvane/recordings/song_Grand_001.flac"});
       }},
      {"slot", false, [](App& a) { a.view().open(LayerBox{.slot = 1}); }},
      {"curve_editor", false,
       [](App& a) {
         a.open_curve("hardness");
         a.put_curve_values("hardness", {0.2, 0.3, 0.45, 0.5, 0.55, 0.7, 0.8, 0.9});
       }},
      {"compare", false,
       [](App& a) {
         Params other = a.sound().params();
         (void)other.set("hardness", 0.9);
         (void)other.set("sustain", 0.2);
         (void)other.set("seed", 77.0);
         a.compare_with("Bright Grand", other, false);
         a.compare_set("hardness", 0.4);
       }},
  };
  for (const Shot& s : shots) {
    SCOPED_TRACE(s.name);
    piano_at_docs(s.host ? std::optional<std::uint32_t>(48000) : std::nullopt);
    s.open(*app);
    const auto png = shoot(s.name);
    app.reset();
    if (std::filesystem::exists(png)) {
      EXPECT_TRUE(has_colour(png, "#3C8CF0")) << "no pop-up outline in " << png;
    }
  }
  ::unsetenv("DISPLAY");
}

}  // namespace
}  // namespace sorvane_test
