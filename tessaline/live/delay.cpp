// The output delay: the delay asked on its step and within the output's bounds, and what the
// status tells of it once the player runs with it.
#include <cmath>

#include <fmt/format.h>

#include "tessaline-core/util/numeric.hpp"
#include "tessaline/live/app.hpp"
#include "tessaline/live/settings.hpp"

namespace tessaline::live {

namespace {

// Under 60 ms the player plays in pieces, and a full chord may still not fit.
std::string_view pieces_note(bool pieces, double delay, OutputKind kind) {
  if (!pieces) return "";
  // Exactly 30 ms still gets this milder note. Each note begins with a space because
  // delay_restarted sets it straight after "ms.".
  if (delay >= 0.03) return " That's short, so it's played in pieces of 3 ms; the sound is the same.";
  return kind == OutputKind::Exclusive
             ? " That's short: a full chord can still drop out under 20 ms, so watch the dropouts."
             : " That's short: a full chord can still drop out under 30 ms, so watch the dropouts.";
}

}  // namespace

double delay_floor(OutputKind kind) {
  // In seconds: 15 ms for Exclusive, none for Host, 20 ms for the other kinds.
  return kind == OutputKind::Exclusive ? 0.015 : kind == OutputKind::Host ? 0.0 : 0.02;
}

double delay_step(double seconds, OutputKind kind) {
  // Rounds to steps of 5 ms: 0.0437 s times 200 is 8.74, which becomes 9 and so 0.045 s. The
  // bounds come after the rounding, so 0.011 s on Exclusive first becomes 0.010 and then 0.015.
  const double stepped = std::round(seconds * 200.0) / 200.0;
  return tessaline_core::util::nan_min(tessaline_core::util::nan_max(stepped, delay_floor(kind)), 2.0);
}

void App::set_delay(double seconds) {
  if (std::isnan(seconds)) return;
  const double d = delay_step(seconds, output_.kind());
  // Compares the stepped delay, so a move within one step, such as 0.101 s while 0.100 is running,
  // does not restart the output.
  if (std::abs(d - output_.delay()) < 1e-9) return;
  delay_restarted(restart(d, output_.kind(), output_.host_rate()));
}

void App::delay_restarted(const std::expected<std::optional<std::string>, std::string>& restarted) {
  if (!restarted) {
    status_.tell(restarted.error());
    return;
  }
  const double ms = output_.delay() * 1000.0;
  // A note means the restart worked but plays through the system's mixer. Returning here leaves
  // the "delay" setting as it was.
  if (const auto& note = *restarted) {
    status_.tell(fmt::format("Delay {:.0f} ms. Sorvane now plays through the system's mixer: {}.", ms,
                             without_full_stops(*note)));
    return;
  }
  // Three decimals hold every 5 ms step exactly as written.
  session_.keep("delay", fmt::format("{:.3f}", output_.delay()));
  status_.tell(fmt::format("Delay {:.0f} ms.{}", ms,
                           pieces_note(player() && player()->pieces(), output_.delay(), output_.kind())));
  if (player() && player()->lead_raised()) {
    // Without a device period the line above is the last word.
    if (const auto period = player()->device_period()) {
      status_.tell(raised_delay_note(player()->name(), static_cast<double>(*period),
                                     static_cast<double>(player()->lead()), static_cast<double>(player()->base_lead()),
                                     player()->rate()));
    }
  }
}

}  // namespace tessaline::live
