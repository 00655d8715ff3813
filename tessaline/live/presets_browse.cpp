// The Preset list, previous and next, and the jump by letter in an open list.
#include <utility>

#include "tessaline/live/app.hpp"

namespace tessaline::live {

std::vector<ListItem> App::preset_items() const {
  std::vector<ListItem> items;
  for (auto& [id, label] : preset_rows(session_.home())) items.push_back(ListItem{std::move(id), std::move(label)});
  return items;
}

// Does nothing past either end of the list. With unsaved changes the target is put into the
// question box instead of being opened here.
void App::step_preset(bool forward) {
  auto target = preset_shown_.step(preset_shown_.order(session_.home()), forward, sound_.preset_name());
  if (!target) return;
  if (unsaved()) {
    view_.open(QuestionBox{.title = "Open preset",
                           .question = "Open this preset? The changes you have made are not saved.",
                           .then = ThenOpenPreset{std::move(*target)}});
  } else {
    open_preset(std::move(*target));
  }
  // Makes the next check_steps work out the arrows again even within the same second.
  preset_shown_.recheck_steps();
}

void App::preset_by_letter(char32_t letter) {
  auto* list = view_.box_as<ListBox>();
  if (!list) return;
  std::vector<PresetRow> rows;
  rows.reserve(list->items.size());
  // The item's value stands in the identifier's place, where row_by_letter looks for the heading
  // prefix.
  for (const ListItem& item : list->items) rows.emplace_back(item.value, item.label);
  // Only the selection moves, and without a match it stays where it was.
  if (const auto row = row_by_letter(rows, list->selected, letter)) list->selected = *row;
}

}  // namespace tessaline::live
