/*
 * Finds the gain that makes a varied sound as loud as its plain preset, by rendering a few
 * excerpts of the song both ways and comparing their loudness. song_windows chooses the excerpts
 * from the note onsets, slice_song joins them into one short song with the pedals, controllers and
 * bends in force at each cut, and render_and_measure plays that song and measures only the
 * windows. Events must come in time order. A song without notes, or a side that measures silent,
 * gives 0.
 */
#include "tessaline/render/vary_trim.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <tuple>
#include <utility>
#include <variant>

#include "tessaline-core/ear/loudness.hpp"
#include "tessaline-core/stream/offline.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline-core/util/overload.hpp"

namespace tessaline::render {
namespace {

namespace midi = tessaline_core::midi;
using tessaline_core::util::Overload;
using tessaline_core::util::sat_cast;

// Both measuring renders run at this rate, whatever the rate of the output.
constexpr double kRate = 48000.0;
// Seconds, like the three after it. A song spanning more than kLongest is sampled by windows of
// this length. kPreRoll is played ahead of a window without being measured, and kGap gives the
// sounds of one excerpt time to fade before the next.
constexpr double kShortWindow = 3.0;
constexpr double kLongest = 18.0;
constexpr double kPreRoll = 1.0;
constexpr double kGap = 3.0;

// A note-on with velocity 0 is a release in MIDI, so it is no onset. The times keep the events'
// order, and song_windows takes the first and last entries as the song's first and last onsets.
std::vector<double> onsets_of(std::span<const midi::Event> events) {
  std::vector<double> out;
  for (const auto& e : events)
    if (const auto* on = std::get_if<midi::NoteOn>(&e.kind); on && on->velocity != 0) out.push_back(e.time);
  return out;
}

using Key = std::pair<std::uint8_t, std::uint8_t>;  // channel, key

// An empty value means the pedal was not moved before the excerpt, which differs from a remembered
// 0; only remembered values are restated.
struct Pedals {
  std::uint8_t channel = 0;
  std::optional<std::uint8_t> sustain, sostenuto, soft;
};

// What is in force at the start of one excerpt, and what the excerpt itself started.
struct ExcerptState {
  // One entry per channel with a pedal event before or in the excerpt; slice_song lifts the pedals
  // of each of them at the end.
  std::vector<Pedals> pedals;
  // Notes begun before the excerpt and not yet released. They are not played again; the list
  // serves to recognise their releases.
  std::vector<Key> held;
  // Notes the excerpt began and has not released, one entry per note-on, so a key struck twice is
  // listed twice.
  std::vector<Key> started;
  std::vector<std::tuple<std::uint8_t, std::uint8_t, std::uint8_t>> controllers;
  std::vector<std::pair<std::uint8_t, std::int16_t>> bends;

  // Adds an entry for a new channel. That may move the vector, so a returned reference must not be
  // kept across another call.
  Pedals& pedals_of(std::uint8_t channel) {
    for (auto& p : pedals)
      if (p.channel == channel) return p;
    Pedals fresh;
    fresh.channel = channel;
    pedals.push_back(fresh);
    return pedals.back();
  }

  // For events before the excerpt: the last value per pedal, controller and bend wins. One release
  // clears every copy of its key from `held`.
  void remember(const midi::Event& e) {
    std::visit(Overload{
                   [&](const midi::Sustain& v) { pedals_of(e.channel).sustain = v.value; },
                   [&](const midi::Sostenuto& v) { pedals_of(e.channel).sostenuto = v.value; },
                   [&](const midi::Soft& v) { pedals_of(e.channel).soft = v.value; },
                   [&](const midi::NoteOn& v) {
                     if (v.velocity > 0)
                       held.emplace_back(e.channel, v.key);
                     else
                       std::erase(held, Key{e.channel, v.key});
                   },
                   [&](const midi::NoteOff& v) {
                     std::erase(held, Key{e.channel, v.key});
                   },
                   [&](const midi::Controller& v) {
                     for (auto& [c, n, val] : controllers)
                       if (c == e.channel && n == v.number) {
                         val = v.value;
                         return;
                       }
                     controllers.emplace_back(e.channel, v.number, v.value);
                   },
                   [&](const midi::PitchBend& v) {
                     for (auto& [c, val] : bends)
                       if (c == e.channel) {
                         val = v.value;
                         return;
                       }
                     bends.emplace_back(e.channel, v.value);
                   },
                   [](const auto&) {},
               },
               e.kind);
  }

  // All of it at the single time `at`, ahead of the excerpt's own events. The pedals need it in
  // any case, since the end of the preceding excerpt lifted them.
  void restate(std::vector<midi::Event>& out, double at) const {
    for (const auto& p : pedals) {
      if (p.sustain) out.push_back({midi::Sustain{*p.sustain}, at, p.channel});
      if (p.sostenuto) out.push_back({midi::Sostenuto{*p.sostenuto}, at, p.channel});
      if (p.soft) out.push_back({midi::Soft{*p.soft}, at, p.channel});
    }
    for (const auto& [c, n, v] : controllers) out.push_back({midi::Controller{n, v}, at, c});
    for (const auto& [c, v] : bends) out.push_back({midi::PitchBend{v}, at, c});
  }

  // Whether the event goes into the excerpt.
  bool take(const midi::Event& e) {
    // A release whose note began before the excerpt is dropped, as that note never sounded here.
    // If the excerpt has struck the same key again, the first release goes in and closes the new
    // note; a second one is then dropped as the old note's. A release that matches neither list is
    // passed on.
    const auto release = [&](std::uint8_t key) {
      const Key k{e.channel, key};
      const bool from_before = std::ranges::find(held, k) != held.end();
      const auto mine = std::ranges::find(started, k);
      if (from_before && mine == started.end()) {
        std::erase(held, k);
        return false;
      }
      if (mine != started.end()) started.erase(mine);
      return true;
    };
    // pedals_of is called for its side effect: it gives the channel an entry, so that a pedal
    // first pressed inside the excerpt is lifted at its end too.
    return std::visit(Overload{
                          [&](const midi::Sustain&) { return pedals_of(e.channel), true; },
                          [&](const midi::Sostenuto&) { return pedals_of(e.channel), true; },
                          [&](const midi::Soft&) { return pedals_of(e.channel), true; },
                          [&](const midi::NoteOn& v) {
                            if (v.velocity == 0) return release(v.key);
                            started.emplace_back(e.channel, v.key);
                            return true;
                          },
                          [&](const midi::NoteOff& v) { return release(v.key); },
                          [](const auto&) { return true; },
                      },
                      e.kind);
  }
};

// The measured render of the slice song, with the variation or the plain preset.
std::expected<std::vector<tessaline_core::ear::BandFrame>, std::string> render_and_measure(
    const SoundArgs& sound, const ChosenLayers& layers, const SliceSong& slice, bool varied) {
  SoundArgs copy = sound;
  // The variation is all that differs between the two renders, and each gets an engine of its own.
  if (!varied) copy.variation.reset();
  auto params = sound_params(copy, layers);
  if (!params) return std::unexpected(params.error());
  auto engine = sound_engine(copy, layers, *params, kRate);
  if (!engine) return std::unexpected(engine.error());
  auto out = tessaline_core::stream::render_offline_timed_f32(**engine, slice.events, kRate, 0.0, nullptr);
  if (!out) return std::unexpected(out.error());
  return slice_bands(out->left, out->right, slice.windows);
}

}  // namespace

std::vector<Window> song_windows(std::span<const midi::Event> events) {
  const std::vector<double> onsets = onsets_of(events);
  if (onsets.empty()) return {};
  const double first = onsets.front();
  // The added second stands for the last note's sound, as only onsets are known here.
  const double span = onsets.back() - first + 1.0;
  // Onsets from 2 to 12 s span 11 s and give one window at 2 s of 14 s; a span of 16 s is cut off
  // at 18 instead of 19.
  if (span <= kLongest) return {Window{first, std::min(span + 3.0, kLongest)}};
  std::vector<Window> out;
  // Six evenly spread starts, the last window ending where the span does: a span of 61 s puts them
  // at 0, 11.6, 23.2, 34.8, 46.4 and 58 s after the first onset.
  for (int q = 0; q <= 5; ++q) {
    const double c = first + (span - kShortWindow) * q / 5.0;
    const bool inside = std::ranges::any_of(onsets, [&](double t) { return t >= c && t < c + kShortWindow; });
    double start = c;
    // A window in which no note begins moves to the nearest onset, so that it does not measure a
    // rest.
    if (!inside) {
      start = onsets.front();
      for (double t : onsets)
        if (std::fabs(t - c) < std::fabs(start - c)) start = t;  // strict: a tie keeps the earlier
    }
    // Moved windows can land close together. One starting less than a window's length from an
    // accepted one is dropped, so no passage counts twice; the first is always accepted.
    const bool crowded =
        std::ranges::any_of(out, [&](const Window& w) { return std::fabs(start - w.start) < kShortWindow; });
    if (!crowded) out.push_back(Window{start, kShortWindow});
  }
  return out;
}

SliceSong slice_song(std::span<const midi::Event> events, std::span<const Window> windows) {
  SliceSong slice;
  double offset = 0.0;
  for (const Window& w : windows) {
    // The pre-roll stops at the song's start: a window at 0.4 s gets 0.4 s of it, and the excerpt
    // is 3.4 s long.
    const double pre = std::max(w.start - kPreRoll, 0.0);
    const double length = w.length + (w.start - pre);
    ExcerptState state;
    bool restated = false;
    for (const auto& e : events) {
      if (e.time >= pre + length) continue;
      if (e.time < pre) {
        state.remember(e);
        continue;
      }
      // Waits for the first event inside the excerpt, when all earlier ones have been remembered;
      // an excerpt without events restates nothing.
      if (!restated) {
        state.restate(slice.events, offset);
        restated = true;
      }
      if (state.take(e)) slice.events.push_back({e.kind, offset + (e.time - pre), e.channel});
    }
    const double end = offset + length;
    // Closes what still sounds. The pedals go up as well, because a held sustain pedal would carry
    // the released notes through the gap.
    for (const auto& [c, k] : state.started) slice.events.push_back({midi::NoteOff{k}, end, c});
    for (const auto& p : state.pedals) {
      slice.events.push_back({midi::Sustain{0}, end, p.channel});
      slice.events.push_back({midi::Sostenuto{0}, end, p.channel});
      slice.events.push_back({midi::Soft{0}, end, p.channel});
    }
    // In the slice's own time, past the pre-roll. Windows at 0 and 20 s of 3 s each come to lie at
    // 0 and 7: the first excerpt and its gap take 6 s, then 1 s of pre-roll follows.
    slice.windows.push_back(Window{offset + (w.start - pre), w.length});
    offset += length + kGap;
  }
  return slice;
}

std::vector<tessaline_core::ear::BandFrame> slice_bands(std::span<const float> left, std::span<const float> right,
                                                        std::span<const Window> windows) {
  std::vector<tessaline_core::ear::BandFrame> frames;
  const auto index = [](double t, std::size_t size) { return std::min(sat_cast<std::size_t>(t * kRate), size); };
  for (const Window& w : windows) {
    // Ends are limited to the samples there are and never lie before the start, so a window beyond
    // the audio gives an empty span and no negative length.
    const std::size_t l0 = index(w.start, left.size()), l1 = std::max(l0, index(w.start + w.length, left.size()));
    const std::size_t r0 = index(w.start, right.size()), r1 = std::max(r0, index(w.start + w.length, right.size()));
    // One call per window, so that no measured stretch runs across the cut between two excerpts.
    const auto more = tessaline_core::ear::bands(left.subspan(l0, l1 - l0), right.subspan(r0, r1 - r0));
    frames.insert(frames.end(), more.begin(), more.end());
  }
  return frames;
}

std::expected<double, std::string> vary_trim(const SoundArgs& sound, const ChosenLayers& layers,
                                             const midi::Performance& song) {
  const std::vector<Window> windows = song_windows(song.events);
  if (windows.empty()) return 0.0;
  const SliceSong slice = slice_song(song.events, windows);
  auto preset = render_and_measure(sound, layers, slice, false);
  if (!preset) return std::unexpected(preset.error());
  // Both sides over the same excerpts at every rate: the main render's release tails and span
  // would make a sound that barely changed measure louder than its preset.
  auto varied = render_and_measure(sound, layers, slice, true);
  if (!varied) return std::unexpected(varied.error());
  // Written as a negated comparison so that NaN counts as silence too; with either side silent
  // there is nothing to match.
  if (!(tessaline_core::ear::loudness_exact(*varied, 0.0) > 0.0)) return 0.0;
  if (!(tessaline_core::ear::loudness_exact(*preset, 0.0) > 0.0)) return 0.0;
  return tessaline_core::ear::gain_to_match_exact(*varied, *preset);
}

}  // namespace tessaline::render
