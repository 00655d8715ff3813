#pragma once
// The window's record: the application and the little the window keeps between frames, and the
// frame loop that turns one frame's input into key calls, the App's tick, the main screen and the
// open box. `Gui::frame` knows nothing of the window system: the stand-alone window (live/window,
// from GLFW) and the plug-in's editor (from X11) fill a FrameInput and call it.
//
// Thread: the window's only, like the App.
#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <imgui.h>

#include "tessaline/live/app.hpp"
#include "tessaline/live/gui/palette.hpp"
#include "tessaline/live/gui/rect.hpp"

namespace tessaline::live::gui {

// The design canvas in points: 1600 x 992, 1600 x 938 inside a plug-in host.
inline constexpr float kCanvasWidth = 1600.0f;
inline constexpr float kCanvasHeight = 992.0f;
inline constexpr float kHostCanvasHeight = 938.0f;

// Modifier bits.
inline constexpr std::uint8_t kShift = 1;
inline constexpr std::uint8_t kCtrl = 2;
inline constexpr std::uint8_t kAlt = 4;

// What reaches Gui::key: a kind, with a character for Char and a number for F.
enum class KeyKind : std::uint8_t {
  Backspace, Enter, Left, Right, Up, Down, Home, End, PageUp, PageDown, Tab, Delete, F, Char, Escape,
};
struct Key {
  KeyKind kind = KeyKind::Escape;
  char32_t c = 0;         // Char
  std::uint8_t f = 0;     // F: the function key's number
  static Key of(KeyKind k) { return {k, 0, 0}; }
  static Key ch(char32_t c) { return {KeyKind::Char, c, 0}; }
  static Key fn(std::uint8_t n) { return {KeyKind::F, 0, n}; }
  bool operator==(const Key&) const = default;
};

// One frame's input, in the order it arrived. Positions are in the window's pixels from its top
// left corner, like pixel_width and pixel_height.
enum class KeyName : std::uint8_t {
  Other, Backspace, Enter, Left, Right, Up, Down, Home, End, PageUp, PageDown, Tab, Delete, Insert, Escape, Space,
  Letter, Function,
};
struct KeyEvent {
  KeyName name = KeyName::Other;
  char letter = 0;            // Letter: 'A' to 'Z'
  std::uint8_t function = 0;  // Function: 1 to 25
  bool down = true;           // false: released (repeats while held come as new presses)
  std::uint8_t modifiers = 0; // the bits held with this key
};
struct TextTyped {
  std::u32string text;
};
struct Pasted {
  std::string text;  // UTF-8
};
enum class WheelUnit : std::uint8_t { Points, Lines, Pages };
struct WheelTurned {
  float x = 0.0f;
  float y = 0.0f;  // positive away from the user (up)
  WheelUnit unit = WheelUnit::Lines;
};
struct PointerMoved {
  float x = 0.0f;
  float y = 0.0f;
};
struct PointerButton {
  int button = 0;  // 0 primary, 1 secondary, 2 middle
  bool down = true;
};
struct PointerLeft {};
struct FocusChanged {
  bool focused = true;
};
using InputEvent = std::variant<KeyEvent, TextTyped, Pasted, WheelTurned, PointerMoved, PointerButton, PointerLeft,
                                FocusChanged>;

struct FrameInput {
  std::vector<InputEvent> events;
  std::uint8_t modifiers = 0;  // held now
  float pixel_width = kCanvasWidth;
  float pixel_height = kCanvasHeight;
  // Pixels of the picture per pixel of the window (1 on X11, where both are the same).
  float framebuffer_scale = 1.0f;
  double time = 0.0;  // seconds, never going back
};

// What the renderer does for the frame loop: uploads the rebuilt font atlas, and makes a texture
// of straight-alpha RGBA pixels. The window's are OpenGL's; a headless context's do nothing.
struct Backend {
  std::function<void()> upload_fonts;
  std::function<ImTextureID(int width, int height, const unsigned char* rgba)> texture;
  std::function<void(ImTextureID)> release;  // a texture made by `texture`
};

// OpenGL 3's: Dear ImGui's renderer re-uploads the atlas; textures are linear-filtered RGBA. On
// the current OpenGL context after ImGui_ImplOpenGL3_Init.
Backend opengl_backend();

class Gui {
 public:
  explicit Gui(std::unique_ptr<App> application);
  Gui(const Gui&) = delete;
  Gui& operator=(const Gui&) = delete;

  // One frame but the window's own steps: scale, input, keys, tick, main screen, open box. It
  // calls ImGui::NewFrame and ImGui::Render itself; the caller paints the draw data. Gives how
  // long the window may wait before the next frame (input repaints at once anyway).
  std::chrono::milliseconds frame(const FrameInput& input);
  // The end of the window: a recording is ended and kept, the background writes waited for, the
  // render to audio waited for (stopped first with `stop_render`), the App released.
  void drop(bool stop_render = false);

  // The main screen into `area` (the current ImGui window); the other screen files.
  void screen(const Rect& area);
  // A key or typed character with its modifier bits.
  void key(const Key& key, std::uint8_t modifiers);
  // The on-screen keyboard into `area`.
  void keyboard(const Rect& area);
  // The open box, over the screen, with its input.
  void dialog();

  // The window's fields.
  std::unique_ptr<App> app;
  std::optional<std::size_t> list_seen;
  std::optional<std::string> last_title;
  std::optional<Rect> keyboard_rect;
  std::int32_t wheel_steps = 0;
  float files_width = 0.0f;
  bool started = false;
  bool pointer_active = false;
  bool keyboard_held = false;
  bool keyboard_later = false;
  // A drag across the equaliser's bars is under way: it pushed its one undo step.
  bool dragging_eq = false;

  // The frame loop's own.
  Backend backend;
  float scale = 1.0f;        // pixels per point
  float baked_scale = 0.0f;  // the scale the fonts were baked at; 0 before the first frame
  std::optional<double> baked_at;  // input time of the last bake
  double last_time = -1.0;
  // The pointer's events held for the next frame. The toolkit sees one position and one state
  // of each button a frame: a move after a press or release, or a button's second change, waits
  // (with all the pointer's events after it), so that a quick click is seen held for a frame and
  // let go where it happened.
  std::vector<InputEvent> pointer_later;

 private:
  void take_input(const FrameInput& input);
  void take_pointer(ImGuiIO& io, const std::vector<InputEvent>& events);
  void main_area(bool dialog_open);
  std::chrono::milliseconds repaint_after() const;
};

// The titled box: a rounded panel with its title in "strong" 13, outlined in the accent's
// colour when one is given. Paints into the current ImGui window. Inside Gui's members call it
// gui::frame (the member Gui::frame hides it).
void frame(const Rect& rect, std::string_view title, std::optional<Colour> accent);
// The outline of a titled box with an accent: each channel, alpha too, times 0.7.
Colour box_outline(Colour accent);

}  // namespace tessaline::live::gui
