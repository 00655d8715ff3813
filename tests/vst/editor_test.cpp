// The editor in our test host under Xvfb: a child of the host's X11 window, drawn from the host's
// run loop only; it attaches, draws, detaches and attaches again, outlives its parent, gives the
// host's own GL context back after every call, keeps two instances apart and leaves no thread.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "tests/gui/kept_shots.hpp"
#include "tests/support/xvfb.hpp"
#include "tests/vst/instance.hpp"

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace sorvane_test;
using namespace sorvane_test::vsthost;
namespace fs = std::filesystem;

constexpr const char* kX11 = "X11EmbedWindowID";

std::string read_text(const fs::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// What the host hears of edits: each change of parameter 9 with its begin and end.
class EditsSeen final : public HostObject<vst::IComponentHandler> {
 public:
  EditsSeen() : HostObject(vst::kIComponentHandler) {}
  vst::tresult beginEdit(vst::ParamID id) override {
    said.push_back("begin " + std::to_string(id));
    return vst::kResultOk;
  }
  vst::tresult performEdit(vst::ParamID id, vst::ParamValue v) override {
    said.push_back("perform " + std::to_string(id) + " " + std::to_string(v));
    return vst::kResultOk;
  }
  vst::tresult endEdit(vst::ParamID id) override {
    said.push_back("end " + std::to_string(id));
    return vst::kResultOk;
  }
  vst::tresult restartComponent(std::int32_t) override { return vst::kResultOk; }
  std::vector<std::string> said;
};

// One instance in a host with a run loop, a frame and an edit listener, its editor attached to
// `parent` and drawn; the host closes it all in the order a host does.
struct Session {
  // The instance alone, no view yet.
  Session() {
    if (!module) return;
    p.emplace(module, &host);
    p->controller->setComponentHandler(&edits);
  }
  explicit Session(::Window parent) : Session() {
    if (!p) return;
    view = p->controller->createView("editor");
    if (!view) return;
    view->setFrame(&frame);
    attached = view->attached(reinterpret_cast<void*>(parent), kX11) == vst::kResultOk;
  }
  ~Session() {
    if (view) {
      view->removed();
      view->release();
    }
    if (p) p->controller->setComponentHandler(nullptr);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  // Runs the loop until the edit listener heard `n` calls, within 60 s.
  bool heard(std::size_t n) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (edits.said.size() < n && std::chrono::steady_clock::now() < until) loop.fire();
    return edits.said.size() >= n;
  }

  Module module;
  RunLoop loop;
  HostApp host{&loop};
  Frame frame{&loop};
  EditsSeen edits;
  std::optional<Instance> p;
  vst::IPlugView* view = nullptr;
  bool attached = false;
};

class Editor : public testing::Test {
 protected:
  void SetUp() override {
    if (!xvfb_installed()) GTEST_SKIP() << kNoXvfb;
    folder_ = fs::temp_directory_path() / ("editor_test_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    auto started = Xvfb::start(2500, 1600, folder_ / "xvfb.log");
    ASSERT_TRUE(started) << started.error();
    xvfb_ = std::move(*started);
    ::setenv("DISPLAY", xvfb_->display().c_str(), 1);
    x_ = XOpenDisplay(xvfb_->display().c_str());
    ASSERT_NE(x_, nullptr);
    parent_ = make_parent(0);
  }
  void TearDown() override {
    if (x_) XCloseDisplay(x_);
    xvfb_.reset();
    // Kept when the test failed, for its logs.
    std::error_code ec;
    if (!folder_.empty() && !HasFailure()) fs::remove_all(folder_, ec);
  }

  // A host window, 1200 x 704 unless told, at (x, y), grey, mapped.
  ::Window make_parent(int x, int y = 0, unsigned width = 1200, unsigned height = 704) {
    const ::Window w = XCreateSimpleWindow(x_, DefaultRootWindow(x_), x, y, width, height, 0, 0, 0x808080);
    XMapWindow(x_, w);
    XSync(x_, False);
    return w;
  }
  std::size_t children(::Window w) {
    ::Window root = 0, up = 0, *kids = nullptr;
    unsigned n = 0;
    XSync(x_, False);
    if (!XQueryTree(x_, w, &root, &up, &kids, &n)) return 0;
    if (kids) XFree(kids);
    return n;
  }
  // The colours seen in the window's picture, one in 16 pixels each way.
  std::set<unsigned long> colours(::Window w) {
    std::set<unsigned long> seen;
    XImage* image = XGetImage(x_, w, 0, 0, 1200, 704, AllPlanes, ZPixmap);
    if (!image) return seen;
    for (int y = 0; y < 704; y += 16)
      for (int x = 0; x < 1200; x += 16) seen.insert(XGetPixel(image, x, y));
    XDestroyImage(image);
    return seen;
  }
  // Runs the loop until the parent shows the editor's screen (many colours), within 90 s.
  bool drawn(RunLoop& loop, ::Window w) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < until) {
      loop.fire();
      if (colours(w).size() > 8) return true;
    }
    return false;
  }
  vst::IPlugView* view_of(Instance& p) {
    return p.controller->createView("editor");
  }

  fs::path folder_;
  std::unique_ptr<Xvfb> xvfb_;
  Display* x_ = nullptr;
  ::Window parent_ = 0;
};

TEST_F(Editor, OnlyTheEditorNameAndTheX11EmbedTypeGiveAView) {
  Module module;
  ASSERT_TRUE(module) << module.error;
  RunLoop loop;
  HostApp host(&loop);
  Instance p(module, &host);
  EXPECT_EQ(p.controller->createView("Editor"), nullptr);
  EXPECT_EQ(p.controller->createView(nullptr), nullptr);
  vst::IPlugView* view = view_of(p);
  ASSERT_NE(view, nullptr);
  vst::ViewRect size{};
  ASSERT_EQ(view->getSize(&size), vst::kResultOk);
  EXPECT_EQ(size.right - size.left, 1200);
  EXPECT_EQ(size.bottom - size.top, 704);
  EXPECT_EQ(view->isPlatformTypeSupported(kX11), vst::kResultOk);
  for (const char* other : {"HWND", "NSView", "", static_cast<const char*>(nullptr)})
    EXPECT_EQ(view->isPlatformTypeSupported(other), vst::kResultFalse) << (other ? other : "null");
  vst::ViewRect small{0, 0, 500, 300};
  ASSERT_EQ(view->checkSizeConstraint(&small), vst::kResultOk);
  EXPECT_EQ(small.right, 640);
  EXPECT_EQ(small.bottom, 375);
  EXPECT_EQ(view->getSize(nullptr), vst::kInvalidArgument);
  Frame frame(&loop);
  view->setFrame(&frame);
  EXPECT_EQ(view->attached(reinterpret_cast<void*>(parent_), "HWND"), vst::kResultFalse);
  EXPECT_EQ(children(parent_), 0u);
  view->release();
  EXPECT_EQ(frame.refs.load(), 1) << "the frame let go with the view";
}

TEST_F(Editor, AttachesDrawsDetachesAndAttachesAgain) {
  Module module;
  ASSERT_TRUE(module) << module.error;
  RunLoop loop;
  HostApp host(&loop);
  Instance p(module, &host);
  vst::IPlugView* view = view_of(p);
  ASSERT_NE(view, nullptr);
  Frame frame(&loop);
  view->setFrame(&frame);
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent_), kX11), vst::kResultOk) << "round " << round;
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(parent_), kX11), vst::kResultFalse) << "already attached";
    EXPECT_EQ(children(parent_), 1u);
    EXPECT_EQ(loop.handlers.size(), 1u) << "the editor's display connection is watched";
    ASSERT_TRUE(drawn(loop, parent_)) << "round " << round << ": the editor drew nothing";
    if (round == 0) {
      EXPECT_TRUE(xvfb_->screenshot(folder_ / "editor.png"));
      sorvane_test::keep_shot(folder_ / "editor.png", "editor.png");
    }
    EXPECT_EQ(view->removed(), vst::kResultOk);
    EXPECT_EQ(view->removed(), vst::kResultOk) << "removed twice";
    EXPECT_EQ(children(parent_), 0u) << "the child window went in removed";
    EXPECT_TRUE(loop.handlers.empty());
    EXPECT_EQ(loop.timers.size(), 1u) << "only the application's own timer is left";
  }
  view->release();
}

TEST_F(Editor, SurvivesItsParentDestroyedFirstAndAViewReleasedWhileAttached) {
  Module module;
  ASSERT_TRUE(module) << module.error;
  RunLoop loop;
  HostApp host(&loop);
  Instance p(module, &host);
  Frame frame(&loop);
  vst::IPlugView* view = view_of(p);
  view->setFrame(&frame);
  ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent_), kX11), vst::kResultOk);
  ASSERT_TRUE(drawn(loop, parent_));
  // The host destroys its window first: the editor's next calls meet a window that is gone, and
  // Xlib's default handler (which ends the process) must never hear of it.
  XDestroyWindow(x_, parent_);
  XSync(x_, False);
  for (int i = 0; i < 20; ++i) loop.fire();
  EXPECT_EQ(view->removed(), vst::kResultOk);
  view->release();

  // A view the host lets go while attached takes its window with it.
  const ::Window second = make_parent(0);
  view = view_of(p);
  view->setFrame(&frame);
  ASSERT_EQ(view->attached(reinterpret_cast<void*>(second), kX11), vst::kResultOk);
  ASSERT_TRUE(drawn(loop, second));
  view->release();
  EXPECT_EQ(children(second), 0u);
  EXPECT_TRUE(loop.handlers.empty());
}

TEST_F(Editor, SurvivesItsParentDestroyedWithNoTickBeforeItsNextCalls) {
  Module module;
  ASSERT_TRUE(module) << module.error;
  RunLoop loop;
  HostApp host(&loop);
  Instance p(module, &host);
  Frame frame(&loop);
  // The view is told of nothing before its calls meet the window that is gone.
  const ::Window gone = make_parent(0);
  vst::IPlugView* view = view_of(p);
  view->setFrame(&frame);
  ASSERT_EQ(view->attached(reinterpret_cast<void*>(gone), kX11), vst::kResultOk);
  ASSERT_TRUE(drawn(loop, gone));
  XDestroyWindow(x_, gone);
  XSync(x_, False);
  vst::ViewRect bigger{0, 0, 1300, 763};
  EXPECT_EQ(view->onSize(&bigger), vst::kResultOk);
  EXPECT_EQ(view->removed(), vst::kResultOk);
  EXPECT_TRUE(loop.handlers.empty());
  view->release();
}

// Each way a host ends an editor, in turn, each followed by the next editor of the instance
// drawing, over ten loads of the module in one process: what one editor leaves behind (the
// toolkit's GUI context left current after it was freed, whose allocation counter then wrote
// into memory the next window's GL driver had taken) crashes a later one now and then, never the
// first. Memcheck (below) sees that fault every time; this sees the ways of ending together.
TEST_F(Editor, EveryWayAnEditorEndsLeavesTheNextOneDrawing) {
  enum class End { ParentGoneThenTicks, ParentGoneNoTick, Removed, ReleasedAttached };
  const std::array<std::pair<End, const char*>, 4> kEnds{{{End::ParentGoneThenTicks, "parent gone, then ticks"},
                                                          {End::ParentGoneNoTick, "parent gone, no tick"},
                                                          {End::Removed, "removed"},
                                                          {End::ReleasedAttached, "released while attached"}}};
  // Each round loads the module anew, as a host that closes and reopens a project does.
  for (int round = 0; round < 10; ++round) {
    Session h;
    ASSERT_TRUE(h.p) << h.module.error;
    for (const auto& [end, name] : kEnds) {
      SCOPED_TRACE(std::string(name) + ", round " + std::to_string(round));
      const ::Window parent = make_parent(0);
      vst::IPlugView* view = view_of(*h.p);
      ASSERT_NE(view, nullptr);
      view->setFrame(&h.frame);
      ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), kX11), vst::kResultOk);
      ASSERT_TRUE(drawn(h.loop, parent)) << "the editor drew nothing";
      const bool parent_gone = end == End::ParentGoneThenTicks || end == End::ParentGoneNoTick;
      if (parent_gone) {
        XDestroyWindow(x_, parent);
        XSync(x_, False);
      }
      if (end == End::ParentGoneThenTicks)
        for (int i = 0; i < 20; ++i) h.loop.fire();
      if (end == End::ParentGoneNoTick) {
        vst::ViewRect bigger{0, 0, 1300, 763};
        EXPECT_EQ(view->onSize(&bigger), vst::kResultOk);
      }
      if (end != End::ReleasedAttached) {
        EXPECT_EQ(view->removed(), vst::kResultOk);
      }
      view->release();
      EXPECT_TRUE(h.loop.handlers.empty()) << "the editor's display connection is still watched";
      if (!parent_gone) {
        EXPECT_EQ(children(parent), 0u) << "the child window outlived its editor";
        XDestroyWindow(x_, parent);
      }
    }
  }
}

// The editor's calls and the toolkit's and GL driver's under them touch no freed memory, as
// memcheck sees it (the sanitizer sees only our own code, and its quarantine hid the fault): the
// editor attached, drawn, detached and attached again, and an editor whose parent went with no
// tick before its next calls.
TEST_F(Editor, EditorsTouchNoFreedMemoryUnderMemcheck) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "memcheck cannot run a program built with a sanitizer";
#endif
  if (std::system("command -v valgrind >/dev/null 2>&1") != 0) GTEST_SKIP() << "valgrind is not installed";
  const fs::path log = folder_ / "memcheck.log", out = folder_ / "memcheck.out";
  const std::string filter =
      "--gtest_filter=Editor.AttachesDrawsDetachesAndAttachesAgain:"
      "Editor.SurvivesItsParentDestroyedWithNoTickBeforeItsNextCalls";
  // A deadline of its own: memcheck runs the GL driver some 30 times slower. Freed blocks stay
  // out of reuse for the whole run, so that a late touch meets a block still known as freed.
  Child run({"timeout", "-k", "5", "500", "valgrind", "--error-exitcode=97", "--undef-value-errors=no",
             "--freelist-vol=2000000000", "--num-callers=30",
             "--suppressions=" + std::string(SORVANE_SOURCE_DIR) + "/tests/vst/memcheck.supp",
             "--log-file=" + log.string(), fs::read_symlink("/proc/self/exe").string(), filter},
            {}, out);
  ASSERT_TRUE(run.started());
  const int status = run.wait();
  const std::string said = read_text(log), printed = read_text(out);
  EXPECT_NE(status, 124) << "memcheck's run did not end within 500 s";
  EXPECT_NE(status, 97) << "memcheck saw the editor touch memory it must not:\n" << said;
  EXPECT_EQ(status, 0) << printed;
  EXPECT_NE(printed.find("[  PASSED  ] 2 tests."), std::string::npos) << printed;
}

// A click on "Randomize" in the editor (X input through the server, as a user's) changes the
// piano, and the host hears "Piano edited" flip with a begin, perform and end.
TEST_F(Editor, AClickInTheEditorReachesTheApplicationAndTheHostHearsOfTheEdit) {
  Session h(parent_);
  ASSERT_TRUE(h.attached) << h.module.error;
  ASSERT_TRUE(drawn(h.loop, parent_));
  for (int i = 0; i < 10; ++i) h.loop.fire();
  h.edits.said.clear();
  ASSERT_TRUE(xvfb_->click(333, 75));
  ASSERT_TRUE(h.heard(3)) << testing::PrintToString(h.edits.said);
  EXPECT_EQ(h.edits.said[0], "begin 9");
  EXPECT_EQ(h.edits.said[1], "perform 9 1.000000");
  EXPECT_EQ(h.edits.said[2], "end 9");
}

// Keys typed at the editor (focused by a click, as the press asks) reach the main screen's
// keys: Right moves the marked slider, an edit the host hears of.
TEST_F(Editor, KeysTypedAtTheFocusedEditorReachTheScreen) {
  Session h(parent_);
  ASSERT_TRUE(h.attached) << h.module.error;
  ASSERT_TRUE(drawn(h.loop, parent_));
  ASSERT_TRUE(xvfb_->click(1150, 650));  // an empty place of the screen
  for (int i = 0; i < 10; ++i) h.loop.fire();
  h.edits.said.clear();
  ASSERT_TRUE(xvfb_->command("xdotool key Right"));
  EXPECT_TRUE(h.heard(3)) << testing::PrintToString(h.edits.said);
}

// A new settings level chosen in the editor asks the host for the view's size from a later
// tick (never from inside the frame); a host that refuses leaves the level shown as it was.
TEST_F(Editor, ANewSettingsLevelAsksTheFrameForASizeOnALaterTick) {
  Session h(parent_);
  ASSERT_TRUE(h.attached) << h.module.error;
  ASSERT_TRUE(drawn(h.loop, parent_));
  for (int i = 0; i < 10; ++i) h.loop.fire();
  EXPECT_TRUE(h.frame.asked.empty()) << "the first frame's level asks for nothing";
  ASSERT_TRUE(xvfb_->click(1166, 74));  // "All"
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (h.frame.asked.empty() && std::chrono::steady_clock::now() < until) h.loop.fire();
  ASSERT_EQ(h.frame.asked.size(), 1u);
  const vst::ViewRect& r = h.frame.asked[0];
  const std::array<std::int32_t, 4> seen{r.left, r.top, r.right, r.bottom};
  EXPECT_EQ(seen, (std::array<std::int32_t, 4>{0, 0, 1200, 704}));
}

TEST_F(Editor, WithoutARunLoopThereIsNoEditor) {
  Module module;
  ASSERT_TRUE(module) << module.error;
  Instance p(module);
  vst::IPlugView* view = view_of(p);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->attached(reinterpret_cast<void*>(parent_), kX11), vst::kResultFalse) << "no frame";
  Frame frame(nullptr);
  view->setFrame(&frame);
  EXPECT_EQ(view->attached(reinterpret_cast<void*>(parent_), kX11), vst::kResultFalse) << "a frame without a run loop";
  EXPECT_EQ(children(parent_), 0u);
  view->release();
}

// Two instances, each with its editor open, draw in turn from one run loop while the host keeps
// a GL context of its own current: both draw, the host's context is current again after every
// call, and one editor closing leaves the other drawing.
TEST_F(Editor, TwoEditorsShareNothingAndGiveTheHostsContextBack) {
  int count = 0;
  const int wanted[] = {GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_DOUBLEBUFFER, True, None};
  GLXFBConfig* configs = glXChooseFBConfig(x_, DefaultScreen(x_), wanted, &count);
  ASSERT_TRUE(configs && count > 0);
  GLXContext own = glXCreateNewContext(x_, configs[0], GLX_RGBA_TYPE, nullptr, True);
  XFree(configs);
  const ::Window host_window = make_parent(0, 800, 100, 100);
  ASSERT_TRUE(glXMakeContextCurrent(x_, host_window, host_window, own));

  Module module;
  ASSERT_TRUE(module) << module.error;
  RunLoop loop;
  HostApp host(&loop);
  Instance a(module, &host), b(module, &host);
  Frame frame(&loop);
  const ::Window pa = parent_, pb = make_parent(1250);
  vst::IPlugView* va = view_of(a);
  vst::IPlugView* vb = view_of(b);
  va->setFrame(&frame);
  vb->setFrame(&frame);
  ASSERT_EQ(va->attached(reinterpret_cast<void*>(pa), kX11), vst::kResultOk);
  ASSERT_EQ(vb->attached(reinterpret_cast<void*>(pb), kX11), vst::kResultOk);
  EXPECT_EQ(glXGetCurrentContext(), own) << "attached gave the host's context back";
  ASSERT_TRUE(drawn(loop, pa));
  ASSERT_TRUE(drawn(loop, pb));
  EXPECT_EQ(glXGetCurrentContext(), own) << "a frame gave the host's context back";
  EXPECT_EQ(glXGetCurrentDrawable(), host_window);
  va->removed();
  XSetWindowBackground(x_, pb, 0x808080);
  XClearWindow(x_, pb);  // the second editor's picture is painted again on its own
  ASSERT_TRUE(drawn(loop, pb)) << "the second editor still draws with the first one gone";
  vb->removed();
  EXPECT_EQ(glXGetCurrentContext(), own);
  va->release();
  vb->release();
  glXMakeContextCurrent(x_, None, None, nullptr);
  glXDestroyContext(x_, own);
}

TEST_F(Editor, NoThreadOfOursIsLeftAfterTheEditorTerminateModuleExitAndDlclose) {
  const auto before = thread_names();
  {
    Session h(parent_);
    ASSERT_TRUE(h.attached) << h.module.error;
    ASSERT_TRUE(drawn(h.loop, parent_));
    h.view->removed();
    h.view->release();
    h.view = nullptr;
    h.p->close();
    h.p.reset();
    EXPECT_TRUE(h.module.close());
  }
  const auto after = thread_names();
  std::multiset<std::string> left(after.begin(), after.end());
  for (const auto& name : before) {
    if (auto at = left.find(name); at != left.end()) left.erase(at);
  }
  EXPECT_TRUE(left.empty()) << "threads left: " << testing::PrintToString(left);
}

}  // namespace
