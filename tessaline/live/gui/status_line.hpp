#pragma once
// The status line, the notes row and the level meters under the top bar: what they show, worked
// out from the App and the player's counters apart from the drawing, so that the texts, colours
// and meter fills are checked without a window.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessaline/live/app.hpp"

namespace tessaline::live::gui {

// The colour a text of these rows takes (the palette gives its value).
enum class Tone : std::uint8_t { Text, Dim, Gold, AlertRed };

// The player's counters, each read once for the frame (the sound thread goes on writing them).
struct Counts {
  std::uint64_t load = 0;  // per mille of one core
  std::uint64_t voices = 0;
  std::uint64_t dropouts = 0;
  std::uint64_t late = 0;
  std::uint64_t ringing_out = 0;
  std::uint8_t recorder = 0;  // 0 idle, 1 armed, 2 recording
  std::uint64_t recorded_frames = 0;
  double rate = 48000.0;
};
Counts read_counts(const App& app);

struct StatusItem {
  std::string_view label;
  std::string value;
  float width = 0.0f;  // the label's x to the next item's
  Tone tone = Tone::Text;
};
// load, voices, dropouts (those since the last reset, never below 0), late notes, volume.
std::array<StatusItem, 5> status_items(const Counts& counts, std::uint64_t dropouts_seen, float volume_db);

struct Note {
  std::string text;
  Tone tone = Tone::Text;
};
// The notes row, in its order: limiter, ringing out, rebuilding, rendering, recorder.
std::vector<Note> notes(const App& app, const Counts& counts);
// A take's length as the recorder note shows it: whole minutes, then seconds to a tenth.
std::string recorded_time(double seconds);

// The dynamic range's value: the range set, else the measured range of the sound heard (dim),
// else "own" (dim).
Note dynamic_range_value(const App& app);
std::string dynamic_range_tip(const App& app);

// A linear level on the meter's -60..0 dB scale, 0 to 1; silence, and levels that are not
// numbers, give 0.
float meter_fraction(float level);
// The held peak in dB to a tenth, -99.9 at and below -99.9 dB or for no number.
std::string peak_text(float peak);
// Where the peak marker stands (0 to 1), none for silence or no number.
std::optional<float> peak_fraction(float peak);

// One meter's coloured parts: (start, end) as fractions of the track, green, gold, red in that
// order; a part the level does not reach is absent.
struct MeterPart {
  float from = 0.0f;
  float to = 0.0f;
};
std::array<std::optional<MeterPart>, 3> meter_parts(float fraction);

}  // namespace tessaline::live::gui

