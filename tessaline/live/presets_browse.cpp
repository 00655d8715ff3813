// The Preset list, previous and next, and the jump by letter in an open list.
#include <chrono>
#include <filesystem>
#include <system_error>
#include <utility>

#include "tessaline/live/app.hpp"
#include "tessaline/live/preset_files.hpp"

namespace tessaline::live {

std::vector<ListItem> App::preset_items() const {
  std::vector<ListItem> items;
  for (auto& [id, label] : preset_rows(home)) items.push_back(ListItem{std::move(id), std::move(label)});
  return items;
}

std::vector<PresetEntry> App::preset_order() const {
  // The tick and the companion's choice each ask after every preset change; a folder of a thousand
  // saved presets takes milliseconds to list.
  namespace fs = std::filesystem;
  std::error_code ec;
  const auto changed = fs::last_write_time(presets_folder(home), ec);
  auto& cache = preset_order_cache;
  if (!ec && cache.settled && changed == cache.changed) return cache.order;
  const auto read_at = fs::file_time_type::clock::now();
  cache.order = preset_entries(home);
  cache.changed = changed;
  cache.settled = !ec && read_at - changed > std::chrono::seconds(1);
  return cache.order;
}

std::optional<std::string> App::preset_step(std::span<const PresetEntry> order, bool forward) const {
  return live::preset_step(order, forward, preset_id, preset_name);
}

void App::step_preset(bool forward) {
  auto target = preset_step(preset_order(), forward);
  if (!target) return;
  if (unsaved()) {
    dialog = QuestionBox{.title = "Open preset",
                         .question = "Open this preset? The changes you have made are not saved.",
                         .then = ThenOpenPreset{std::move(*target)}};
  } else {
    open_preset(std::move(*target));
  }
  steps_checked_at.reset();
}

void App::preset_by_letter(char32_t letter) {
  auto* list = dialog ? std::get_if<ListBox>(&*dialog) : nullptr;
  if (!list) return;
  std::vector<PresetRow> rows;
  rows.reserve(list->items.size());
  for (const ListItem& item : list->items) rows.emplace_back(item.value, item.label);
  if (const auto row = row_by_letter(rows, list->selected, letter)) list->selected = *row;
}

}  // namespace tessaline::live
