#pragma once
// What a key does on the main screen (no box open): pure, so that the whole table can be
// checked against a plain description of the App's state. Gui::key carries the outcome out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "tessaline/live/app.hpp"
#include "tessaline/live/gui/gui.hpp"

namespace tessaline::live::gui {

// The few keys that work on the App directly instead of through an action.
enum class Move : std::uint8_t {
  Nudge,       // App::nudge(direction): the selected slider one fine step
  Adjust,      // App::adjust(direction × 0.05): 5 % of its range
  SelectUp,    // App::select_step(-1): the selection one up, not above the first
  SelectDown,  // App::select_step(1): one down, not past the last visible slider
  Curve,       // the selected slider's curve box, or the note about which sliders take one
};
struct MoveKey {
  Move move = Move::Nudge;
  int direction = 0;  // -1 or +1 for Nudge and Adjust
};
using MainKey = std::variant<std::monostate, Action, MoveKey>;

// What the main screen's keys look at.
struct MainState {
  bool host = false;  // the plug-in's editor: no quitting from the keyboard
  bool fine = false;
  bool file_loaded = false;
  bool file_playing = false;
  std::size_t editing = 0;  // the slot k and l act on
};
MainState main_state(const App& app);

MainKey main_key(const Key& key, std::uint8_t modifiers, const MainState& state);

// The status note of ~ on a slider that takes no curve: it names the seven that do.
std::string no_curve_note();

}  // namespace tessaline::live::gui
