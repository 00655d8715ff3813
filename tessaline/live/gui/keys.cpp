// The key dispatcher: the open box's keys while one is open, else the main screen's.
#include <algorithm>
#include <string>
#include <variant>

#include "tessaline/live/gui/gui.hpp"
#include "tessaline/live/gui/key_table.hpp"
#include "tessaline/live/gui/keys.hpp"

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
      app.status = no_curve_note();
      return;
  }
}

void box_key(Gui& gui, Dialog& dialog, const Key& key, std::uint8_t mods) {
  std::visit(
      [&](auto& box) {
        using B = std::decay_t<decltype(box)>;
        if constexpr (std::is_same_v<B, ListBox>) list_key(gui, box, key, mods);
        else if constexpr (std::is_same_v<B, TextBox>) save_preset_key(gui, box, key, mods);
        else if constexpr (std::is_same_v<B, LayerBox>) slot_key(gui, box, key, mods);
        else if constexpr (std::is_same_v<B, CurveBox>) curve_editor_key(gui, box, key, mods);
        else if constexpr (std::is_same_v<B, AboutBox>) about_key(gui, box, key, mods);
        else if constexpr (std::is_same_v<B, CompareBox>) compare_key(gui, box, key, mods);
        else if constexpr (std::is_same_v<B, QuestionBox>) question_key(gui, box, key, mods);
        else if constexpr (std::is_same_v<B, VideoBox>) video_box_key(gui, box, key, mods);
        else if constexpr (std::is_same_v<B, NoticeBox>) notice_key(gui, box, key, mods);
        else static_assert(sizeof(B) == 0, "a box without keys");
      },
      dialog);
}

}  // namespace

void Gui::key(const Key& key, std::uint8_t modifiers) {
  if (!app) return;
  if (app->dialog) return box_key(*this, *app->dialog, key, modifiers);
  const MainKey what = main_key(key, modifiers, main_state(*app));
  if (const auto* action = std::get_if<Action>(&what)) return app->run_action(*action);
  if (const auto* m = std::get_if<MoveKey>(&what)) move(*app, *m);
}

}  // namespace tessaline::live::gui
