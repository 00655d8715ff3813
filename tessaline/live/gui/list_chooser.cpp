// The list chooser: a titled list of rows, headings among them, chosen by click or key.
#include <algorithm>

#include "tessaline/live/gui/dialog_parts.hpp"
#include "tessaline/live/preset_list.hpp"

namespace tessaline::live::gui {

bool is_heading(const ListItem& row) { return row.value.starts_with(kHeadingPrefix); }

std::size_t list_move(std::span<const ListItem> rows, std::size_t from, std::ptrdiff_t delta) {
  if (rows.empty() || delta == 0) return from;
  const auto last = static_cast<std::ptrdiff_t>(rows.size()) - 1;
  std::ptrdiff_t at = std::clamp(static_cast<std::ptrdiff_t>(from) + delta, std::ptrdiff_t{0}, last);
  const std::ptrdiff_t way = delta > 0 ? 1 : -1;
  while (at >= 0 && at <= last && is_heading(rows[static_cast<std::size_t>(at)])) at += way;
  if (at < 0 || at > last) return from;
  return static_cast<std::size_t>(at);
}

std::size_t list_home(std::span<const ListItem> rows, std::size_t from) {
  const auto it = std::ranges::find_if_not(rows, is_heading);
  return it == rows.end() ? from : static_cast<std::size_t>(it - rows.begin());
}

std::size_t list_end(std::span<const ListItem> rows, std::size_t from) {
  for (std::size_t i = rows.size(); i-- > 0;)
    if (!is_heading(rows[i])) return i;
  return from;
}

TickPrefix tick_prefix(std::string_view display) {
  if (display.starts_with("( ) ")) return TickPrefix::Empty;
  if (display.starts_with("(•) ")) return TickPrefix::Ticked;
  return TickPrefix::None;
}

std::string_view without_tick(std::string_view display) {
  switch (tick_prefix(display)) {
    case TickPrefix::Empty: return display.substr(4);
    case TickPrefix::Ticked: return display.substr(std::string_view("(•) ").size());
    case TickPrefix::None: break;
  }
  return display;
}

}  // namespace tessaline::live::gui
