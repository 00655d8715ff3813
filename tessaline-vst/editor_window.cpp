/*
 * Runs one editor window: it makes a child X window with its own GLX and ImGui contexts, then
 * lives on callbacks from the host's run loop. Readable descriptors and timer ticks both drain X
 * events into a queue; only a tick paints, handing the queue to the Gui as one frame's input. The
 * hosted application is borrowed, used under the kept cell's lock, and released rather than
 * deleted. Host GL and ImGui contexts are put back after each use of ours. The destructor undoes
 * whatever part of the setup was reached.
 */
#include "tessaline-vst/editor_window.hpp"

#include <algorithm>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include "tessaline-vst/editor.hpp"
#include "tessaline/desktop/desktop.hpp"
#include "tessaline/live/gui/style.hpp"

// Last: their macros (None, Success, ...) would meet the names above.
#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "tessaline-vst/x_trap.hpp"

namespace tessaline_vst {

namespace gui = tessaline::live::gui;

namespace {

// Also the finest grain of painting, since due_ is compared with the clock only in a tick: a frame
// due in 20 ms waits for the second one.
constexpr std::uint64_t kTickMs = 15;

// This module's window that answers copies now: the one that painted last.
EditorWindow* clipboard_holder = nullptr;

// The GL and ImGui contexts current before one of our calls, made current again after it.
class Current {
 public:
  // The initialisers record the caller's contexts before the body switches to ours, so nothing may
  // be switched ahead of them.
  Current(Display* ours, ::Window drawable, GLXContext context, ImGuiContext* imgui)
      : ours_(ours), display_(glXGetCurrentDisplay()), draw_(glXGetCurrentDrawable()),
        read_(glXGetCurrentReadDrawable()), context_(glXGetCurrentContext()), imgui_(ImGui::GetCurrentContext()) {
    made_ = glXMakeContextCurrent(ours, drawable, drawable, context) == True;
    ImGui::SetCurrentContext(imgui);
  }
  // When the caller had no context, ours is still released, so that it isn't left current on the
  // host's thread.
  ~Current() {
    if (context_ && display_) glXMakeContextCurrent(display_, draw_, read_, context_);
    else glXMakeContextCurrent(ours_, None, None, nullptr);
    ImGui::SetCurrentContext(imgui_);
  }
  Current(const Current&) = delete;
  Current& operator=(const Current&) = delete;
  bool made() const { return made_; }
  // `gone` was destroyed inside this call: it is never made current again.
  void forget(ImGuiContext* gone) {
    // Without this the destructor would set a dangling ImGui context whenever the one being
    // destroyed was also the caller's.
    if (imgui_ == gone) imgui_ = nullptr;
  }

 private:
  Display* ours_;
  Display* display_;
  GLXDrawable draw_, read_;
  GLXContext context_;
  ImGuiContext* imgui_;
  bool made_ = false;
};

using CreateContextAttribs = GLXContext (*)(Display*, GLXFBConfig, GLXContext, Bool, const int*);

}  // namespace

EditorWindow::EditorWindow(View& view, std::shared_ptr<KeptCell> kept, std::shared_ptr<HostCell> host)
    : view_(view), kept_(std::move(kept)), host_(std::move(host)) {}

std::expected<std::unique_ptr<EditorWindow>, std::string> EditorWindow::open(View& view,
                                                                              std::shared_ptr<KeptCell> kept,
                                                                              std::shared_ptr<HostCell> host,
                                                                              vst::IRunLoop* run_loop,
                                                                              const Place& place) {
  // The object exists before setup starts, so a failure in make simply destroys it and the
  // destructor frees what was already made.
  std::unique_ptr<EditorWindow> w(new EditorWindow(view, std::move(kept), std::move(host)));
  auto made = w->make(run_loop, place);
  if (!made) return std::unexpected(made.error());
  return w;
}

// Each resource goes into its member as soon as it exists, because every early return relies on
// the destructor to find it. The host is involved last, once the window can be drawn.
std::expected<void, std::string> EditorWindow::make(vst::IRunLoop* run_loop, const Place& place) {
  if (!run_loop) return std::unexpected(std::string("the host gives the editor no run loop"));
  display_ = XOpenDisplay(nullptr);
  if (!display_) return std::unexpected(std::string("the editor cannot reach the X display"));
  XTrap trap(display_);
  width_ = std::max(place.width, 1);
  height_ = std::max(place.height, 1);
  const int wanted[] = {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                        GLX_DOUBLEBUFFER, True, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, None};
  int count = 0;
  GLXFBConfig* configs = glXChooseFBConfig(display_, DefaultScreen(display_), wanted, &count);
  if (!configs || count < 1) {
    if (configs) XFree(configs);
    return std::unexpected(std::string("no OpenGL surface for the editor's window"));
  }
  // GLX sorts its matches with the best first. Freeing the list doesn't invalidate the config
  // taken from it.
  config_ = configs[0];
  XFree(configs);
  XVisualInfo* visual = glXGetVisualFromFBConfig(display_, config_);
  if (!visual) return std::unexpected(std::string("no OpenGL surface for the editor's window"));
  colormap_ = XCreateColormap(display_, place.parent, visual->visual, AllocNone);
  XSetWindowAttributes a{};
  // The chosen visual may differ from the parent's, and X then refuses a window without its own
  // matching colormap and an explicit border pixel.
  a.colormap = colormap_;
  a.border_pixel = 0;
  a.background_pixel = 0;
  // StructureNotifyMask brings the ConfigureNotify and DestroyNotify events that keep width_,
  // height_ and gone_ up to date.
  a.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                 LeaveWindowMask | StructureNotifyMask | ExposureMask | FocusChangeMask;
  window_ = XCreateWindow(display_, place.parent, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_),
                          0, visual->depth, InputOutput, visual->visual,
                          CWColormap | CWBorderPixel | CWBackPixel | CWEventMask, &a);
  XFree(visual);
  // Version 0, mapped: the host's embedder may map it itself; we map it too.
  const long info[2] = {0, 1};
  const Atom xembed = XInternAtom(display_, "_XEMBED_INFO", False);
  XChangeProperty(display_, window_, xembed, xembed, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(info), 2);
  XStoreName(display_, window_, "Sorvane");
  XMapWindow(display_, window_);
  clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
  utf8_ = XInternAtom(display_, "UTF8_STRING", False);
  targets_ = XInternAtom(display_, "TARGETS", False);
  paste_property_ = XInternAtom(display_, "TL_PASTE", False);
  if (trap.errors() > 0) return std::unexpected(std::string("the editor's window could not be made"));
  // An input method is optional: without one ic_ stays null and take_key falls back to
  // XLookupString.
  im_ = XOpenIM(display_, nullptr, nullptr, nullptr);
  if (im_)
    ic_ = XCreateIC(im_, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, window_, XNFocusWindow,
                    window_, nullptr);
  if (auto c = make_context(); !c) return c;
  // The timer is required, since painting happens only in its ticks.
  if (run_loop->registerTimer(this, kTickMs) != vst::kResultOk)
    return std::unexpected(std::string("the host's run loop gives the editor no timer"));
  run_loop_ = run_loop;
  // The caller releases its own reference once open returns, so the window needs one to unregister
  // with later.
  run_loop_->addRef();
  timer_on_ = true;
  // A refusal here is tolerated: the timer drains the same events, only up to a tick later.
  fd_on_ = run_loop_->registerEventHandler(this, ConnectionNumber(display_)) == vst::kResultOk;
  opened_ = due_ = std::chrono::steady_clock::now();
  // Counted only after everything else succeeded; counted_ tells the destructor whether there is
  // anything to take back.
  std::lock_guard g(kept_->lock);
  ++kept_->editors;
  counted_ = true;
  return {};
}

std::expected<void, std::string> EditorWindow::make_context() {
  auto create = reinterpret_cast<CreateContextAttribs>(
      glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
  if (!create) return std::unexpected(std::string("no OpenGL 3.3 for the editor's window"));
  const int attributes[] = {GLX_CONTEXT_MAJOR_VERSION_ARB, 3, GLX_CONTEXT_MINOR_VERSION_ARB, 3,
                            GLX_CONTEXT_PROFILE_MASK_ARB, GLX_CONTEXT_CORE_PROFILE_BIT_ARB, None};
  // The trap lets a refused context or surface end as an error string for the caller.
  XTrap trap(display_);
  context_ = create(display_, config_, nullptr, True, attributes);
  if (!context_ || trap.errors() > 0) return std::unexpected(std::string("no OpenGL 3.3 for the editor's window"));
  // A GLX window of its own, so that its drawable goes before the context does, even when the X
  // window went first with its parent.
  drawable_ = glXCreateWindow(display_, config_, window_, nullptr);
  if (!drawable_ || trap.errors() > 0) return std::unexpected(std::string("no OpenGL surface for the editor's window"));
  // The toolkit leaves a new context current when none was: the caller's (or none) goes back at
  // once, else our own would be remembered as the caller's and put back after it is destroyed,
  // and the toolkit's allocation counter would then write into freed memory.
  ImGuiContext* callers = ImGui::GetCurrentContext();
  imgui_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(callers);
  // Style, clipboard hooks and renderer setup act on whatever contexts are current, so ours are
  // made current for the rest of this function and the caller's return at its end.
  Current current(display_, drawable_, context_, imgui_);
  if (!current.made()) return std::unexpected(std::string("the editor's OpenGL context cannot be used"));
  gui::set_style();
  ImGuiIO& io = ImGui::GetIO();
  // The callbacks get this window back as their user data. Paste hands out the text last stored by
  // take_paste, without asking the X server.
  io.ClipboardUserData = this;
  io.SetClipboardTextFn = [](void* w, const char* text) { (void)static_cast<EditorWindow*>(w)->copy(text); };
  io.GetClipboardTextFn = [](void* w) { return static_cast<EditorWindow*>(w)->pasted_.c_str(); };
  renderer_ready_ = ImGui_ImplOpenGL3_Init("#version 330");
  if (!renderer_ready_) return std::unexpected(std::string("the screen cannot be drawn with this OpenGL"));
  return {};
}

// Also runs on a half-made window, hence a test before each step. Host callbacks stop first, then
// the shared clipboard hook goes, and the X and GL resources last.
EditorWindow::~EditorWindow() {
  if (counted_) {
    std::lock_guard g(kept_->lock);
    --kept_->editors;
  }
  if (run_loop_) {
    if (timer_on_) run_loop_->unregisterTimer(this);
    if (fd_on_) run_loop_->unregisterEventHandler(this);
    run_loop_->release();
  }
  // If another editor has painted since, the clipboard hook is its own and must stay.
  if (clipboard_holder == this) {
    clipboard_holder = nullptr;
    tessaline::desktop::set_clipboard({});
  }
  if (!display_) return;
  {
    XTrap trap(display_);
    // Whether the window went with its parent, read from the server before any GL call: the
    // driver is not to meet a drawable it has not heard is gone.
    XSync(display_, False);
    // A DestroyNotify still in the queue sets gone_ here; the attribute query below covers a
    // window that vanished without one being read.
    take_events();
    XWindowAttributes attributes;
    if (window_ && !XGetWindowAttributes(display_, window_, &attributes)) gone_ = true;
    if (imgui_) {
      // No drawable: the window may be gone with its parent; a 3.3 context needs none.
      Current current(display_, None, context_, imgui_);
      if (gui_) (void)gui_->app.release();  // the application is the plug-in's, not ours
      // The Gui and the renderer go while both of our contexts are current, because the renderer
      // frees GL objects and reads its state from the ImGui context.
      gui_.reset();
      if (renderer_ready_) ImGui_ImplOpenGL3_Shutdown();
      ImGui::DestroyContext(imgui_);
      current.forget(imgui_);
      imgui_ = nullptr;
    }
    // Ours is current on no drawable here, or the caller's again: neither is the GLX window.
    if (drawable_) glXDestroyWindow(display_, drawable_);
    // The Current above has ended, so the context is no longer current through it and can be
    // destroyed.
    if (context_) glXDestroyContext(display_, context_);
    if (ic_) XDestroyIC(ic_);
    if (im_) XCloseIM(im_);
    // A window destroyed along with its parent must not be destroyed again; its id is no longer
    // valid.
    if (window_ && !gone_) XDestroyWindow(display_, window_);
    if (colormap_) XFreeColormap(display_, colormap_);
  }
  // Closed outside the block, so that the trap ends while its display is still open.
  XCloseDisplay(display_);
}

vst::tresult EditorWindow::queryInterface(const vst::TUID iid, void** obj) {
  if (!obj) return vst::kInvalidArgument;
  // Both handler bases lead to FUnknown; it is answered through the timer one each time, so that
  // the object has a single identity.
  if (vst::kFUnknown.is(iid) || vst::kITimerHandler.is(iid)) {
    *obj = static_cast<vst::ITimerHandler*>(this);
    return vst::kResultOk;
  }
  if (vst::kIEventHandler.is(iid)) {
    *obj = static_cast<vst::IEventHandler*>(this);
    return vst::kResultOk;
  }
  *obj = nullptr;
  return vst::kNoInterface;
}

// Only queues input; painting waits for the tick, so a burst of motion events costs one frame.
void EditorWindow::onFDIsSet(int) {
  XTrap trap(display_);
  take_events();
}

// The order matters: events first, as they may report the window gone, then a size request from an
// earlier frame, then the paint.
void EditorWindow::onTimer() {
  {
    // This trap ends before the host is called below, so it doesn't span the host's own code.
    XTrap trap(display_);
    take_events();
  }
  if (gone_) return;
  // A size request waits for a tick: the host may answer it by resizing us at once.
  if (level_due_) {
    // Cleared before the call, so that a tick arriving while the host handles the request doesn't
    // repeat it.
    level_due_ = false;
    view_.negotiate_level();
  }
  // Paints early when there is input, otherwise when the wait set by the last frame is over.
  if (!queued_.empty() || std::chrono::steady_clock::now() >= due_) {
    XTrap trap(display_);
    // GL on a window the server already destroyed can crash the driver: ask the server first.
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, window_, &attributes) || trap.errors() > 0) {
      gone_ = true;
      return;
    }
    paint();
  }
}

// Only asks the server; the drawing size and the repaint follow when ConfigureNotify arrives.
void EditorWindow::resize(int width, int height) {
  if (gone_) return;
  XTrap trap(display_);
  XResizeWindow(display_, window_, static_cast<unsigned>(std::max(width, 1)), static_cast<unsigned>(std::max(height, 1)));
}

std::expected<void, std::string> EditorWindow::copy(const std::string& text) {
  if (gone_) return std::unexpected(std::string("the editor's window is gone"));
  // The text is kept because X copies nothing at this point: answer_selection serves it each time
  // another client pastes.
  copied_ = text;
  XTrap trap(display_);
  XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
  // XSetSelectionOwner returns no verdict, so ownership is confirmed by asking who the owner is.
  if (XGetSelectionOwner(display_, clipboard_) != window_)
    return std::unexpected(std::string("the clipboard could not be taken"));
  return {};
}

// Builds and shows one frame. The Gui runs under the kept cell's lock; presenting the result and
// telling the host of an edit come after it is released.
void EditorWindow::paint() {
  gui::FrameInput input;
  input.events = std::exchange(queued_, {});
  input.modifiers = modifiers_;
  input.pixel_width = static_cast<float>(width_);
  input.pixel_height = static_cast<float>(height_);
  const auto now = std::chrono::steady_clock::now();
  // Frame time is in seconds since opening and is held so that it doesn't run backwards.
  last_time_ = std::max(last_time_, std::chrono::duration<double>(now - opened_).count());
  input.time = last_time_;
  // Set before the frame runs, so that a copy made during it goes to this window even when several
  // editors are open.
  clipboard_holder = this;
  tessaline::desktop::set_clipboard([this](const std::string& text) { return copy(text); });

  Current current(display_, drawable_, context_, imgui_);
  if (!current.made()) return;
  bool changed = false;
  std::uint8_t level = level_;
  // With no hosted instance to draw, the next look comes 200 ms later.
  auto after = std::chrono::milliseconds(200);
  {
    std::lock_guard g(kept_->lock);
    if (!kept_->kept || !kept_->kept->hosted) {
      due_ = now + after;
      return;
    }
    auto& hosted = *kept_->kept->hosted;
    tessaline::live::App& app = hosted.app();
    // The hosted application may have been replaced since the last frame. The old pointer is
    // released first, otherwise replacing the Gui would delete an application it only borrows.
    if (!gui_ || gui_->app.get() != &app) {
      if (gui_) (void)gui_->app.release();
      gui_ = std::make_unique<gui::Gui>(std::unique_ptr<tessaline::live::App>(&app));
      gui_->backend = gui::opengl_backend();
      // This points into the Gui just built, so it must be set again with every new one.
      ImGui::GetIO().UserData = &gui_->backend;
    }
    ImGui_ImplOpenGL3_NewFrame();
    // The Gui names its own wait, capped at one second: 40 ms stays 40, while 5000 becomes 1000.
    after = std::min(gui_->frame(input), std::chrono::milliseconds(1000));
    // The last value told is kept in the shared cell, not in this window, so an edit already
    // reported isn't reported again after the editor is reopened.
    const std::uint64_t told = told_of(hosted.piano());
    if (told != kept_->kept->told) {
      kept_->kept->told = told;
      changed = true;
    }
    level = app.view().slider_set();
  }
  if (level != level_) {
    // The first frame only records the level. If a later one finds it moved from 1 to 2, the next
    // tick negotiates the size, outside this lock.
    if (!first_) level_due_ = true;
    level_ = level;
  }
  first_ = false;
  // Counted from the start of this paint, so the time spent drawing is part of the wait.
  due_ = now + after;
  glViewport(0, 0, width_, height_);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  glXSwapBuffers(display_, drawable_);
  // Comes last because it calls into the host, which may call back into code that takes the kept
  // cell's lock.
  if (changed) tell_edited();
}

// The host hears of an edit made in the editor as "Piano edited" flipping.
void EditorWindow::tell_edited() {
  vst::IComponentHandler* handler = nullptr;
  double edited = 0.0;
  {
    std::lock_guard g(host_->lock);
    // Flipping between 0 and 1 makes each edit a real change of value; sending the same number
    // twice could pass unnoticed.
    host_->edited = host_->edited < 0.5 ? 1.0 : 0.0;
    edited = host_->edited;
    handler = host_->handler;
    // The extra reference keeps the handler alive once the lock is released, even if the host
    // replaces it meanwhile.
    if (handler) handler->addRef();
  }
  if (!handler) return;
  vst::IComponentHandler2* second = nullptr;
  // The second interface is optional; a host without it still gets the parameter edit below.
  if (handler->queryInterface(vst::kIComponentHandler2.raw(), reinterpret_cast<void**>(&second)) == vst::kResultOk &&
      second) {
    second->setDirty(1);
    second->release();
  }
  // The host expects a change to be bracketed by begin and end, which makes it one complete
  // gesture.
  handler->beginEdit(kPianoEdited);
  handler->performEdit(kPianoEdited, edited);
  handler->endEdit(kPianoEdited);
  handler->release();
}

}  // namespace tessaline_vst
