#include "tessaline-core/model/note_knobs.hpp"

#include <array>
#include <cstddef>
#include <string_view>

namespace tessaline_core::model {
namespace {

#define TESSALINE_KNOB_NAME(name) #name,
constexpr std::array kNames{TESSALINE_NOTE_KNOBS(TESSALINE_KNOB_NAME)};
#undef TESSALINE_KNOB_NAME

// Each name's catalogue index, found once per process. A name the catalogue lacks stops the
// program with "unknown param" (the by-name read does that).
const std::array<std::size_t, kNames.size()>& indices() {
  static const auto table = [] {
    std::array<std::size_t, kNames.size()> out{};
    for (std::size_t i = 0; i < kNames.size(); ++i) {
      const auto at = params::Params::index(kNames[i]);
      if (!at) (void)params::Params{}.get(kNames[i]);
      out[i] = *at;
    }
    return out;
  }();
  return table;
}

}  // namespace

NoteKnobs NoteKnobs::read(const params::Params& p) noexcept {
  const auto& at = indices();
  const auto value = [&](std::size_t i) {
    const std::size_t c = at[i];
    return c < p.values.size() ? p.values[c] : params::catalogue()[c].default_value;
  };
  NoteKnobs k;
  std::size_t i = 0;
#define TESSALINE_KNOB_READ(name) k.name = value(i++);
  TESSALINE_NOTE_KNOBS(TESSALINE_KNOB_READ)
#undef TESSALINE_KNOB_READ
  return k;
}

}  // namespace tessaline_core::model
