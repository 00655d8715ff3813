// The statistics line and log row, and the tick's step that makes them once a report arrives.
#include "tessaline/live/diag.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "tessaline/live/app.hpp"

namespace tessaline::live {

namespace {

// The pieces the busiest block's times leave out: "helpers" runs on other threads.
constexpr std::size_t kHelpers = 7;

// Percent of one core that `ns` of work in `seconds` of sound takes.
double share(std::uint64_t ns, double seconds) {
  // Five million ns of work in half a second of sound is 1 percent. The floor on the seconds
  // avoids a division by zero for an empty report.
  return static_cast<double>(ns) * 1e-9 / std::max(seconds, 1e-9) * 100.0;
}

// The names of the tails still ringing, in the order body, mics, room; none gives "none".
std::string tails(const tessaline_core::stream::Parts& p, std::string_view sep) {
  std::vector<std::string_view> on;
  if (p.sounding != 0) on.push_back("body");
  if (p.mics_busy != 0) on.push_back("mics");
  if (p.room_busy != 0) on.push_back("room");
  return on.empty() ? std::string("none") : fmt::format("{}", fmt::join(on, sep));
}

// The report holds the load in tenths of a percent: 123 is 12.3%.
double load_percent(const player::Report& r) { return static_cast<double>(r.load) / 10.0; }

std::string measured_text(const player::Report& r) {
  const auto& p = r.parts;
  const auto ns = piece_ns(p);
  std::vector<std::string> pieces;
  // Names and times are paired by position alone, so kPieceNames must keep the order of piece_ns.
  for (std::size_t i = 0; i < ns.size(); ++i) pieces.push_back(fmt::format("{} {:.2f}", kPieceNames[i], share(ns[i], r.seconds)));
  std::string out = fmt::format(
      " | {}, limiter {:.2f} (% of a core) | voices {}, partials {}, sympathetic {}, engines {}, notes started {} ({} "
      "not ready ahead) | tails: {}",
      fmt::join(pieces, ", "), share(r.limiter_ns, r.seconds), p.voices, p.oscillators, p.bank_rings, r.engines,
      p.note_ons, p.misses, tails(p, ", "));
  // Zero frames means the report has no busiest piece to describe.
  if (r.worst_frames != 0) {
    const auto& w = r.worst_parts;
    const auto wns = piece_ns(w);
    std::vector<std::string> times;
    for (std::size_t i = 0; i < wns.size(); ++i) {
      // These are plain milliseconds (ns times 1e-6), not shares of a core like the figures above.
      if (i != kHelpers) times.push_back(fmt::format("{} {:.2f}", kPieceNames[i], static_cast<double>(wns[i]) * 1e-6));
    }
    out += fmt::format(" | busiest piece ({} frames): {} segments, {} note starts, {} voices, {} partials, {} sympathetic; {} (ms)",
                       r.worst_frames, w.segments, w.note_ons, w.voices, w.oscillators, w.bank_rings, fmt::join(times, ", "));
  }
  return out;
}

}  // namespace

// The order is relied on elsewhere: kPieceNames follows it, kHelpers (7) must stay at ahead_ns,
// and diag_row takes the first six and then index 6 by number. A piece moved here puts times under
// the wrong names without any error.
std::array<std::uint64_t, 11> piece_ns(const tessaline_core::stream::Parts& p) {
  // The voices' own work is what the block loop leaves after the sympathetic strings (timed in
  // segment_ns) and the note starts.
  return {p.other_ns, p.segment_ns, p.body_ns, p.mix_ns, p.eq_ns, p.room_ns, p.note_on_ns, p.ahead_ns,
          p.wait_ns,  p.note_ns,    p.start_ns};
}

std::string diag_line(const DiagFigures& f) {
  const player::Report& r = f.report;
  // worst_load is a fraction, so 0.42 is shown as 42%, while load_percent has already made its
  // figure a percentage.
  std::string text = fmt::format("load {:.1f}%, busiest piece {:.0f}% of its time, limiting {:.1f} dB", load_percent(r),
                                 r.worst_load * 100.0, r.reduction_max);
  text += r.measured ? measured_text(r) : std::string(" | parts not measured");
  std::string dropouts;
  if (!f.dropouts_ms.empty()) {
    std::vector<std::string> at;
    for (const double ms : f.dropouts_ms) at.push_back(fmt::format("{:.0f}", ms));
    dropouts = fmt::format(" | dropouts at {} ms", fmt::join(at, ", "));
  }
  return fmt::format("{:7.1f} s  {} | window {:.0f} drawings a second, Sorvane {:.1f}% of a core{}", f.sound_seconds, text,
                     f.drawings_per_second, f.cpu_percent, dropouts);
}

std::string diag_row(const DiagFigures& f) {
  const player::Report& r = f.report;
  const auto& p = r.parts;
  const auto ns = piece_ns(p);
  const auto wns = piece_ns(r.worst_parts);
  std::vector<std::string> at;
  // The times share one column, joined by semicolons; with no dropouts the column stays in place
  // but empty, so the later ones do not shift.
  for (const double ms : f.dropouts_ms) at.push_back(fmt::format("{:.1f}", ms));
  // Engines beyond the slots on are fading out; with no slot on one engine still plays silence.
  const std::uint64_t kept = f.slots_on + (f.slots_on == 0 ? 1 : 0);
  // Five engines with three slots on leave 2 fading out; one engine with no slot on leaves 0. The
  // test keeps the unsigned subtraction from wrapping.
  const std::uint64_t retired = r.engines > kept ? r.engines - kept : 0;
  std::vector<std::string> v = {
      fmt::format("{:.3f}", f.sound_seconds), fmt::format("{:.1f}", load_percent(r)),
      fmt::format("{:.1f}", r.worst_load * 100.0), fmt::format("{}", p.voices), fmt::format("{}", f.dropouts),
      fmt::format("{}", fmt::join(at, ";")), fmt::format("{}", f.late), fmt::format("{:.1f}", r.reduction_max),
      fmt::format("{}", retired), fmt::format("{:.0f}", f.drawings_per_second), fmt::format("{:.1f}", f.cpu_percent)};
  // The columns are known by position only, so their order is the log's format. The limiter goes
  // between the first six pieces and the note starts, then come the helpers. The pieces after
  // kHelpers get no share here and appear only among the busiest piece's times at the end.
  for (std::size_t i = 0; i < 6; ++i) v.push_back(fmt::format("{:.2f}", share(ns[i], r.seconds)));
  v.push_back(fmt::format("{:.2f}", share(r.limiter_ns, r.seconds)));
  v.push_back(fmt::format("{:.2f}", share(ns[6], r.seconds)));
  v.push_back(fmt::format("{:.2f}", share(ns[kHelpers], r.seconds)));
  v.push_back(fmt::format("{}", p.oscillators));
  v.push_back(fmt::format("{}", p.bank_rings));
  // Joined by commas without spaces; the tab between columns keeps the list in a single one.
  v.push_back(tails(p, ","));
  v.push_back(fmt::format("{}", r.worst_frames));
  v.push_back(fmt::format("{}", r.worst_parts.segments));
  v.push_back(fmt::format("{}", r.worst_parts.note_ons));
  for (std::size_t i = 0; i < wns.size(); ++i) {
    if (i != kHelpers) v.push_back(fmt::format("{:.3f}", static_cast<double>(wns[i]) * 1e-6));
  }
  return fmt::format("{}", fmt::join(v, "\t"));
}

void App::diag_tick() {
  if (!player()) return;
  player::Stats& stats = *player()->stats();
  auto report = stats.take_report();
  // Leaves before take_underruns is called, so dropouts that happen between reports wait for the
  // next one.
  if (!report) return;
  const Instant now = services_.now();
  // A processor time that cannot be read counts as 0.
  const double cpu = services_.cpu_seconds().value_or(0.0);
  const double rate = player()->rate();
  DiagFigures f;
  f.report = *report;
  // Time is measured in sound played, not by the clock on the wall: 96000 frames at 48000 Hz are 2
  // seconds. The dropouts below use the same scale in milliseconds, so the two can be matched.
  f.sound_seconds = static_cast<double>(player()->clock()->played.load()) / rate;
  for (const std::uint64_t frame : stats.take_underruns()) f.dropouts_ms.push_back(static_cast<double>(frame) / rate * 1000.0);
  f.dropouts = stats.dropouts();
  f.late = stats.late.load();
  f.slots_on = static_cast<std::size_t>(layers_.used_count());
  // The time and processor seconds go along with the figures, which leave here without
  // drawings_per_second and cpu_percent filled in.
  diagnostics_.take_report(std::move(f), now, cpu);
}

}  // namespace tessaline::live
