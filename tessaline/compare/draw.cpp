/*
 * Builds the compare screen as a list of styled lines, then lays that list on a grid of cells.
 * Rows are not fixed: an area or the timeline takes the number of lines so far as its row, so it
 * must be recorded before its own line is pushed. Text width is counted in code points, and the
 * grid gives each code point one cell, which keeps the clickable rectangles over their text.
 */
#include "tessaline/text/path_text.hpp"
#include "tessaline/compare/draw.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "tessaline-core/util/numeric.hpp"
#include "tessaline/text/utf8_text.hpp"
#include "tessaline/compare/time_text.hpp"

namespace tessaline::compare {
namespace {

using platform::Colour;
using platform::Named;
using platform::Style;

constexpr Style kGrey{Colour::of(Named::DarkGrey), {}, false};
constexpr Style kPlain{};
constexpr Style kBold{{}, {}, true};
constexpr Style kSelected{Colour::of(Named::Black), Colour::of(Named::Green), true};
constexpr Style kLabel{Colour::of(Named::White), Colour::rgb(50, 54, 66), false};
constexpr Style kOriginCell{Colour::of(Named::Black), Colour::of(Named::Yellow), false};
constexpr Style kHeardCell{Colour::of(Named::White), Colour::of(Named::Blue), false};
constexpr Style kCell{Colour::of(Named::Cyan), Colour::rgb(30, 34, 44), false};
constexpr Style kYellow{Colour::of(Named::Yellow), {}, false};
constexpr Style kGreen{Colour::of(Named::Green), {}, false};
constexpr Style kRed{Colour::of(Named::Red), {}, false};

// Indexed by a level from 0 to 8, from blank to a full block.
constexpr const char* kBars[9] = {" ", "▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};
constexpr std::size_t kMinCells = 20;
constexpr std::size_t kMaxCells = 240;

// Saturates instead of wrapping, so an oversized count cannot turn into a small coordinate.
std::uint16_t cells_u16(std::size_t n) { return static_cast<std::uint16_t>(std::min<std::size_t>(n, 65535)); }

std::string version_label(const std::string& label, std::size_t i) {
  // A label that already begins with its number is not numbered twice: at index 1 both "bright"
  // and "2 bright" show as " 2 bright ".
  const std::string number = std::to_string(i + 1);
  return label.starts_with(number) ? fmt::format(" {} ", label) : fmt::format(" {} {} ", number, label);
}

// The cell a frame falls in, halves up.
std::size_t cell_of(std::uint64_t frame, std::uint64_t length, std::size_t cells) {
  // Scaled by `cells - 1`, as App::seek_column does in the other direction, so `cells` must be at
  // least 1. For length 1024 and 21 cells, frame 128 gives 0.125 * 20 = 2.5 and goes to cell 3. A
  // heard position equal to `length` falls in the last cell.
  const double f = static_cast<double>(frame) / static_cast<double>(std::max<std::uint64_t>(length, 1)) *
                   static_cast<double>(cells - 1);
  return std::min(cells - 1, tessaline_core::util::sat_cast<std::size_t>(std::floor(f + 0.5)));
}

Line timeline_line(const ScreenView& v, std::size_t cells) {
  Line line{{"  ", kPlain}};
  static const Overview kEmpty;
  const Overview& shown = v.overviews.empty() ? kEmpty : v.overviews[std::min(v.selected, v.overviews.size() - 1)];
  // The peak is taken over all versions, so bar heights stay comparable when switching. The tiny
  // start value prevents a division by zero when everything is silent.
  float peak = 1e-9f;
  for (const Overview& o : v.overviews)
    for (float x : o) peak = tessaline_core::util::nan_max(peak, x);
  const std::size_t n = shown.size();
  const std::size_t heard = cell_of(v.heard, v.length, cells);
  // No origin: a cell past the last, which no cell matches.
  const std::size_t origin = v.origin ? cell_of(*v.origin, v.length, cells) : cells;
  for (std::size_t m = 0; m < cells; ++m) {
    const std::size_t start = m * n / cells;
    // Each cell covers at least one overview value, even when there are fewer values than cells:
    // with 10 values and 20 cells, cell 3 reads value 1 alone. With 100 values it takes the
    // largest of 15 to 19. An empty overview leaves the range empty and the bar blank.
    const std::size_t end = std::min(n, std::max((m + 1) * n / cells, start + 1));
    float t = 0.0f;
    for (std::size_t i = start; i < end; ++i) t = tessaline_core::util::nan_max(t, shown[i]);
    // The lower bound keeps the logarithm finite for silence.
    const double ratio = std::fmax(static_cast<double>(t) / static_cast<double>(peak), 1e-6);
    // Maps -48 to 0 dB below the peak onto 0 to 1. A ratio of 0.1 is -20 dB, so 28 / 48 = 0.583,
    // times 8 is 4.67, which rounds to bar 5.
    const double h = std::clamp((20.0 * std::log10(ratio) + 48.0) / 48.0, 0.0, 1.0);
    const auto k = std::min<std::size_t>(8, tessaline_core::util::sat_cast<std::size_t>(std::floor(h * 8.0 + 0.5)));
    // When both fall in one cell, the origin's colour hides the heard position's.
    const Style style = origin == m ? kOriginCell : heard == m ? kHeardCell : kCell;
    line.push_back({kBars[k], style});
  }
  return line;
}

}  // namespace

std::size_t char_count(const std::string& text) {
  std::size_t n = 0;
  // Skips UTF-8 continuation bytes, which have the form 10xxxxxx, so the three-byte "▶" counts as
  // 1.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

Drawing draw(const ScreenView& v, std::uint16_t width) {
  Drawing d;
  const auto y = [&d] { return cells_u16(d.lines.size()); };
  d.lines.push_back({{" sorvane-cli compare ", kBold},
                     {fmt::format("  {}   {}", v.description, v.matched ? "loudness matched" : "levels as in the files"),
                      kGrey}});
  d.lines.push_back({});

  if (v.sets.size() >= 2) {
    for (std::size_t i = 0; i < v.sets.size(); ++i) {
      const bool current = i == v.piece;
      std::string text = fmt::format(" {} {} ", current ? "▶" : " ", v.sets[i].name);
      // Column 1 because a one-space span precedes the text. The width is measured here, before
      // the text is moved into its line.
      d.areas.push_back({Rect{1, y(), cells_u16(char_count(text)), 1}, Area::Kind::Piece, i});
      d.lines.push_back({{" ", kPlain}, {std::move(text), current ? kBold : kGrey}});
    }
    d.lines.push_back({});
  }

  static const Set kNoSet;
  const Set& set = v.piece < v.sets.size() ? v.sets[v.piece] : kNoSet;
  Line versions{{" ", kPlain}};
  std::size_t x = 1;
  for (std::size_t i = 0; i < set.versions.size(); ++i) {
    std::string text = version_label(set.versions[i].label, i);
    const std::size_t w = char_count(text);
    d.areas.push_back({Rect{cells_u16(x), y(), cells_u16(w), 1}, Area::Kind::Version, i});
    versions.push_back({std::move(text), i == v.selected ? kSelected : kLabel});
    versions.push_back({"  ", kPlain});
    // Steps over the label and the two spaces after it: a first label " 1 a " takes columns 1 to
    // 5, and the next one starts at 8.
    x += w + 2;
  }
  d.lines.push_back(std::move(versions));

  if (v.selected < set.versions.size()) {
    const std::string path = tessaline::text::path_text(set.versions[v.selected].path);
    // In a piece with MIDI the last version is the MIDI one, so it shows the port instead of a
    // level offset.
    if (set.midi && v.selected + 1 == set.versions.size()) {
      d.lines.push_back({{fmt::format(" {} sent to {}: the instrument listening there plays (its level is its own)",
                                      path, v.follower_port.value_or("(not connected)")),
                          kGrey}});
    } else {
      const double offset = v.selected < v.offsets_db.size() ? v.offsets_db[v.selected] : 0.0;
      d.lines.push_back(
          {{fmt::format(" {}{}", path, v.matched ? fmt::format("   ({:+.1f} dB to match)", offset) : ""), kGrey}});
    }
  } else {
    // An empty line stands in for the path, so the timeline and all below it keep their rows.
    d.lines.push_back({});
  }
  d.lines.push_back({});

  // The test against 4 keeps the unsigned subtraction from wrapping on a very narrow terminal.
  // Width 100 gives 96 cells; width 10 gives the minimum of 20, and lay_out cuts off what does not
  // fit.
  const std::size_t cells = std::clamp<std::size_t>(width >= 4 ? width - 4u : 0u, kMinCells, kMaxCells);
  // Column 2 matches the two spaces that timeline_line puts before the first bar; change both
  // together or clicks will seek to the wrong place.
  d.timeline = Rect{2, y(), cells_u16(cells), 1};
  d.lines.push_back(timeline_line(v, cells));

  d.lines.push_back(
      {{fmt::format("  {} / {}", time_text(v.heard, v.rate), time_text(std::max<std::uint64_t>(v.length, 1), v.rate)),
        kBold},
       {v.paused ? "   paused" : "", kYellow},
       {v.origin ? fmt::format("   origin at {}: switching jumps back there", time_text(*v.origin, v.rate))
                 : std::string("   no origin: switching keeps the position"),
        kGrey}});
  d.lines.push_back({});

  for (const char* help : {
           " 1-9 or ← →   switch version            click / drag the timeline   set the origin and play from it",
           " ↑ ↓          another piece             o   origin here      c   clear the origin",
           " Space        pause / resume            Enter   play from the origin again",
           " , .          back / forward 5 s        m   mark this spot (written to compare_marks.txt)     q   quit",
       })
    d.lines.push_back({{help, kGrey}});
  if (set.midi)
    d.lines.push_back({{" 0            MIDI out: the piece's MIDI goes to the MIDI port from the same spot (held notes "
                        "start at their next strike)",
                        kGrey}});

  if (v.pending) {
    d.lines.push_back({});
    const std::string name = *v.pending < v.sets.size() ? v.sets[*v.pending].name : std::string();
    d.lines.push_back({{fmt::format(" loading {} ...", name), kYellow}});
  }
  if (!v.message.empty()) {
    d.lines.push_back({});
    // The colour depends on the message's wording: App::mark begins its success message with
    // "marked", and any other message shows in red.
    d.lines.push_back({{" " + v.message, v.message.starts_with("marked") ? kGreen : kRed}});
  }
  return d;
}

std::vector<std::vector<platform::Cell>> lay_out(const Drawing& drawing, std::uint16_t width, std::uint16_t height) {
  std::vector<std::vector<platform::Cell>> rows(height, std::vector<platform::Cell>(width));
  for (std::size_t y = 0; y < drawing.lines.size() && y < height; ++y) {
    // Runs on across the spans of a line, so each span starts where the one before it ended.
    std::size_t x = 0;
    for (const Span& span : drawing.lines[y]) {
      const std::string& t = span.text;
      for (std::size_t i = 0; i < t.size() && x < width;) {
        // At least 1, so the loop moves on whatever length is reported.
        const std::size_t len = std::max<std::size_t>(tessaline::text::utf8_length(std::string_view(t).substr(i)), 1);
        char32_t c = static_cast<unsigned char>(t[i]);
        if (len > 1) {
          // Keeps only the payload bits of the lead byte. For "▶" (E2 96 B6) the length is 3 and
          // the mask 0x0F, leaving 2; the two continuation bytes add six bits each to make U+25B6.
          c &= 0xFFu >> (len + 1);
          for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(t[i + k]) & 0x3F);
        }
        rows[y][x++] = platform::Cell{c, span.style};
        i += len;
      }
    }
  }
  return rows;
}

}  // namespace tessaline::compare
