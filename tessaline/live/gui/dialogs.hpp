#pragma once
// The boxes over the main screen: the pop-up frame every box is drawn in, the layout texts the
// bodies share, and each body. A body draws from the App's records and gathers what the user
// asked for in an Outcome; Gui::dialog applies it after drawing, so that a click never changes
// the box while it is being drawn.
//
// Thread: the window's only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessaline/live/app.hpp"
#include "tessaline/live/gui/gui.hpp"
#include "tessaline/live/gui/widgets.hpp"

namespace tessaline::live::gui {

// What a box's controls asked for in this frame: a row chosen (the list), or an action.
struct Outcome {
  std::optional<std::size_t> chosen;
  std::optional<Action> action;
  void ask(ActionKind kind) { action = Action{.kind = kind}; }
};

class PopUp {
 public:
  enum class Place : std::uint8_t { Centre, Top };
  struct Look {
    bool backdrop = true;  // false: the on-screen keyboard stays playable
    Place place = Place::Centre;
    float width = 600.0f;  // the body's, exactly
  };
  // The backdrop, the frame around `body`, its scroll area and its title line (none when
  // empty). Whether the backdrop was clicked in this frame.
  static bool show(std::string_view title, Look look, const std::function<void()>& body);
  // The tallest the body's scroll area may be in the window now: max(height - 48, 60).
  static float area_height();
};

// For tests: while set, every text the boxes lay out (lines, buttons, hints) is added to it.
std::vector<std::string>*& text_probe();
// act and hint (widgets.hpp), seen by the probe.
bool button_of(std::string_view text, Colour fill);
void hint_of(std::string_view text);

// Layout texts: one at a font and colour, wrapped at the region's right edge when asked.
void words(std::string_view text, const Font& font, Colour colour, bool wrap = false);
void space(float points);
// The body's width, exactly.
void body_width(float points);

// The pop-up's title of the open box, as the frame draws it.
std::string dialog_title(const App& app, const Dialog& dialog);

// Bodies.
void list_body(Gui& gui, const ListBox& box, Outcome& out);
void help_body(Gui& gui, Outcome& out);
// The User guide button: the guide found from `own` (the program's file, or the plug-in's module
// with `host`), else the online page, the status line saying why.
void open_guide(App& app, bool host, const std::function<std::optional<std::filesystem::path>(bool)>& own);
enum class AboutPress : std::uint8_t { None, CopyDetails, Credits, Close, OpenLink };
struct AboutAnswer {
  AboutPress press = AboutPress::None;
  std::string address;  // OpenLink
};
AboutAnswer about_body(const AboutBox& box, bool host, std::string_view version);
// What About's answer does after drawing: the details copied, the credits shown or hidden, the
// box closed, a link opened; with no answer, a backdrop click closes it.
void about_answer(App& app, const AboutAnswer& answer, bool backdrop, Outcome& out);
void save_preset_body(const TextBox& box, Outcome& out);
void question_body(const QuestionBox& box, Outcome& out);
// The saved-file view: 3 close, 4 open, 5 show in folder, 255 nothing. Copies the path itself.
std::uint8_t saved_view(App& app, std::string_view heading, const std::filesystem::path& path,
                        std::optional<std::string_view> second_line, PathCopy& copy, std::string_view open_label);
// What the audio box's saved view answered, after drawing: 4 plays the file and 5 shows it (the box
// stays; a failure names the file in the status line), another code but 255 closes it.
void notice_answer(App& app, std::uint8_t code);
void slot_body(const App& app, const LayerBox& box, Outcome& out);
void curve_body(Gui& gui, const CurveBox& box, Outcome& out);
void compare_body(Gui& gui, Outcome& out);

// The curve editor's asks of a frame, carried out in order: Flat, else a shift of the whole
// curve; then one bar drawn (which becomes the selected one).
struct CurveAsk {
  std::optional<std::pair<std::size_t, double>> bar = {};
  bool flatten = false;
  double shift = 0.0;
};
void apply_curve(App& app, const std::string& name, const CurveAsk& ask);

// The question's confirming button, which the App keeps as the box's title.
std::string_view question_button(const QuestionBox& box);

}  // namespace tessaline::live::gui
