/*
 * Turns a piece into a playable engine in two passes over its files. measure() gives lengths and
 * gains and check_fits() may refuse the piece; then each file is decoded again into a Clip with
 * its gain applied. The overviews are drawn from those clips before they move into the ClipEngine,
 * which is given the cells of the returned control.
 */
#include "tessaline/compare/load.hpp"

#include <algorithm>
#include <cmath>

#include "platform/memory.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline/compare/measure.hpp"

namespace tessaline::compare {
namespace {

using tessaline::clips::Clip;
using tessaline_core::util::sat_cast;

}  // namespace

Overview overview(std::span<const Clip* const> clips, std::uint64_t n) {
  Overview out(kOverviewColumns, 0.0f);
  const std::uint64_t cols = kOverviewColumns;
  for (std::uint64_t c = 0; c < cols; ++c) {
    // With n = 1200, column 1 covers frames 2 and 3. With n = 300, columns 0 and 1 both read frame
    // 0: the max with start + 1 keeps a column from being empty.
    const std::uint64_t start = c * n / cols;
    const std::uint64_t end = std::min(n, std::max((c + 1) * n / cols, start + 1));
    double sum = 0.0;
    for (const Clip* clip : clips)
      for (std::uint64_t i = start; i < end; ++i)
        sum += static_cast<double>(clip->left[i]) * clip->left[i] + static_cast<double>(clip->right[i]) * clip->right[i];
    // Twice the frames, for the two channels. With no clips or n = 0 this would divide by zero;
    // load() returns before either can happen.
    const double count = static_cast<double>(end > start ? end - start : 0) * 2.0 * static_cast<double>(clips.size());
    out[c] = static_cast<float>(std::sqrt(sum / count));
  }
  return out;
}

std::expected<LoadedSet, std::string> load(const Set& set, double rate, bool match) {
  // Measured first, holding none of them: a set too large to hold is refused before it is.
  auto measured = measure(set, rate, match);
  if (!measured) return std::unexpected(measured.error());
  if (auto fits = check_fits(set, *measured, platform::physical_memory_bytes()); !fits)
    return std::unexpected(fits.error());

  std::vector<Clip> clips;
  const std::uint32_t read_rate = sat_cast<std::uint32_t>(rate);
  for (const Version& v : set.versions) {
    if (set.midi && v.path.compare(*set.midi) == 0) continue;
    // Counts clips, not versions. measure() passes over the same MIDI version, so `at` also
    // indexes its frames and gains.
    const std::size_t at = clips.size();
    Clip& c = clips.emplace_back();
    c.left.reserve(measured->frames[at]);
    c.right.reserve(measured->frames[at]);
    const float gain = static_cast<float>(measured->gains[at]);
    const auto keep = [&c, gain](std::span<const float> left, std::span<const float> right) {
      for (const float x : left) c.left.push_back(x * gain);
      for (const float x : right) c.right.push_back(x * gain);
    };
    if (auto r = decode_at_rate(v.path, read_rate, keep); !r) return std::unexpected(r.error());
  }
  // The files as read now, should one have changed since it was measured.
  std::uint64_t n = clips.empty() ? 0 : clips[0].left.size();
  for (const Clip& c : clips) n = std::min<std::uint64_t>(n, c.left.size());
  if (n == 0) return std::unexpected(set.name + ": an audio file is empty");

  LoadedSet out;
  out.offsets_db = measured->offsets_db;
  std::vector<const Clip*> every;
  for (const Clip& c : clips) {
    const Clip* one[1] = {&c};
    out.overviews.push_back(overview(one, n));
    every.push_back(&c);
  }
  if (set.midi) {
    // Must come before the push_back below, which may move the clips and leave the pointers in
    // `every` dangling.
    out.overviews.push_back(overview(every, n));
    clips.push_back(Clip{std::vector<float>(n, 0.0f), std::vector<float>(n, 0.0f)});
    out.offsets_db.push_back(0.0);
  }
  out.control.length = n;
  // Half a second in frames, 24000 at 48000 Hz; fmax turns a negative or NaN rate into 0.
  out.control.gap = sat_cast<std::uint64_t>(std::fmax(rate * 0.5, 0.0));
  out.engine = std::make_unique<tessaline::clips::ClipEngine>(std::move(clips), out.control.cells, out.control.gap);
  return out;
}

}  // namespace tessaline::compare
