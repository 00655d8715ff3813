// The window's end: a take under way is ended and written, background writes are waited for, a
// program opened from a box is not, and the render to audio is stopped when a signal ends the
// program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "tessaline-core/midi/to_smf.hpp"
#include "tessaline-core/util/channel.hpp"
#include "tessaline/desktop/desktop.hpp"
#include "tessaline/live/gui/dialogs.hpp"
#include "tessaline/live/gui/gui.hpp"
#include "tests/gui/headless.hpp"

namespace sorvane_test {
namespace {

namespace fs = std::filesystem;
using tessaline::live::AppConfig;

// Closes a headless window with drop() in the middle of some work and checks what it waited for
// and what it left on disk. A test calls begin(), which starts the app with its home under the
// test's own root; tick_until() runs the window until the wanted state is reached, and drop() ends
// it. The app is gone after drop(), so a reference taken from the_app() must not be used any more.
// Jobs on threads of the test's own are joined after drop(), and HeldOpener plays a desktop
// program that outlives the window.
class GuiDrop : public HeadlessGui {
 protected:
  void begin() {
    AppConfig args;
    args.home = root() / "home";
    args.osc_port = 0;
    start(args);
  }
  std::vector<fs::path> takes() const {
    std::vector<fs::path> found;
    // With the error code, a recordings folder not made yet gives an empty list, not an exception.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root() / "home" / "recordings", ec)) {
      if (e.path().extension() == ".flac" || e.path().extension() == ".mid") found.push_back(e.path());
    }
    return found;
  }
};

TEST_F(GuiDrop, ClosingDuringATakeEndsItAndWritesIt) {
  begin();
  auto& a = the_app();
  a.record();
  // Two steps: 1 is awaited before the key goes down and 2 after it, so the note can't arrive
  // before recording is ready for it.
  ASSERT_TRUE(tick_until([&] { return a.player()->stats()->record.load() == 1; })) << a.status();
  a.hold_key_at(true, 64, 90);
  ASSERT_TRUE(tick_until([&] { return a.player()->stats()->record.load() == 2; })) << a.status();
  // Sound to record, not a synchronisation.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  // The result is not needed, as the condition is only the clock; ticking, unlike sleeping, keeps
  // the window running meanwhile.
  tick_until([&] { return std::chrono::steady_clock::now() >= until; });
  gui().drop();
  EXPECT_EQ(gui().app, nullptr);
  const auto files = takes();
  EXPECT_EQ(files.size(), 2u) << testing::PrintToString(files);
}

TEST_F(GuiDrop, ItWaitsForEveryBackgroundJobToDeliver) {
  begin();
  auto [sender, receiver] = tessaline_core::util::channel<std::expected<std::string, std::string>>();
  the_app().background_jobs().add_write(std::move(receiver));
  std::atomic<bool> delivered{false};
  std::thread job([&delivered, s = std::move(sender)]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a slow write
    // Set before the send: drop() may return as soon as the message is in, and the check after it
    // must then already see true.
    delivered = true;
    s.send(std::string("Recorded."));
  });
  gui().drop();
  // EXPECT, not ASSERT: a return here would destroy a joinable thread, which terminates the
  // process.
  EXPECT_TRUE(delivered);
  job.join();
}

TEST_F(GuiDrop, AJobThatEndsWithoutAMessageCountsAsFinished) {
  begin();
  auto [sender, receiver] = tessaline_core::util::channel<std::expected<std::string, std::string>>();
  the_app().background_jobs().add_write(std::move(receiver));
  std::thread job([s = std::move(sender)]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The sender dies with this local as the body ends, with nothing sent, so the receiver can
    // only learn that the other end is gone.
    auto gone = std::move(s);
  });
  gui().drop();
  EXPECT_EQ(gui().app, nullptr);
  job.join();
}

TEST_F(GuiDrop, EndingForASignalStopsTheRenderToAudioAndWritesNothing) {
  begin();
  auto& a = the_app();
  const fs::path song = root() / "long.mid";
  // A half-second note, then a controller at 900 s that stretches the song to fifteen minutes, so
  // that the render is still running when drop() comes.
  const std::vector<tessaline_core::midi::TakeEvent> ev{{0.1, 0, tessaline_core::midi::NoteOn{60, 100}},
                                                        {0.6, 0, tessaline_core::midi::NoteOff{60}},
                                                        {900.0, 0, tessaline_core::midi::Controller{1, 10}}};
  const auto bytes = tessaline_core::midi::to_smf(ev);
  std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  a.load_file(song, false);
  ASSERT_TRUE(a.file_transport().is_open()) << a.status();
  ASSERT_TRUE(tick_until([&] { return a.layers().used(a.layers().current()) && !a.layers().building(); }))
      << a.status();
  a.render_file();
  ASSERT_TRUE(a.background_jobs().rendering()) << a.status();
  // Also ends when there is no progress figure any more, so a render already over doesn't hold the
  // test here; the next ASSERT tells the two cases apart.
  ASSERT_TRUE(tick_until([&] {
    const auto per_mille = a.background_jobs().render_per_mille();
    return !per_mille || *per_mille > 0;
  })) << "the render never began";
  ASSERT_TRUE(a.background_jobs().rendering())
      << "a quarter of an hour rendered before the test looked: " << a.status();
  // Waited for, the render would write its file; stopped, it writes nothing.
  gui().drop(true);
  EXPECT_EQ(gui().app, nullptr);
  std::vector<fs::path> left;
  std::error_code ec;
  // Any entry counts here, unlike in takes(), so a part file would be seen.
  for (const auto& e : fs::directory_iterator(root() / "home" / "recordings", ec)) left.push_back(e.path());
  EXPECT_EQ(left, std::vector<fs::path>{}) << "neither the render nor its part file";
}

// An xdg-open first on PATH that notes its word and then waits for a line on a FIFO: it runs
// until the test lets it go, as a file manager or a player opened by the desktop does.
class HeldOpener {
 public:
  explicit HeldOpener(const fs::path& folder) : folder_(folder) {
    fs::create_directories(folder_ / "bin");
    EXPECT_EQ(::mkfifo(gate().c_str(), 0600), 0);
    // The word is written to asked.part and then renamed, so once the file asked exists it is
    // whole. The read blocks until something opens the FIFO for writing, and the file ended
    // appears only after that.
    std::ofstream(folder_ / "bin" / "xdg-open") << "#!/bin/sh\n"
                                                   "printf '%s' \"$1\" > '" << (folder_ / "asked.part").string() << "'\n"
                                                   "mv '" << (folder_ / "asked.part").string() << "' '" << asked().string() << "'\n"
                                                   "read line < '" << gate().string() << "'\n"
                                                   "echo > '" << ended().string() << "'\n";
    fs::permissions(folder_ / "bin" / "xdg-open", fs::perms::owner_all);
    if (const char* p = std::getenv("PATH")) path_ = p;
    ::setenv("PATH", ((folder_ / "bin").string() + ":" + path_.value_or("/usr/bin:/bin")).c_str(), 1);
  }
  ~HeldOpener() {
    release();
    if (path_) ::setenv("PATH", path_->c_str(), 1);
    else ::unsetenv("PATH");
  }
  fs::path asked() const { return folder_ / "asked"; }
  fs::path ended() const { return folder_ / "ended"; }
  // Lets a waiting helper end: a writer for its FIFO once it reads (60 s at most).
  void release() {
    // The test calls release() and the destructor calls it again; the second call must not wait
    // for a reader that has gone.
    if (released_) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      // Without a reader this open fails at once and is tried again; a blocking one would hang for
      // good if the helper never started.
      const int fd = ::open(gate().c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        released_ = ::write(fd, "\n", 1) == 1;
        ::close(fd);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

 private:
  fs::path gate() const { return folder_ / "gate"; }
  fs::path folder_;
  std::optional<std::string> path_;
  bool released_ = false;
};

bool appears(const fs::path& p) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(p)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST_F(GuiDrop, ClosingReturnsWhileAProgramOpenedFromABoxStillRuns) {
  // Declared first so that it is destroyed last, and so that PATH already leads to its xdg-open
  // when the app starts.
  HeldOpener opener(root() / "opener");
  begin();
  auto& a = the_app();
  sorvane_test::stand_in(a, [&](tessaline::live::Services& services) { services.open = tessaline::desktop::open; });
  const fs::path take = root() / "home" / "recordings" / "Tune_Horn_Section_001.flac";
  a.view().open(tessaline::live::NoticeBox{.text = "Rendered.", .path = take});
  tessaline::live::gui::carry_out(a, tessaline::live::gui::notice_answer(tessaline::live::gui::SavedPress::Open));
  ASSERT_TRUE(appears(opener.asked())) << "the desktop's helper never started; status: " << a.status();
  std::string word;
  std::getline(std::ifstream(opener.asked()), word);
  EXPECT_EQ(word, take.string());

  auto& window = gui();
  auto closed = std::async(std::launch::async, [&window] { window.drop(); });
  // A deadline only against a hang: closing waits for no helper, so it returns long before.
  const bool returned = closed.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  // Read before release(), after which the helper is free to end. If drop() did wait for the
  // helper, the wait above gives up after 60 s and release() then lets drop() finish, so
  // closed.wait() doesn't hang on it.
  const bool helper_ran_on = !fs::exists(opener.ended());
  opener.release();
  closed.wait();
  EXPECT_TRUE(returned) << "closing waited for the program opened from the box";
  EXPECT_TRUE(helper_ran_on) << "the helper ended before the test let it go";
  EXPECT_EQ(gui().app, nullptr);
  EXPECT_TRUE(appears(opener.ended())) << "the helper was not let go";
}

}  // namespace
}  // namespace sorvane_test
