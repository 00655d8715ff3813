// Prints the parameter catalogue (index, name, range, default, help) and the built-in presets,
// as a table to read in a terminal or to paste into notes.
#include <fmt/core.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "tessaline-core/params/params.hpp"
#include "tessaline-core/util/number_text.hpp"

namespace {

namespace tp = tessaline_core::params;
using tessaline_core::util::num_text;

constexpr std::size_t kWidth = 100;

// Word-wraps text to kWidth columns, every line starting with indent blanks.
void print_wrapped(std::string_view text, std::size_t indent) {
  // From an indent of 80 on, the room stays at 20 columns, which also keeps the unsigned
  // subtraction from wrapping; an indent of 5 leaves 95.
  const std::size_t room = kWidth > indent + 20 ? kWidth - indent : 20;
  while (!text.empty()) {
    std::size_t cut = text.size();
    if (cut > room) {
      // The search includes index room itself, so a line may fill the room exactly. A cut of 0,
      // from a leading blank, would remove nothing and loop forever.
      cut = text.rfind(' ', room);
      if (cut == std::string_view::npos || cut == 0) cut = room;  // one word longer than a line
    }
    fmt::print("{:{}}{}\n", "", indent, text.substr(0, cut));
    text.remove_prefix(cut);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
}

}  // namespace

int main() {
  const auto cat = tp::catalogue();
  // Starts at the length of the heading "name", so the column fits it even when the names are
  // shorter.
  std::size_t name_width = 4;
  for (const auto& row : cat) name_width = std::max(name_width, row.name.size());

  fmt::print("Parameters ({})\n\n", cat.size());
  fmt::print("{:>3}  {:<{}}  {:>14}  {:>14}  {:>8}\n", "#", "name", name_width, "min", "max", "default");
  for (std::size_t i = 0; i < cat.size(); ++i) {
    const auto& row = cat[i];
    fmt::print("{:>3}  {:<{}}  {:>14}  {:>14}  {:>8}\n", i, row.name, name_width, num_text(row.min),
               num_text(row.max), num_text(row.default_value));
    // Three index columns and two blanks put the help under the name.
    print_wrapped(row.help, 5);
  }
  // Fixed text, not read from the catalogue: a change of aliases has to be repeated here.
  fmt::print("\nAliases: room and reverb_mix = reverb_amount, room_size = reverb_size\n");

  const auto presets = tp::builtin_presets();
  std::size_t preset_width = 4;
  for (const auto& p : presets) preset_width = std::max(preset_width, p.name.size());
  fmt::print("\nBuilt-in presets ({})\n\n", presets.size());
  for (const auto& p : presets) {
    const auto record = tp::preset(p.name);
    // The first preset that fails to load ends the run with status 1; what was printed before it
    // stays on standard output.
    if (!record) {
      std::fprintf(stderr, "%s\n", record.error().c_str());
      return 1;
    }
    std::size_t changed = 0;
    // Default-constructed parameters are the baseline: a knob counts as changed when its value
    // differs at all from the one here. Curves are counted apart.
    const tp::Params fresh;
    for (std::size_t i = 0; i < record->values.size() && i < fresh.values.size(); ++i)
      if (record->values[i] != fresh.values[i]) ++changed;
    fmt::print("  {:<{}}  {} knob{} changed, {} curve{}\n", p.name, preset_width, changed, changed == 1 ? "" : "s",
               record->curves.size(), record->curves.size() == 1 ? "" : "s");
    // Two blanks either side of the padded name make 4, so the description lines up under the knob
    // count.
    print_wrapped(p.description, 4 + preset_width);
  }
  return 0;
}
