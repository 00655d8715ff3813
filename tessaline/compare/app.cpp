/*
 * Turns keys, clicks and drags into stores to the clip engine's cells, and reads back a position
 * corrected for the frames still waiting in the output. Changing the piece takes two steps: input
 * only sets `pending`, and load_pending does the loading, so a draw in between can show that it is
 * under way. Clicks are tested against the areas and timeline kept from the last draw, so nothing
 * can be hit before the first one.
 */
#include "tessaline/compare/app.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>

#include "tessaline-core/util/numeric.hpp"
#include "tessaline/compare/time_text.hpp"

namespace tessaline::compare {
namespace {

using platform::Key;
using tessaline_core::util::sat_cast;

std::string trimmed(const std::string& s) {
  const auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  std::size_t a = 0, b = s.size();
  while (a < b && blank(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && blank(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

}  // namespace

std::uint64_t wrapped_position(std::uint64_t position, std::uint64_t backlog, std::uint64_t length, std::uint64_t gap) {
  const std::uint64_t loop = length + gap == 0 ? 1 : length + gap;
  const std::uint64_t p = position % loop;
  const std::uint64_t b = backlog % loop;
  // Both values are already reduced to one loop, so neither branch can wrap below zero. With
  // length 1000 and gap 200, position 100 and backlog 300 give 1200 - 200 = 1000, the first frame
  // of the gap.
  return p >= b ? p - b : loop - (b - p);
}

std::uint64_t heard_position(std::uint64_t position, std::uint64_t backlog, std::uint64_t length, std::uint64_t gap) {
  // The whole gap reads as `length`, so the shown time stands still at the end until the loop
  // restarts.
  return std::min(wrapped_position(position, backlog, length, gap), length);
}

std::optional<double> follow_position(const FollowSource& s) {
  if (s.cells->version.load() != s.version || s.cells->paused.load()) return std::nullopt;
  // A source without a backlog function counts as having no backlog.
  const std::uint64_t p = wrapped_position(s.cells->position.load(), s.backlog ? s.backlog() : 0, s.length, s.gap);
  if (p >= s.length) return std::nullopt;
  return static_cast<double>(p) / s.rate;
}

// An index past the versions is ignored, so a digit key without a version changes nothing.
// `selected` and the cell change together, and the engine starts its crossfade when it next reads
// the cell.
void App::select(std::size_t index) {
  if (index >= versions()) return;
  selected = index;
  control.cells->version.store(index);
}

std::uint64_t App::position() const {
  return heard_position(control.cells->position.load(), sound ? sound->backlog() : 0, control.length, control.gap);
}

std::uint64_t App::jump(double seconds) {
  // Counted from the heard frame and in floating point, so a jump back past the start goes
  // negative and is clamped instead of wrapping. At 48000 Hz, 5 s back from frame 96000 gives
  // -144000, hence frame 0. A forward jump stops at the last frame.
  const double target = static_cast<double>(position()) + seconds * playback_rate;
  const double last = static_cast<double>(control.length > 0 ? control.length - 1 : 0);
  const std::uint64_t frame = sat_cast<std::uint64_t>(tessaline_core::util::clamp(target, 0.0, last));
  control.cells->seek.store(frame);
  return frame;
}

void App::mark() {
  if (piece >= sets.size() || sets[piece].versions.empty()) return;
  const Set& set = sets[piece];
  // The origin, when set, is what gets marked, not the moment the key was pressed.
  const std::uint64_t spot = control.origin().value_or(position());
  const std::string label = selected < set.versions.size() ? set.versions[selected].label : std::string();
  const std::string line = fmt::format("{}  at {}  (heard: {})\n", set.name, time_text(spot, playback_rate), label);
  const std::filesystem::path file = folder_of(set.versions.front().path) / "compare_marks.txt";
  std::ofstream out(file, std::ios::app | std::ios::binary);
  if (out) out.write(line.data(), static_cast<std::streamsize>(line.size()));
  // Buffered output may fail only when it is flushed, so the flush comes before the final test of
  // the stream.
  if (out) out.flush();
  if (!out) {
    message = fmt::format("could not write the mark: {}", std::strerror(errno == 0 ? EIO : errno));
    return;
  }
  message = "marked: " + trimmed(line);
}

void App::start_midi() {
  // The old follower goes first, so its thread has stopped and its port is silent before a new one
  // is opened, and none is left running when the piece has no MIDI.
  follower.reset();
  if (piece >= sets.size() || !sets[piece].midi || !port) return;
  if (!start_follower) {
    message = "no MIDI out: this build has no MIDI output";
    return;
  }
  // The callback keeps this bare pointer, so the output must outlive the follower. App declares
  // `sound` before `follower`, and members are destroyed in reverse order.
  const SoundOut* out = sound.get();
  FollowSource source{control.cells, control.length, control.gap,
                      [out] { return out ? out->backlog() : std::uint64_t{0}; }, playback_rate,
                      sets[piece].versions.empty() ? 0 : sets[piece].versions.size() - 1};
  auto started = start_follower(*sets[piece].midi, *port, std::move(source));
  if (!started) {
    message = "no MIDI out: " + started.error();
    return;
  }
  follower = std::move(*started);
}

void App::origin_and_seek(std::uint64_t frame) {
  if (control.length == 0) {
    control.set_origin(std::nullopt);
    return;
  }
  // Origin and seek get the same clamped frame, so playback jumps there now and later switches
  // return to the same spot.
  frame = std::min(control.length - 1, frame);
  control.set_origin(frame);
  control.cells->seek.store(frame);
}

void App::key(const platform::KeyPress& k) {
  const std::size_t n = versions();
  const std::size_t pieces = sets.size();
  const auto go_piece = [&](std::size_t to) {
    if (pieces > 0 && to != piece) pending = to;
  };
  switch (k.key) {
    case Key::Left:
    case Key::BackTab:
      // Adding `n` before subtracting keeps the unsigned value from wrapping: from version 0 of 3,
      // (0 + 3 - 1) % 3 is 2.
      if (n > 0) select((selected + n - 1) % n);
      return;
    case Key::Right:
    case Key::Tab:
      if (n > 0) select((selected + 1) % n);
      return;
    case Key::Up:
    case Key::PageUp:
      if (pieces > 0) go_piece((piece + pieces - 1) % pieces);
      return;
    case Key::Down:
    case Key::PageDown:
      if (pieces > 0) go_piece((piece + 1) % pieces);
      return;
    case Key::Home:
      control.cells->seek.store(0);
      return;
    case Key::Enter:
      break;
    case Key::Esc:
      quit = true;
      return;
    case Key::Char:
      break;
    case Key::Other:
      return;
  }
  const char32_t c = k.key == Key::Enter ? U'r' : k.ch;
  if (c >= U'1' && c <= U'9') {
    select(static_cast<std::size_t>(c - U'1'));
  } else if (c == U'0') {
    if (piece < sets.size() && sets[piece].midi && n > 0) select(n - 1);
  } else if (c == U' ') {
    control.cells->paused.store(!control.cells->paused.load());
  } else if (c == U'r') {
    // The engine takes no seek while paused, so playing from the origin must also resume.
    control.cells->paused.store(false);
    const auto origin = control.origin();
    control.cells->seek.store(origin ? std::min(*origin, control.length > 0 ? control.length - 1 : 0) : 0);
  } else if (c == U',') {
    jump(-5.0);
  } else if (c == U'.') {
    jump(5.0);
  } else if (c == U'o') {
    if (control.length > 0) origin_and_seek(position());
    else control.set_origin(std::nullopt);
  } else if (c == U'c') {
    control.set_origin(std::nullopt);
  } else if (c == U'm') {
    mark();
  } else if (c == U'q') {
    quit = true;
  }
}

void App::seek_column(std::uint16_t column) {
  const Rect& t = *timeline;
  const double offset = column > t.x ? column - t.x : 0;
  // Dividing by the width less one puts the last column on the last frame; the minimum of 2 avoids
  // a division by zero. With x 2 and width 101, column 52 gives 50 / 100 = 0.5.
  const double fraction = std::fmin(offset / (std::max<std::uint16_t>(t.width, 2) - 1), 1.0);
  if (control.length == 0) {
    control.set_origin(std::nullopt);
    return;
  }
  origin_and_seek(sat_cast<std::uint64_t>(static_cast<double>(control.length - 1) * fraction));
}

void App::mouse(const platform::Mouse& m) {
  using Kind = platform::Mouse::Kind;
  // Tested before the button, so releasing any button ends a drag.
  if (m.kind == Kind::Release) {
    dragging = false;
    return;
  }
  if (m.button != 0) return;
  if (m.kind == Kind::Press) {
    if (timeline && timeline->holds(m.column, m.row)) {
      dragging = true;
      control.cells->paused.store(false);
      seek_column(m.column);
      return;
    }
    for (const Area& a : areas) {
      if (!a.rect.holds(m.column, m.row)) continue;
      if (a.kind == Area::Kind::Version) select(a.index);
      else if (a.index < sets.size() && a.index != piece) pending = a.index;
      return;
    }
    return;
  }
  // Once a press has landed on the timeline the row no longer counts: a drag that strays above or
  // below still seeks by its column.
  if (dragging && timeline) {
    control.cells->paused.store(false);
    seek_column(m.column);
  }
}

void App::load_pending() {
  if (!pending) return;
  const std::size_t i = *pending;
  // Cleared before loading, so a piece that fails to load is not tried again on the next call.
  pending.reset();
  if (i >= sets.size()) return;
  auto loaded = load(sets[i], playback_rate, matched);
  if (!loaded) {
    message = loaded.error();
    return;
  }
  // Up to here a failure leaves the current piece playing. This pauses the outgoing engine through
  // its own cells, so it must come before `control` is replaced; the old follower reads the same
  // cells and gets no position from then on.
  control.cells->paused.store(true);
  if (sound) sound->replace(std::move(loaded->engine));
  piece = i;
  const std::size_t n = sets[i].versions.size();
  // The version number carries over to the new piece, cut to its last one: index 3 becomes 1 in a
  // piece of two.
  selected = std::min(selected, n > 0 ? n - 1 : 0);
  loaded->control.cells->version.store(selected);
  control = loaded->control;
  overviews = std::move(loaded->overviews);
  offsets_db = std::move(loaded->offsets_db);
  // Cleared before start_midi, which may leave a message of its own. start_midi comes last because
  // it reads the new `piece` and `control`.
  message.clear();
  start_midi();
}

Drawing App::draw(std::uint16_t width) {
  const ScreenView view{description,
                        matched,
                        sets,
                        piece,
                        selected,
                        pending,
                        message,
                        follower ? std::optional(follower->port) : std::nullopt,
                        overviews,
                        offsets_db,
                        playback_rate,
                        control.cells->paused.load(),
                        control.origin(),
                        position(),
                        control.length};
  Drawing d = compare::draw(view, width);
  areas = d.areas;
  timeline = d.timeline;
  return d;
}

}  // namespace tessaline::compare
