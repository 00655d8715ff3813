#pragma once
// The boxes over the main screen: the pop-up frame every box is drawn in, the layout texts the
// bodies share, the answer every box gives, and each box's operations.
//
// Each box has one home, the file that gives its operations by overload on its record: the list
// (list_chooser.cpp; its Help purpose drawn by help.cpp), Save preset (save_preset_dialog.cpp),
// the question (question_dialog.cpp), the slot (slot_dialog.cpp), the curve editor
// (curve_editor.cpp), About (about.cpp), Compare (compare_dialog.cpp), the video box
// (video_box.cpp) and the audio box (notice_dialog.cpp):
//   box_title     the pop-up's title line (none when empty)
//   box_look      its backdrop, place and width; none: nothing is drawn in this frame
//   box_body      draws it from the App's records and gathers what the user asked in an Answer
//   box_keys      a key while it is open
//   box_backdrop  what a click outside it asks
// Gui::dialog visits the open box with them and carries the answer out after drawing, so that a
// click never changes the box while it is being drawn. A box's OK and Cancel are the App's
// (App::confirm_dialog and App::cancel_dialog), its case of one visit each in live/answers.cpp.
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

// What a box's controls asked for in one frame: a step of the box's own, then an action of the
// App. Gui::dialog carries it out after drawing; a box's keys act at once instead.
struct Answer {
  std::function<void(App&)> step;
  std::optional<Action> action;
  void ask(ActionKind kind) { action = Action{.kind = kind}; }
  bool empty() const { return !step && !action; }
};
// The step, then the action.
void carry_out(App& app, const Answer& answer);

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
// A question's last line: its confirming button, Cancel, and the hint of what Enter and Esc do.
void confirm_row(std::string_view confirm, std::string_view enter_does, Answer& answer);

// Layout texts: one at a font and colour, wrapped at the region's right edge when asked.
void words(std::string_view text, const Font& font, Colour colour, bool wrap = false);
void space(float points);
// The body's width, exactly.
void body_width(float points);

// The pop-up's title of the open box, as the frame draws it.
std::string dialog_title(const App& app, const Dialog& dialog);

// The list; with the Help purpose, the help's body.
std::string box_title(const App& app, const ListBox& box);
std::optional<PopUp::Look> box_look(const App& app, const ListBox& box);
void box_body(Gui& gui, const ListBox& box, Answer& answer);
void box_keys(Gui& gui, ListBox& box, const Key& key, std::uint8_t modifiers);
void box_backdrop(const ListBox& box, Answer& answer);
void help_body(Gui& gui, Answer& answer);
// The User guide button: the guide found from `own` (the program's file, or the plug-in's module
// with `in_bundle`), else the online page, the status line saying why.
void open_guide(App& app, bool in_bundle, const std::function<std::optional<std::filesystem::path>(bool)>& own);

// Save preset.
std::string box_title(const App& app, const TextBox& box);
std::optional<PopUp::Look> box_look(const App& app, const TextBox& box);
void box_body(Gui& gui, const TextBox& box, Answer& answer);
void box_keys(Gui& gui, TextBox& box, const Key& key, std::uint8_t modifiers);
void box_backdrop(const TextBox& box, Answer& answer);

// The question before quitting, opening or deleting.
std::string box_title(const App& app, const QuestionBox& box);
std::optional<PopUp::Look> box_look(const App& app, const QuestionBox& box);
void box_body(Gui& gui, const QuestionBox& box, Answer& answer);
void box_keys(Gui& gui, QuestionBox& box, const Key& key, std::uint8_t modifiers);
void box_backdrop(const QuestionBox& box, Answer& answer);
// The question's confirming button, which the App keeps as the box's title.
std::string_view question_button(const QuestionBox& box);

// The slot's part in the mix.
std::string box_title(const App& app, const LayerBox& box);
std::optional<PopUp::Look> box_look(const App& app, const LayerBox& box);
void box_body(Gui& gui, const LayerBox& box, Answer& answer);
void box_keys(Gui& gui, LayerBox& box, const Key& key, std::uint8_t modifiers);
void box_backdrop(const LayerBox& box, Answer& answer);

// The curve editor.
std::string box_title(const App& app, const CurveBox& box);
std::optional<PopUp::Look> box_look(const App& app, const CurveBox& box);
void box_body(Gui& gui, const CurveBox& box, Answer& answer);
void box_keys(Gui& gui, CurveBox& box, const Key& key, std::uint8_t modifiers);
void box_backdrop(const CurveBox& box, Answer& answer);

// About. Its own answers: the credits shown or hidden; a link opened (a failure said on the
// status line, About staying). A backdrop click closes it when none of its controls answered.
std::string box_title(const App& app, const AboutBox& box);
std::optional<PopUp::Look> box_look(const App& app, const AboutBox& box);
void box_body(Gui& gui, const AboutBox& box, Answer& answer);
void box_keys(Gui& gui, AboutBox& box, const Key& key, std::uint8_t modifiers);
void box_backdrop(const AboutBox& box, Answer& answer);
Answer credits_answer();
Answer link_answer(std::string address);

// Compare, drawn only while there is a comparison; its asks go to App::compare_answer.
std::string box_title(const App& app, const CompareBox& box);
std::optional<PopUp::Look> box_look(const App& app, const CompareBox& box);
void box_body(Gui& gui, const CompareBox& box, Answer& answer);
void box_keys(Gui& gui, CompareBox& box, const Key& key, std::uint8_t modifiers);
void box_backdrop(const CompareBox& box, Answer& answer);

// The video box (its views in video_box.hpp); its answers go to App::video_box.
std::string box_title(const App& app, const VideoBox& box);
std::optional<PopUp::Look> box_look(const App& app, const VideoBox& box);
void box_body(Gui& gui, VideoBox& box, Answer& answer);
void box_keys(Gui& gui, VideoBox& box, const Key& key, std::uint8_t modifiers);
void box_backdrop(const VideoBox& box, Answer& answer);

// The audio box: the file a render wrote.
std::string box_title(const App& app, const NoticeBox& box);
std::optional<PopUp::Look> box_look(const App& app, const NoticeBox& box);
void box_body(Gui& gui, NoticeBox& box, Answer& answer);
void box_keys(Gui& gui, NoticeBox& box, const Key& key, std::uint8_t modifiers);
void box_backdrop(const NoticeBox& box, Answer& answer);

// The saved-file view of the audio box and of a finished video: where the file went, its path
// copied by a click or Ctrl+C (which it does itself). Which of its buttons was pressed.
enum class SavedPress : std::uint8_t { None, Close, Open, Show };
SavedPress saved_view(App& app, std::string_view heading, const std::filesystem::path& path,
                      std::optional<std::string_view> second_line, PathCopy& copy, std::string_view open_label);
// What the audio box's saved view asks after drawing: Open plays the file and Show shows it (the
// box stays; a failure names the file on the status line), Close closes it.
Answer notice_answer(SavedPress press);

// The curve editor's asks of a frame, carried out in order: Flat, else a shift of the whole
// curve; then one bar drawn (which becomes the selected one).
struct CurveAsk {
  std::optional<std::pair<std::size_t, double>> bar = {};
  bool flatten = false;
  double shift = 0.0;
};
void apply_curve(App& app, const std::string& name, const CurveAsk& ask);

}  // namespace tessaline::live::gui
