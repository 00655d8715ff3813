// The open box: its frame, title and body by its kind, and what the user asked for in the frame,
// carried out after drawing.
#include "tessaline/live/gui/dialogs.hpp"

namespace tessaline::live::gui {

void carry_out(App& app, const Answer& answer) {
  if (answer.step) answer.step(app);
  if (answer.action) app.run_action(*answer.action);
}

std::string dialog_title(const App& app, const Dialog& dialog) {
  return std::visit([&](const auto& box) { return box_title(app, box); }, dialog);
}

void Gui::dialog() {
  if (!app->view().dialog()) return;
  App& a = *app;
  Answer answer;
  std::visit(
      [&](auto& box) {
        const auto look = box_look(a, box);
        if (!look) return;
        const bool clicked = PopUp::show(box_title(a, box), *look, [&] { box_body(*this, box, answer); });
        if (clicked) box_backdrop(box, answer);
      },
      *a.view().box());
  carry_out(a, answer);
}

}  // namespace tessaline::live::gui
