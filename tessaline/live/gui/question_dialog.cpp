// The question before a step that loses something: quitting or opening a preset over unsaved
// changes, deleting a preset.
#include <cctype>
#include <string>

#include "tessaline-core/util/overload.hpp"
#include "tessaline/live/gui/dialogs.hpp"

namespace tessaline::live::gui {
namespace {

using tessaline_core::util::Overload;

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char is needed: std::tolower is undefined for a negative char other than
  // EOF. It works byte by byte, so it suits plain ASCII labels.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// The box's own title labels the confirming button; the heading comes from box_title, which goes
// by the step that follows.
std::string_view question_button(const QuestionBox& box) { return box.title; }

std::string box_title(const App&, const QuestionBox& box) {
  // The visit must cover each alternative of `then`: one that no lambda accepts stops the build.
  return std::string(std::visit(Overload{[](const ThenQuit&) { return "Exit Sorvane"; },
                                         [](const ThenOpenPreset&) { return "Open preset"; },
                                         [](const ThenDeletePreset&) { return "Delete preset"; }},
                                box.then));
}

std::optional<PopUp::Look> box_look(const App&, const QuestionBox&) { return PopUp::Look{.width = 520.0f}; }

void box_body(Gui&, const QuestionBox& box, Answer& answer) {
  body_width(520.0f);
  words(box.question, proportional(14.0f), palette::text, true);
  space(10.0f);
  const std::string_view button = question_button(box);
  // A button "Delete" gives the hint "Enter: delete".
  confirm_row(button, lower(button), answer);
}

void box_keys(Gui& gui, QuestionBox&, const Key& key, std::uint8_t) {
  if (key.kind == KeyKind::Enter) return gui.app->confirm_dialog();
  if (key.kind == KeyKind::Escape) gui.app->run_action(Action{.kind = ActionKind::Cancel});
}

// A click outside the box counts as Cancel, as Escape does.
void box_backdrop(const QuestionBox&, Answer& answer) { answer.ask(ActionKind::Cancel); }

}  // namespace tessaline::live::gui
