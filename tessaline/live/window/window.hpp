#pragma once
// The stand-alone program's window: GLFW and OpenGL 3 around the GUI's frame loop, and the
// program icon it shows. Only the stand-alone program links it; the plug-in's editor draws the
// same GUI into its host's window without it.
//
// Thread: the process's main thread, like the App.
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tessaline/live/app.hpp"
#include "tessaline/live/gui/gui.hpp"

struct GLFWwindow;

namespace tessaline::live::gui {

// The frame just built (ImGui::Render done) onto `window`'s framebuffer, over the background.
void paint_window(GLFWwindow* window);

// How the stand-alone window opens.
struct WindowOptions {
  int width = 1600;
  int height = 992;
  std::optional<std::pair<int, int>> position;  // top left on the desktop; none: the system's choice
  std::string title = "Sorvane";
  // The program icon as straight-alpha RGBA rows; empty for none.
  int icon_width = 0;
  int icon_height = 0;
  std::vector<unsigned char> icon_pixels;
  // Asked once a frame: true when the program is to end (a signal came). The window then closes
  // without the unsaved-changes question and the render to audio is stopped, not waited for.
  std::function<bool()> ending;
};

// The program icon (the picture carried inside the program) into `options`; false when it
// does not decode (the window then opens without one).
bool with_program_icon(WindowOptions& options);

// The stand-alone window's frame: the first frame's maximize, Gui::frame, the picture, the
// title, a close request (asked about over unsaved changes) and the end the App's view asks for
// (close now).
// Gives the time the next frame may wait.
std::chrono::milliseconds update(Gui& gui, GLFWwindow* window, const FrameInput& input);

// Runs the stand-alone window on this thread (the process's main thread) until it closes, then
// drops the Gui. An error text when the window or its OpenGL context could not be made.
// `watch`, when given, is called after every frame (tests look at the App there).
std::expected<void, std::string> run(std::unique_ptr<App> app, const WindowOptions& options,
                                     std::function<void(Gui&)> watch = {});

}  // namespace tessaline::live::gui
