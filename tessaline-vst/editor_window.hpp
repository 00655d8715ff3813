#pragma once
// The editor's X11 child window: its own Display connection, GLX 3.3 core context and ImGui
// context, fed from the host's run loop. Every call leaves the caller's GL and ImGui contexts as
// it found them, and every X call of ours runs with an error handler of ours installed around it
// only, so that a window the host destroyed first costs an X error we swallow.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "tessaline-vst/plugin.hpp"
#include "tessaline-vst/vst3.hpp"
#include "tessaline/live/gui/gui.hpp"

struct ImGuiContext;
// Xlib's and GLX's types, without their headers (whose macros meet names of ours).
struct _XDisplay;
union _XEvent;
struct _XIM;
struct _XIC;
struct __GLXcontextRec;
struct __GLXFBConfigRec;

namespace tessaline_vst {

class View;

class EditorWindow final : public vst::ITimerHandler, public vst::IEventHandler {
 public:
  struct Place {
    unsigned long parent = 0;
    int width = 1;
    int height = 1;
  };
  // The window inside `place.parent`, registered on `run_loop`; an error text when any step fails
  // (nothing is left behind then).
  static std::expected<std::unique_ptr<EditorWindow>, std::string> open(View& view, std::shared_ptr<KeptCell> kept,
                                                                        std::shared_ptr<HostCell> host,
                                                                        vst::IRunLoop* run_loop, const Place& place);
  ~EditorWindow();
  EditorWindow(const EditorWindow&) = delete;
  EditorWindow& operator=(const EditorWindow&) = delete;

  // The view owns the window: the run loop's references are not counted.
  vst::tresult queryInterface(const vst::TUID iid, void** obj) override;
  std::uint32_t addRef() override { return 1; }
  std::uint32_t release() override { return 1; }
  void onTimer() override;
  void onFDIsSet(int fd) override;

  void resize(int width, int height);

 private:
  EditorWindow(View& view, std::shared_ptr<KeptCell> kept, std::shared_ptr<HostCell> host);
  std::expected<void, std::string> make(vst::IRunLoop* run_loop, const Place& place);
  std::expected<void, std::string> make_context();
  void take_events();
  void take_event(_XEvent& e);
  void take_key(_XEvent& e);
  void answer_selection(const _XEvent& e);
  void take_paste(const _XEvent& e);
  void paint();
  void tell_edited();
  std::expected<void, std::string> copy(const std::string& text);

  View& view_;
  std::shared_ptr<KeptCell> kept_;
  std::shared_ptr<HostCell> host_;
  vst::IRunLoop* run_loop_ = nullptr;  // a counted reference while registered
  bool timer_on_ = false;
  bool fd_on_ = false;
  bool counted_ = false;  // in the cell's count of editors
  _XDisplay* display_ = nullptr;
  unsigned long window_ = 0;
  unsigned long drawable_ = 0;  // the GLX window on it
  unsigned long colormap_ = 0;
  __GLXFBConfigRec* config_ = nullptr;
  __GLXcontextRec* context_ = nullptr;
  _XIM* im_ = nullptr;
  _XIC* ic_ = nullptr;
  ImGuiContext* imgui_ = nullptr;
  bool renderer_ready_ = false;
  std::unique_ptr<tessaline::live::gui::Gui> gui_;
  std::vector<tessaline::live::gui::InputEvent> queued_;
  std::uint8_t modifiers_ = 0;
  int width_ = 1;
  int height_ = 1;
  bool gone_ = false;       // the window went with its parent
  bool first_ = true;
  std::uint8_t level_ = 0;  // the settings level after the last frame; 0 before the first
  bool level_due_ = false;  // a size request waits for the next tick
  std::chrono::steady_clock::time_point opened_;
  std::chrono::steady_clock::time_point due_;
  double last_time_ = 0.0;
  std::string copied_;  // the text this window offers as CLIPBOARD
  std::string pasted_;  // the last text fetched from CLIPBOARD
  unsigned long clipboard_ = 0, utf8_ = 0, targets_ = 0, paste_property_ = 0;  // atoms
};

}  // namespace tessaline_vst
