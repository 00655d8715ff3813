// The texts, colours and meter fills of the status line and the notes row.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "tessaline/live/gui/status_line.hpp"

namespace tessaline::live::gui {
namespace {

// -120 dB, well under both the meter's floor of -60 dB and the peak text's of -99.9 dB, so the cut
// is not visible in either.
constexpr float kSilence = 0.000001f;
// The meter's colours change at -12 dB and -3 dB.
constexpr float kGoldFrom = 0.8f;
// As fractions of the 60 dB scale: (-12 + 60) / 60 = 0.8 and (-3 + 60) / 60 = 0.95.
constexpr float kRedFrom = 0.95f;

// Decibels relative to a level of 1: 0.5 gives about -6.0. None stands for silence and for
// unusable numbers, and each caller picks its own way to show that.
std::optional<float> level_db(float level) {
  if (!(level > kSilence)) return std::nullopt;  // NaN too
  const float db = 20.0f * std::log10(level);
  if (!std::isfinite(db)) return std::nullopt;  // +inf
  return db;
}

}  // namespace

// Without a player the defaults stand: zeros and a rate of 48000. Relaxed loads are enough as the
// counters are just displayed; they may come from slightly different moments, so nothing should be
// derived from two of them agreeing exactly.
Counts read_counts(const App& app) {
  Counts c;
  if (!app.player()) return c;
  const player::Stats& s = *app.player()->stats();
  constexpr auto relaxed = std::memory_order_relaxed;
  c.load = s.load.load(relaxed);
  c.voices = s.voices.load(relaxed);
  c.dropouts = s.dropouts();
  c.late = s.late.load(relaxed);
  c.ringing_out = s.fading.load(relaxed);
  c.recorder = s.record.load(relaxed);
  c.recorded_frames = s.take_frames.load(relaxed);
  c.rate = app.player()->rate();
  return c;
}

std::array<StatusItem, 5> status_items(const Counts& c, std::uint64_t dropouts_seen, float volume_db) {
  // The counts are unsigned, so a plain subtraction would wrap to a huge number when the count is
  // below the one at the reset, as when there is no player and it reads 0.
  const std::uint64_t fresh = c.dropouts > dropouts_seen ? c.dropouts - dropouts_seen : 0;
  return {{
      {"load", fmt::format("{:.1f}% of one core", static_cast<double>(c.load) / 10.0), 196.0f},
      {"voices", fmt::format("{}", c.voices), 96.0f},
      {"dropouts", fmt::format("{}", fresh), 116.0f, fresh > 0 ? Tone::AlertRed : Tone::Text},
      {"late notes", fmt::format("{}", c.late), 126.0f},
      {"volume", fmt::format("{:+.0f} dB", volume_db), 110.0f},
  }};
}

std::string recorded_time(double seconds) {
  if (!(seconds > 0.0)) seconds = 0.0;
  // Tenths first, so that 59.96 s reads 1:00.0 and not 0:60.0.
  const double tenths = std::round(seconds * 10.0);
  // 125.34 s is 1253 tenths: 2 minutes and 53 tenths left, shown as 2:05.3. The seconds are padded
  // to four characters, which keeps the zero before the 5.
  const double minutes = std::floor(tenths / 600.0);
  return fmt::format("{:.0f}:{:04.1f}", minutes, (tenths - minutes * 600.0) / 10.0);
}

std::vector<Note> notes(const App& app, const Counts& c) {
  std::vector<Note> out;
  if (const float limiting = app.meters().limiting(); limiting >= 0.1f)
    out.push_back({fmt::format("limiting {:.1f} dB", limiting), Tone::Gold});
  if (c.ringing_out != 0) out.push_back({"the sound before ringing out", Tone::Dim});
  if (app.layers().building()) out.push_back({"updating the sound…", Tone::Gold});
  // Tests whether a value is there, not its size, so a render that has just begun shows 0%.
  if (const auto per_mille = app.background_jobs().render_per_mille()) {
    const double done = *per_mille / 10.0;
    out.push_back({fmt::format("rendering to audio {:.0f}%", done), Tone::Gold});
  }
  if (c.recorder == 1) out.push_back({"● record armed: waiting for the first note", Tone::AlertRed});
  if (c.recorder == 2) {
    // Frames over the rate: 4320000 at 48000 is 90 s, shown as 1:30.0. A rate of 0 gives 0 s and
    // avoids the division.
    const double seconds = c.rate > 0.0 ? static_cast<double>(c.recorded_frames) / c.rate : 0.0;
    out.push_back({"● RECORDING " + recorded_time(seconds), Tone::AlertRed});
  }
  return out;
}

// A range above 0 counts as set and wins over the measured one.
Note dynamic_range_value(const App& app) {
  if (app.sound().dynamics() > 0.0) return {fmt::format("{:.0f} dB", app.sound().dynamics()), Tone::Text};
  if (const auto own = app.own_range_heard()) return {fmt::format("{:.0f} dB", *own), Tone::Dim};
  return {"own", Tone::Dim};
}

std::string dynamic_range_tip(const App& app) {
  return "Dynamic range: how far the softest notes lie under the loudest, for the whole instrument, as a "
         "loudness meter reads it. Only each note's level moves; its tone stays. Now: " +
         app.dynamics_said() + ".";
}

// A level of 0.5 gives about 0.9. Anything above 0 dB stays at 1, so the fill cannot run past the
// track.
float meter_fraction(float level) {
  const auto db = level_db(level);
  if (!db) return 0.0f;
  return std::clamp((*db + 60.0f) / 60.0f, 0.0f, 1.0f);
}

std::string peak_text(float peak) {
  const auto db = level_db(peak);
  return fmt::format("{:.1f} dB", db && *db > -99.9f ? *db : -99.9f);
}

// Unlike meter_fraction, this tells silence from a very quiet peak: -80 dB gives 0 and a marker at
// the left end, silence gives no marker.
std::optional<float> peak_fraction(float peak) {
  const auto db = level_db(peak);
  if (!db) return std::nullopt;
  return std::clamp((*db + 60.0f) / 60.0f, 0.0f, 1.0f);
}

// A fraction of 0.9 gives green 0 to 0.8, gold 0.8 to 0.9 and no red. The comparison is strict, so
// 0 fills nothing and no part has zero width.
std::array<std::optional<MeterPart>, 3> meter_parts(float f) {
  constexpr std::array<MeterPart, 3> kParts{{{0.0f, kGoldFrom}, {kGoldFrom, kRedFrom}, {kRedFrom, 1.0f}}};
  std::array<std::optional<MeterPart>, 3> out;
  for (std::size_t i = 0; i < kParts.size(); ++i)
    if (f > kParts[i].from) out[i] = MeterPart{kParts[i].from, std::min(f, kParts[i].to)};
  return out;
}

}  // namespace tessaline::live::gui
