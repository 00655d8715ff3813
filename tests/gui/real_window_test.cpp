// The stand-alone window under Xvfb: its scale; Ctrl+V pastes the clipboard; a close request
// from the window system (the WM_DELETE_WINDOW a window manager sends) closes it at once with
// nothing unsaved, and with unsaved changes asks first; cancelling keeps it, confirming closes it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "tessaline/live/gui/gui.hpp"
#include "tessaline/live/window/window.hpp"
#include "tests/app/app_fixture.hpp"
#include "tests/support/xvfb.hpp"

namespace sorvane_test {
namespace {

using namespace tessaline::live::gui;
using tessaline::live::QuestionBox;

class RealWindow : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    if (!xvfb_installed()) GTEST_SKIP() << kNoXvfb;
    auto started = Xvfb::start(1600, 992, root() / "xvfb.log");
    ASSERT_TRUE(started) << started.error();
    xvfb = std::move(*started);
    ::setenv("DISPLAY", xvfb->display().c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("DISPLAY");
    AppTest::TearDown();
    xvfb.reset();
  }

  // Runs the window over the started App until it closes; `watch` sees every frame. A window
  // still open after 60 s is closed and the test fails.
  void run_window(const std::function<void(Gui&)>& watch, const WindowOptions& options = {}) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool late = false;
    auto ran = run(std::move(app), options, [&](Gui& gui) {
      watch(gui);
      if (std::chrono::steady_clock::now() > deadline) {
        late = true;
        gui.app->view().ask_to_quit();
      }
    });
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_FALSE(late) << "the window was still open after 60 s";
  }

  std::unique_ptr<Xvfb> xvfb;
};

bool asks_to_quit(const Gui& gui) {
  if (!gui.app->view().dialog()) return false;
  const auto* q = std::get_if<QuestionBox>(&*gui.app->view().dialog());
  return q && q->question == "There are unsaved changes. Exit without saving?" && q->title == "Discard and exit" &&
         std::holds_alternative<tessaline::live::ThenQuit>(q->then);
}

TEST_F(RealWindow, WithNothingUnsavedACloseRequestClosesTheWindow) {
  piano();
  ASSERT_FALSE(app->unsaved());
  std::atomic<bool> sent{false};
  std::thread closer([&] {
    if (const auto id = xvfb->wait_window("Sorvane")) sent = xvfb->send_close(*id);
  });
  bool asked = false;
  int frames = 0;
  std::optional<std::string> title;
  run_window([&](Gui& gui) {
    ++frames;
    title = gui.last_title;
    asked = asked || asks_to_quit(gui);
    // No window appeared for the closer: stop here rather than wait for the deadline.
    if (!sent && frames > 2000) gui.app->view().ask_to_quit();
  });
  closer.join();
  EXPECT_TRUE(sent) << "no window named Sorvane appeared, or the close message was not sent";
  EXPECT_FALSE(asked);
  EXPECT_EQ(title, "Sorvane");
}

TEST_F(RealWindow, AWindowOfHalfTheCanvasLaysItOutAtHalfAPixelPerPoint) {
  piano();
  WindowOptions options;
  options.width = 800;
  options.height = 496;
  float scale = 0.0f;
  ImVec2 points;
  int frames = 0;
  // No window manager: the maximize asked in the first frame leaves the size as it is.
  run_window(
      [&](Gui& gui) {
        scale = gui.scale;
        points = ImGui::GetIO().DisplaySize;
        if (++frames == 3) gui.app->view().ask_to_quit();
      },
      options);
  EXPECT_FLOAT_EQ(scale, 0.5f);
  EXPECT_FLOAT_EQ(points.x, 1600.0f);
  EXPECT_FLOAT_EQ(points.y, 992.0f);
}

TEST_F(RealWindow, CtrlVPastesTheClipboardIntoTheSavePresetBoxAtOnce) {
  piano();
  app->open_dialog(tessaline::live::ActionKind::SavePreset, 0);
  const std::string before = std::get<tessaline::live::TextBox>(*app->view().dialog()).text;
  std::atomic<bool> typed{false};
  std::thread typist([&] {
    const auto id = xvfb->wait_window("Sorvane");
    if (!id) return;
    // xclip stays behind to serve the selection until the server goes.
    if (!xvfb->command("sh -c \"printf '  Bright hall\\n' | xclip -selection clipboard >/dev/null 2>&1\"")) return;
    // No window manager: the keys go to the window under the pointer.
    if (!xvfb->command("xdotool mousemove 400 300")) return;
    typed = xvfb->command("xdotool key ctrl+v").has_value();
  });
  std::string seen;
  run_window([&](Gui& gui) {
    if (!gui.app->view().dialog()) return;
    if (const auto* box = std::get_if<tessaline::live::TextBox>(&*gui.app->view().dialog())) {
      seen = box->text;
      if (seen != before) gui.app->view().ask_to_quit();
    }
  });
  typist.join();
  EXPECT_TRUE(typed) << "xclip or xdotool failed";
  EXPECT_EQ(seen, before + "Bright hall");
}

TEST_F(RealWindow, WithUnsavedChangesItAsksAndOnlyConfirmingCloses) {
  piano();
  tessaline::live::Params edited = app->sound().params();
  edited.values.front() += 0.25;
  app->sound().set_params(edited);
  ASSERT_TRUE(app->unsaved());
  // The closer sends one close request per turn the window's thread gives it.
  std::mutex lock;
  std::condition_variable turn;
  int requests_wanted = 1;
  bool stop = false;
  std::atomic<int> requests_sent{0};
  std::thread closer([&] {
    const auto id = xvfb->wait_window("Sorvane");
    std::unique_lock g(lock);
    while (id) {
      turn.wait_for(g, std::chrono::seconds(60), [&] { return stop || requests_sent < requests_wanted; });
      if (stop || requests_sent >= requests_wanted) break;
      if (!xvfb->send_close(*id)) break;
      ++requests_sent;
      if (requests_sent == 1) {
        g.unlock();
        // The question over the screen, for a look at it.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        xvfb->screenshot(root() / "asked.png");
        g.lock();
      }
    }
  });
  int questions = 0;
  int frames_after_cancel = 0;
  bool confirmed = false;
  int frames_after_confirm = 0;
  run_window([&](Gui& gui) {
    if (confirmed) {
      ++frames_after_confirm;
      return;
    }
    // The second request only once the window has gone on without the question: sent at once,
    // it could be taken in the very next frame.
    if (questions == 1 && !gui.app->view().dialog() && ++frames_after_cancel == 1) {
      std::lock_guard g(lock);
      requests_wanted = 2;
      turn.notify_all();
    }
    if (!asks_to_quit(gui)) return;
    ++questions;
    if (questions == 1) {
      // Cancel: the window stays, and the next request asks again.
      gui.app->view().close();
    } else {
      // "Discard and exit": the question's OK.
      gui.app->confirm_dialog();
      confirmed = gui.app->view().quit_asked();
    }
  });
  {
    std::lock_guard g(lock);
    stop = true;
    turn.notify_all();
  }
  closer.join();
  EXPECT_EQ(requests_sent, 2);
  EXPECT_EQ(questions, 2);
  EXPECT_TRUE(confirmed);
  // The confirmed close goes in the next frame.
  EXPECT_EQ(frames_after_confirm, 1);
  EXPECT_GE(frames_after_cancel, 1) << "the window did not go on after the question was cancelled";
  if (const char* keep = std::getenv("SORVANE_KEEP_SCREENSHOTS"); keep && std::filesystem::exists(root() / "asked.png")) {
    std::filesystem::copy_file(root() / "asked.png", std::filesystem::path(keep) / "window_asked.png",
                               std::filesystem::copy_options::overwrite_existing);
  }
}

}  // namespace
}  // namespace sorvane_test
