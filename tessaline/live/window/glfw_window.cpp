// The stand-alone window: GLFW and OpenGL 3 around the frame loop. GLFW's callbacks gather each
// frame's input into a FrameInput; the loop waits for input or for the repaint the last frame
// asked for.
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include <cmath>
#include <cstdio>
#include <utility>

#include "tessaline/live/gui/gui.hpp"
#include "tessaline/live/gui/style.hpp"
#include "tessaline/live/window/window.hpp"

namespace tessaline::live::gui {

namespace {

// Other bits GLFW may set, such as the super key or the lock keys, are dropped.
std::uint8_t modifiers_of(int mods) {
  return static_cast<std::uint8_t>(((mods & GLFW_MOD_SHIFT) ? kShift : 0) | ((mods & GLFW_MOD_CONTROL) ? kCtrl : 0) |
                                   ((mods & GLFW_MOD_ALT) ? kAlt : 0));
}

// A key held down repeats as GLFW_REPEAT, which counts as down here like the first press. Letters
// and function keys are found by their offset in GLFW's consecutive codes: GLFW_KEY_F5 gives 1 + 4
// = 5. Keys without a name of their own become Other.
KeyEvent key_event_of(int key, int action, int mods) {
  KeyEvent e{.down = action != GLFW_RELEASE, .modifiers = modifiers_of(mods)};
  if (key >= GLFW_KEY_A && key <= GLFW_KEY_Z) {
    e.name = KeyName::Letter;
    e.letter = static_cast<char>('A' + (key - GLFW_KEY_A));
  } else if (key >= GLFW_KEY_F1 && key <= GLFW_KEY_F25) {
    e.name = KeyName::Function;
    e.function = static_cast<std::uint8_t>(1 + key - GLFW_KEY_F1);
  } else {
    switch (key) {
      case GLFW_KEY_BACKSPACE: e.name = KeyName::Backspace; break;
      case GLFW_KEY_ENTER:
      case GLFW_KEY_KP_ENTER: e.name = KeyName::Enter; break;
      case GLFW_KEY_LEFT: e.name = KeyName::Left; break;
      case GLFW_KEY_RIGHT: e.name = KeyName::Right; break;
      case GLFW_KEY_UP: e.name = KeyName::Up; break;
      case GLFW_KEY_DOWN: e.name = KeyName::Down; break;
      case GLFW_KEY_HOME: e.name = KeyName::Home; break;
      case GLFW_KEY_END: e.name = KeyName::End; break;
      case GLFW_KEY_PAGE_UP: e.name = KeyName::PageUp; break;
      case GLFW_KEY_PAGE_DOWN: e.name = KeyName::PageDown; break;
      case GLFW_KEY_TAB: e.name = KeyName::Tab; break;
      case GLFW_KEY_DELETE: e.name = KeyName::Delete; break;
      case GLFW_KEY_INSERT: e.name = KeyName::Insert; break;
      case GLFW_KEY_ESCAPE: e.name = KeyName::Escape; break;
      case GLFW_KEY_SPACE: e.name = KeyName::Space; break;
      default: e.name = KeyName::Other; break;
    }
  }
  return e;
}

// What the callbacks gathered since the last frame.
struct Gathered {
  std::vector<InputEvent> events;
};

// The user pointer must be set before the first callback runs; run() sets it before installing
// them.
Gathered& gathered(GLFWwindow* w) { return *static_cast<Gathered*>(glfwGetWindowUserPointer(w)); }

// A paste adds a second event after the key's own, for Ctrl+V or Shift+Insert, and again at each
// repeat while held. GLFW owns the clipboard text, so it is copied; null, when there is no text,
// gives an empty paste.
void on_key(GLFWwindow* w, int key, int, int action, int mods) {
  auto& events = gathered(w).events;
  events.emplace_back(key_event_of(key, action, mods));
  const bool paste = (key == GLFW_KEY_V && (mods & GLFW_MOD_CONTROL)) || (key == GLFW_KEY_INSERT && (mods & GLFW_MOD_SHIFT));
  if (paste && action != GLFW_RELEASE) {
    const char* text = glfwGetClipboardString(w);
    events.emplace_back(Pasted{text ? std::string(text) : std::string()});
  }
}

void on_char(GLFWwindow* w, unsigned int c) {
  auto& events = gathered(w).events;
  if (!events.empty()) {
    // Characters that arrive with no other event between them join into one TextTyped. Any event
    // in between starts a new one, which keeps text and keys in the order they came.
    if (auto* typed = std::get_if<TextTyped>(&events.back())) {
      typed->text.push_back(static_cast<char32_t>(c));
      return;
    }
  }
  events.emplace_back(TextTyped{std::u32string(1, static_cast<char32_t>(c))});
}

void on_scroll(GLFWwindow* w, double x, double y) {
  gathered(w).events.emplace_back(WheelTurned{static_cast<float>(x), static_cast<float>(y), WheelUnit::Lines});
}

void on_cursor(GLFWwindow* w, double x, double y) {
  gathered(w).events.emplace_back(PointerMoved{static_cast<float>(x), static_cast<float>(y)});
}

void on_enter(GLFWwindow* w, int entered) {
  // Only leaving is gathered; a pointer that comes back is seen through on_cursor.
  if (!entered) gathered(w).events.emplace_back(PointerLeft{});
}

void on_button(GLFWwindow* w, int button, int action, int) {
  // GLFW numbers the middle button 2 and the secondary 1, as we do.
  gathered(w).events.emplace_back(PointerButton{button, action == GLFW_PRESS});
}

void on_focus(GLFWwindow* w, int focused) { gathered(w).events.emplace_back(FocusChanged{focused != 0}); }

// Asks for the state of the keys now, left or right, while each key event carries the modifiers
// GLFW gave with it.
std::uint8_t modifiers_now(GLFWwindow* w) {
  const auto held = [w](int a, int b) { return glfwGetKey(w, a) == GLFW_PRESS || glfwGetKey(w, b) == GLFW_PRESS; };
  return static_cast<std::uint8_t>((held(GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT) ? kShift : 0) |
                                   (held(GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL) ? kCtrl : 0) |
                                   (held(GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT) ? kAlt : 0));
}

FrameInput take_frame_input(GLFWwindow* w) {
  FrameInput input;
  // Takes the events and leaves the list empty, so each one reaches a single frame.
  input.events = std::exchange(gathered(w).events, {});
  input.modifiers = modifiers_now(w);
  int width = 0, height = 0, fb_width = 0, fb_height = 0;
  glfwGetWindowSize(w, &width, &height);
  glfwGetFramebufferSize(w, &fb_width, &fb_height);
  // These take the window's size in GLFW's screen coordinates, not the framebuffer's. The scale
  // relates the two: a framebuffer 2560 wide for a window 1280 wide gives 2.0. A window of width 0
  // gets 1.0 instead of a division by zero.
  input.pixel_width = static_cast<float>(width);
  input.pixel_height = static_cast<float>(height);
  input.framebuffer_scale = width > 0 ? static_cast<float>(fb_width) / static_cast<float>(width) : 1.0f;
  input.time = glfwGetTime();
  return input;
}

// GLFW runs these while events are processed, which is inside run()'s wait, on the same thread;
// the gathered list therefore needs no lock.
void install_callbacks(GLFWwindow* w) {
  glfwSetKeyCallback(w, on_key);
  glfwSetCharCallback(w, on_char);
  glfwSetScrollCallback(w, on_scroll);
  glfwSetCursorPosCallback(w, on_cursor);
  glfwSetCursorEnterCallback(w, on_enter);
  glfwSetMouseButtonCallback(w, on_button);
  glfwSetWindowFocusCallback(w, on_focus);
}

// The window and its OpenGL context, made current; glfwInit has succeeded.
std::expected<GLFWwindow*, std::string> open_window(const WindowOptions& options) {
  // Hints only affect windows created after them. macOS gives OpenGL 3.2 only as a
  // forward-compatible core profile.
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  // GLFW refuses sizes below 1.
  GLFWwindow* w = glfwCreateWindow(std::max(options.width, 1), std::max(options.height, 1), options.title.c_str(),
                                   nullptr, nullptr);
  if (!w) return std::unexpected(std::string("The window could not be opened: OpenGL 3.2 is not available."));
  if (options.position) glfwSetWindowPos(w, options.position->first, options.position->second);
  // The pixels are four bytes each, and GLFW trusts the sizes given, so a short buffer is skipped:
  // 32 by 32 needs 4096 bytes. GLFW copies the image during the call and doesn't write to it,
  // which is why the const_cast is allowed.
  if (options.icon_width > 0 && options.icon_height > 0 &&
      options.icon_pixels.size() >= static_cast<std::size_t>(options.icon_width) * options.icon_height * 4) {
    GLFWimage icon{options.icon_width, options.icon_height, const_cast<unsigned char*>(options.icon_pixels.data())};
    glfwSetWindowIcon(w, 1, &icon);
  }
  glfwMakeContextCurrent(w);
  // Applies to the current context, so it comes after glfwMakeContextCurrent. With 1, a buffer
  // swap waits for the screen's refresh.
  glfwSwapInterval(1);
  return w;
}

}  // namespace

// The viewport is in pixels, so it uses the framebuffer's size and not the window's. The frame's
// draw data must be ready in ImGui before this.
void paint_window(GLFWwindow* window) {
  int width = 0, height = 0;
  glfwGetFramebufferSize(window, &width, &height);
  glViewport(0, 0, width, height);
  glClearColor(0.106f, 0.106f, 0.106f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

// One whole frame: draw, swap, then settle whether the window closes. The result is how long run()
// may wait for input before the next one.
std::chrono::milliseconds update(Gui& gui, GLFWwindow* window, const FrameInput& input) {
  // The window opens at the size computed for it, which stays its restored size.
  if (!gui.started) {
    gui.started = true;
    glfwMaximizeWindow(window);
  }
  ImGui_ImplOpenGL3_NewFrame();
  const auto after = gui.frame(input);
  paint_window(window);
  glfwSwapBuffers(window);

  const std::string title = "Sorvane";
  // Set only when it differs, so the window system isn't called every frame.
  if (gui.last_title != title) {
    glfwSetWindowTitle(window, title.c_str());
    gui.last_title = title;
  }
  App* app = gui.app.get();
  // A close asked for over unsaved changes waits for the question's answer.
  if (glfwWindowShouldClose(window) && !app->view().quit_asked() && app->unsaved()) {
    glfwSetWindowShouldClose(window, GLFW_FALSE);
    app->ask_quit();
  }
  // A quit asked through the view ends up in GLFW's close flag, the one thing run() checks. When
  // the quit was already asked, the question above is passed over.
  if (app->view().quit_asked()) glfwSetWindowShouldClose(window, GLFW_TRUE);
  return after;
}

std::expected<void, std::string> run(std::unique_ptr<App> app, const WindowOptions& options,
                                     std::function<void(Gui&)> watch) {
  if (!glfwInit()) return std::unexpected(std::string("The window could not be opened: there is no display."));
  auto opened = open_window(options);
  if (!opened) {
    glfwTerminate();
    return std::unexpected(opened.error());
  }
  GLFWwindow* window = *opened;
  // The window holds a pointer to this, so it must outlive the window, which is destroyed before
  // run() returns.
  Gathered events;
  glfwSetWindowUserPointer(window, &events);
  install_callbacks(window);

  IMGUI_CHECKVERSION();
  ImGuiContext* context = ImGui::CreateContext();
  Gui gui(std::move(app));
  set_style();
  ImGuiIO& io = ImGui::GetIO();
  io.ClipboardUserData = window;
  io.SetClipboardTextFn = [](void* w, const char* text) { glfwSetClipboardString(static_cast<GLFWwindow*>(w), text); };
  io.GetClipboardTextFn = [](void* w) { return glfwGetClipboardString(static_cast<GLFWwindow*>(w)); };
  // Needs both the ImGui context and a current OpenGL context. GLSL 150 is the version that
  // belongs to OpenGL 3.2.
  ImGui_ImplOpenGL3_Init("#version 150");
  gui.backend = opengl_backend();
  // Points into `gui`, which must stay where it is while ImGui is in use.
  io.UserData = &gui.backend;

  // Other threads (the OSC server, the signal watcher) have the next frame drawn at once.
  const std::shared_ptr<WindowWake> wake = gui.app->session().window_wake();
  // GLFW allows this call from any thread; it ends the wait below early.
  wake->set(glfwPostEmptyEvent);
  // Zero, so the first frame is drawn without waiting for input.
  auto wait = std::chrono::milliseconds(0);
  bool ending = false;
  while (true) {
    // The timeout is in seconds: 250 ms becomes 0.25. Input or a wake ends it sooner.
    glfwWaitEventsTimeout(static_cast<double>(wait.count()) / 1000.0);
    // Closed as the window's close is, with no question about unsaved changes.
    if (options.ending && options.ending()) {
      gui.app->view().ask_to_quit();
      ending = true;
    }
    wait = update(gui, window, take_frame_input(window));
    if (watch) watch(gui);
    // Checked after the frame, so the one in which the close was decided is still drawn and
    // watched.
    if (glfwWindowShouldClose(window)) break;
  }
  // Taken away before glfwTerminate, since glfwPostEmptyEvent needs GLFW to be running.
  wake->set({});
  // The backend frees its OpenGL objects, so it goes first, while the window's context and the
  // ImGui context both exist. `gui` is told whether options.ending brought the end.
  ImGui_ImplOpenGL3_Shutdown();
  ImGui::DestroyContext(context);
  glfwDestroyWindow(window);
  gui.drop(ending);
  glfwTerminate();
  return {};
}

}  // namespace tessaline::live::gui
