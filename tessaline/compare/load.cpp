#include "tessaline/compare/load.hpp"

#include <algorithm>
#include <cmath>

#include "tessaline-core/audio/audio_file.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline/clips/a_weighted.hpp"

namespace tessaline::compare {
namespace {

using tessaline::clips::Clip;
using tessaline_core::util::sat_cast;

double rms(const Clip& c) {
  double sum = 0.0;
  for (float v : c.left) sum += static_cast<double>(v) * v;
  for (float v : c.right) sum += static_cast<double>(v) * v;
  const double frames = static_cast<double>(std::max<std::size_t>(c.left.size(), 1));
  return std::fmax(std::sqrt(sum / (2.0 * frames)), 1e-12);
}

float peak(const Clip& c) {
  float p = 0.0f;
  for (const auto* ch : {&c.left, &c.right})
    for (float v : *ch) p = tessaline_core::util::nan_max(p, std::fabs(v));
  return p;
}

// Brings every clip to the same A-weighted level, then the whole set so its loudest peak sits
// on -1 dBFS.
void match_levels(std::vector<Clip>& clips, double rate) {
  std::vector<double> gains;
  double set_peak = 0.0;
  for (const Clip& c : clips) {
    gains.push_back(std::pow(10.0, (kMatchedDb - tessaline::clips::a_weighted_db(c, rate)) / 20.0));
    set_peak = tessaline_core::util::nan_max(set_peak, gains.back() * static_cast<double>(peak(c)));
  }
  if (set_peak > 0.0)
    for (double& g : gains) g *= kPeakCeiling / set_peak;
  for (std::size_t i = 0; i < clips.size(); ++i) {
    const float g = static_cast<float>(gains[i]);
    for (float& v : clips[i].left) v *= g;
    for (float& v : clips[i].right) v *= g;
  }
}

}  // namespace

Overview overview(std::span<const Clip* const> clips, std::uint64_t n) {
  Overview out(kOverviewColumns, 0.0f);
  const std::uint64_t cols = kOverviewColumns;
  for (std::uint64_t c = 0; c < cols; ++c) {
    const std::uint64_t start = c * n / cols;
    const std::uint64_t end = std::min(n, std::max((c + 1) * n / cols, start + 1));
    double sum = 0.0;
    for (const Clip* clip : clips)
      for (std::uint64_t i = start; i < end; ++i)
        sum += static_cast<double>(clip->left[i]) * clip->left[i] + static_cast<double>(clip->right[i]) * clip->right[i];
    const double count = static_cast<double>(end > start ? end - start : 0) * 2.0 * static_cast<double>(clips.size());
    out[c] = static_cast<float>(std::sqrt(sum / count));
  }
  return out;
}

std::expected<LoadedSet, std::string> load(const Set& set, double rate, bool match) {
  std::vector<Clip> clips;
  const std::uint32_t read_rate = sat_cast<std::uint32_t>(rate);
  for (const Version& v : set.versions) {
    if (set.midi && v.path.compare(*set.midi) == 0) continue;
    auto read = tessaline_core::audio::load_audio(v.path, read_rate);
    if (!read) return std::unexpected(read.error());
    clips.push_back(std::move(*read));
  }
  std::uint64_t n = clips.empty() ? 0 : clips[0].left.size();
  for (const Clip& c : clips) n = std::min<std::uint64_t>(n, c.left.size());
  if (n == 0) return std::unexpected(set.name + ": an audio file is empty");

  std::vector<double> before;
  for (const Clip& c : clips) before.push_back(rms(c));
  LoadedSet out;
  if (match) match_levels(clips, rate);
  for (std::size_t i = 0; i < clips.size(); ++i)
    out.offsets_db.push_back(match ? 20.0 * std::log10(std::fmax(rms(clips[i]), 1e-12) / before[i]) : 0.0);

  std::vector<const Clip*> every;
  for (const Clip& c : clips) {
    const Clip* one[1] = {&c};
    out.overviews.push_back(overview(one, n));
    every.push_back(&c);
  }
  if (set.midi) {
    out.overviews.push_back(overview(every, n));
    clips.push_back(Clip{std::vector<float>(n, 0.0f), std::vector<float>(n, 0.0f)});
    out.offsets_db.push_back(0.0);
  }
  out.control.length = n;
  out.control.gap = sat_cast<std::uint64_t>(std::fmax(rate * 0.5, 0.0));
  out.engine = std::make_unique<tessaline::clips::ClipEngine>(std::move(clips), out.control.cells, out.control.gap);
  return out;
}

}  // namespace tessaline::compare
