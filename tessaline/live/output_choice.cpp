// The sound output chosen in its box: the player restarted on it, the choice kept when it came
// true, and the status saying what came of it.
#include <fmt/format.h>

#include "tessaline-core/util/numeric.hpp"
#include "tessaline/live/app.hpp"
#include "tessaline/live/settings.hpp"

namespace tessaline::live {

std::string_view output_word(OutputKind kind) {
  switch (kind) {
    case OutputKind::Shared:
      return "shared";
    case OutputKind::Exclusive:
      return "exclusive";
    case OutputKind::Silent:
      return "silent";
    case OutputKind::Host:
      return "host";
  }
  return "shared";
}

void App::set_output(OutputKind wanted) {
  // The plug-in's output is the host's; the box offers shared and exclusive only.
  if (!session_.capabilities().output_choice) return;
  const OutputKind kind = wanted == OutputKind::Exclusive ? OutputKind::Exclusive : OutputKind::Shared;
  if (kind == output_.kind()) return;
  // A delay that is no number gives the floor.
  const double asked = tessaline_core::util::nan_max(output_.delay(), delay_floor(kind));
  const auto restarted = restart(asked, kind, output_.host_rate());
  if (!restarted) {
    status_.tell(restarted.error());
    return;
  }
  if (const auto& refused = *restarted) {
    status_.tell(fmt::format("The output is still {}: {}.", output_word(output_.kind()), without_full_stops(*refused)));
    return;
  }
  session_.keep("output", kind == OutputKind::Exclusive ? "exclusive" : "shared");
  status_.tell(
      kind == OutputKind::Exclusive
          ? fmt::format("Output: {}, for Sorvane alone. No other program sounds on it meanwhile.", player()->name())
          : fmt::format("Output: {}, shared with other programs.", player()->name()));
}

}  // namespace tessaline::live
