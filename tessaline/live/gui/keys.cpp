// The key dispatcher: the open box's keys while one is open, else the main screen's.
#include <algorithm>
#include <string>
#include <variant>

#include "tessaline/live/gui/dialogs.hpp"
#include "tessaline/live/gui/gui.hpp"
#include "tessaline/live/gui/key_table.hpp"

namespace tessaline::live::gui {
namespace {

void move(App& app, const MoveKey& m) {
  switch (m.move) {
    case Move::Nudge: return app.nudge(m.direction);
    case Move::Adjust: return app.adjust(0.05 * m.direction);
    case Move::SelectUp: return app.select_step(-1);
    case Move::SelectDown: return app.select_step(1);
    case Move::Curve:
      if (const auto name = app.curve_key()) return app.open_curve(std::string(*name));
      app.status_line().tell(no_curve_note());
      return;
  }
}

}  // namespace

void Gui::key(const Key& key, std::uint8_t modifiers) {
  if (!app) return;
  if (Dialog* open = app->view().box()) {
    // A box function gets the box inside the App's view: an App call that closes or replaces
    // it leaves the reference dangling, so such a call is its last use of it.
    return std::visit([&](auto& box) { box_keys(*this, box, key, modifiers); }, *open);
  }
  const MainKey what = main_key(key, modifiers, main_state(*app));
  if (const auto* action = std::get_if<Action>(&what)) return app->run_action(*action);
  if (const auto* m = std::get_if<MoveKey>(&what)) move(*app, *m);
}

}  // namespace tessaline::live::gui
