#pragma once
// The info line's texts: each slider's hint, carried inside the program, and the line that
// describes the selected slider. Any thread; the table is built once on first use.
#include <optional>
#include <string>
#include <string_view>

namespace tessaline::live::gui {

// The hint of slider `name`; none for a slider without one.
std::optional<std::string_view> slider_hint(std::string_view name);
// How many hints the table holds.
std::size_t hint_count();
// A range end or a preset value as the info line writes it: 150, 20, 12.5, 0.25.
std::string info_number(double v);
// "{label}: {hint}  [{min} .. {max}], in the preset {value}", with the changed mark when
// `changed`.
std::string slider_info(std::string_view name, double preset_value, bool changed);

}  // namespace tessaline::live::gui
