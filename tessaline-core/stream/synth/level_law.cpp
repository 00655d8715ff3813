// The level law: how loud each key sounds through the body at five velocities, measured once at
// construction on four threads and smoothed across 13 keys.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

#include "tessaline-core/stream/synth/synth_engine.hpp"

namespace tessaline_core::stream::synth {

namespace {
// Each worker builds whole notes for every fourth key, takes them through the same mic_weights,
// feed_shares and early_level steps as a played note, and hands back its rows with their keys. The
// caller joins the workers, gathers the rows into one table and smooths it. Workers share only a
// read-only view and write to separate slots, so no lock is needed and thread timing does not
// change the result.
constexpr std::size_t kLawThreads = 4;
constexpr std::uint64_t kLawSeed = 0x1e7e1;
}  // namespace

std::vector<std::pair<std::size_t, LevelRow>> level_law_rows(const LawView& view, std::size_t t) {
  std::vector<std::pair<std::size_t, LevelRow>> rows;
  for (std::size_t k = t; k < model::kKeys; k += kLawThreads) {
    LevelRow row{};
    for (std::size_t c = 0; c < kLawVelocities.size(); ++c) {
      const auto velocity = static_cast<std::uint8_t>(kLawVelocities[c]);
      const model::NoteSpec spec =
          view.model.note(model::note_of_key(k), velocity, false, view.note_opts, view.seed ^ kLawSeed);
      std::optional<std::span<const std::uint8_t>> groups;
      if (view.key_phases) groups = spec.groups;
      const auto weights = mic_weights(view.stereo, k, spec.partials, groups, spec.sources);
      const auto shares = feed_shares(&view.body, spec.partials, weights, view.level_even, view.boost);
      row[c] = early_level(view.body, spec.partials, weights, shares);
    }
    rows.push_back({k, row});
  }
  return rows;
}

std::vector<LevelRow> level_law(const LawView& view) {
  std::vector<LevelRow> raw(model::kKeys, LevelRow{});
  std::array<std::vector<std::pair<std::size_t, LevelRow>>, kLawThreads> found;
  {
    // Leaving this block joins the jthreads; found must not be read before that.
    std::array<std::jthread, kLawThreads> threads;
    for (std::size_t t = 0; t < kLawThreads; ++t) {
      threads[t] = std::jthread([&view, &found, t] {
        try {
          found[t] = level_law_rows(view, t);
        } catch (...) {
          std::fputs("level law\n", stderr);
          std::abort();
        }
      });
    }
  }
  for (const auto& rows : found) {
    for (const auto& [k, row] : rows) raw.at(k) = row;
  }
  return smooth_law(raw);
}

std::vector<LevelRow> smooth_law(const std::vector<LevelRow>& raw) {
  std::vector<LevelRow> law(model::kKeys, LevelRow{});
  for (std::size_t k = 0; k < model::kKeys; ++k) {
    for (std::size_t c = 0; c < kLawVelocities.size(); ++c) {
      double sum = 0.0;
      for (int d = -6; d <= 6; ++d) {
        // Past either end the end key is counted again, so the divisor stays 13: for k = 0 the
        // seven steps -6 to 0 all read key 0. Reading raw while writing law keeps smoothed rows
        // out of later sums.
        const auto at = static_cast<std::size_t>(std::clamp<long>(static_cast<long>(k) + d, 0, 87));
        sum += raw.at(at)[c];
      }
      law[k][c] = sum / 13.0;
    }
  }
  return law;
}

}  // namespace tessaline_core::stream::synth
