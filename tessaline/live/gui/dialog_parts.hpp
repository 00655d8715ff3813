#pragma once
// The dialogs' arithmetic, apart from drawing: the list cursor's moves, the name field's scroll,
// the compare rows' positions and the curve editor's steps. Plain functions of the App's records;
// GUI thread, but nothing here touches the toolkit.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tessaline/live/app.hpp"

namespace tessaline::live::gui {

// list chooser
bool is_heading(const ListItem& row);
// The cursor moved by `delta` rows (clamped to the list), going on in the move's direction past
// headings; where no real row lies that way, `from`.
std::size_t list_move(std::span<const ListItem> rows, std::size_t from, std::ptrdiff_t delta);
// The first and the last row that is not a heading; `from` when there is none.
std::size_t list_home(std::span<const ListItem> rows, std::size_t from);
std::size_t list_end(std::span<const ListItem> rows, std::size_t from);
// A display text without its tick-box prefix, and which box it asks for.
enum class TickPrefix { None, Empty, Ticked };
TickPrefix tick_prefix(std::string_view display);
std::string_view without_tick(std::string_view display);

// save-preset dialog
// How far the name is scrolled left so that a caret `caret_x` points into it stays 2 points inside
// a field `inner` points wide.
double name_scroll(double caret_x, double inner);

// compare dialog
// Where the row of `name` stands between yours (0) and theirs (1): by the one of the value and
// eight curve points where the two differ most (the later on a tie); 0 when they do not differ.
double compare_position(const Compare& compare, const Params& current, std::string_view name);
// Theirs is in use for the settings on no compared panel: every such parameter (every one when
// there are no panels) within 1e-9 of theirs.
bool seed_theirs(const Compare& compare, const Params& current);
// A percentage as the rows print it: 100 × t rounded, right-aligned in three, and "%".
std::string percent_text(double t);

// curve editor
struct CurveScale {
  double step = 0.01;  // 10^floor(log10(range / 100)), at least 0.01
  int decimals = 2;    // ceil(-log10(step)) within 0..4
  double lowest = 0.0, highest = 1.0;
};
CurveScale curve_scale(const tessaline_core::params::ParamSpec& spec);
// A bar value asked: on the step grid, rounded to the decimals, within the range.
double snapped_bar(const CurveScale& s, double value);
// Flat: the mean of the bars, snapped.
double flat_value(const CurveScale& s, const std::array<double, 8>& bars);
// A shift of the whole curve, held so that every bar stays in the range.
double clamped_shift(const CurveScale& s, const std::array<double, 8>& bars, double shift);
// A value with the scale's decimals; a negative zero is printed as 0.
std::string bar_text(const CurveScale& s, double value);

}  // namespace tessaline::live::gui
