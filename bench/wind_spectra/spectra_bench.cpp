// Our wind engine beside the recordings its spectra were measured from, and the built-in wind
// presets' pitch and loudness. The `run` script sets both beside the figures of the modelled
// spectra the measured ones replaced.
//
//   bench_wind_spectra spectra MEASUREMENTS   per record: the mean difference in dB of the first
//       twelve harmonic levels of our engine's render from the recording's, over the steady part
//       of every measured key and layer (rows filled rather than measured, and the trumpet's
//       fixed key 69, are left out; for the bagpipes, so are harmonics on a drone partial)
//   bench_wind_spectra presets                per built-in wind preset: the pitch of its middle
//       note and the integrated loudness of a phrase at mezzo-forte (velocity 80)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "assemble.hpp"
#include "harmonics.hpp"
#include "measure.hpp"
#include "tessaline-core/loudness/measures.hpp"
#include "tessaline-core/stream/offline.hpp"
#include "tessaline-core/stream/winds/instrument_table.hpp"
#include "tessaline-core/stream/winds/winds_engine.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline/sound/sound_build.hpp"
#include "tessaline/presets/builtin.hpp"
#include "tessaline/sound/sound_options.hpp"

namespace {

namespace midi = tessaline_core::midi;
namespace tw = tessaline_core::stream::winds;
namespace ws = wind_spectra;
using tessaline_core::params::Params;
using tessaline_core::util::round_cast;
using tessaline_core::util::sat_cast;

constexpr std::size_t kCompared = 12;
constexpr double kFloorDb = -60.0;  // deeper levels are compared as this deep

// The bagpipes sound their drones (A2 and A3) under every note: a harmonic of the chanter that
// falls within the analysis's reach of a drone partial (every 110 Hz) measures both, so it is
// left out on both sides.
void mask_drone_partials(ws::Levels& l, double f0) {
  for (std::size_t h = 1; h <= l.size(); ++h) {
    const double f = static_cast<double>(h) * f0;
    if (std::abs(f - 110.0 * std::round(f / 110.0)) < 15.0 + 0.003 * f) l[h - 1] = std::nan("");
  }
}

std::vector<float> mono_of(const tessaline_core::stream::OfflineRender& r) {
  std::vector<float> m(r.left.size());
  for (std::size_t i = 0; i < m.size(); ++i) m[i] = static_cast<float>(0.5 * (r.left[i] + r.right[i]));
  return m;
}

int spectra(const char* path) {
  const auto rows = ws::read_measurements(path);
  if (!rows) {
    std::fprintf(stderr, "%s\n", rows.error().c_str());
    return 1;
  }
  const auto made = ws::assemble_spectra(*rows);
  if (!made) {
    std::fprintf(stderr, "%s\n", made.error().c_str());
    return 1;
  }
  std::map<std::string, std::vector<const ws::MeasuredRow*>> by_record;
  std::vector<std::string> order;
  for (const ws::MeasuredRow& r : *rows) {
    if (!made->recorded_layers.at(r.record)[r.layer] || (r.record == "trumpet" && r.key == ws::kAnchorKey)) continue;
    if (!by_record.contains(r.record)) order.push_back(r.record);
    by_record[r.record].push_back(&r);
  }
  std::printf("%-18s %-24s %6s %10s\n", "record", "played by", "rows", "mean dB");
  double all = 0;
  std::size_t all_n = 0;
  for (const std::string& name : order) {
    const auto& list = by_record[name];
    const std::size_t instrument = ws::instrument_of(name);
    Params p;
    (void)p.set("engine", 1.0);
    (void)p.set("wind_inst", static_cast<double>(instrument));
    (void)p.set("wind_vibrato", 0.0);
    (void)p.set("wind_swell", 0.0);
    (void)p.set("wind_legato", 0.0);
    tw::WindsEngine engine(p, ws::kRate, 1);
    std::vector<midi::Event> events;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const double t = static_cast<double>(i) * ws::kNoteEvery;
      events.push_back({midi::NoteOn{list[i]->key, list[i]->velocity}, t, 0});
      events.push_back({midi::NoteOff{list[i]->key}, t + ws::kHold, 0});
    }
    const auto out = tessaline_core::stream::render_offline_timed(engine, events, ws::kRate, 1.0, nullptr);
    if (!out) {
      std::fprintf(stderr, "%s\n", out.error().c_str());
      return 1;
    }
    const std::vector<float> mono = mono_of(*out);
    double sum = 0;
    std::size_t compared = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const double t = static_cast<double>(i) * ws::kNoteEvery;
      const auto from = sat_cast<std::size_t>((t + ws::kSteadyFrom) * ws::kRate);
      const auto to = std::min(sat_cast<std::size_t>((t + ws::kSteadyTo) * ws::kRate), mono.size());
      if (from >= to) continue;
      const auto ours = ws::analyse_harmonics(std::span<const float>(mono).subspan(from, to - from), ws::kRate,
                                              ws::key_hz(list[i]->key), ws::kTopHz);
      ws::Levels theirs = list[i]->levels, mine = ours.levels;
      if (tw::inst(instrument).drone_keys.size() > 0) {
        mask_drone_partials(theirs, ws::key_hz(list[i]->key));
        mask_drone_partials(mine, ws::key_hz(list[i]->key));
      }
      const double d = ws::mean_difference_db(mine, theirs, kCompared, kFloorDb);
      if (std::isnan(d)) continue;  // every harmonic on a drone partial
      sum += d;
      ++compared;
    }
    std::printf("%-18s %-24s %6zu %10.2f\n", name.c_str(), std::string(tw::inst(instrument).label).c_str(), compared,
                sum / static_cast<double>(compared));
    all += sum;
    all_n += compared;
  }
  std::printf("%-18s %-24s %6zu %10.2f\n", "all", "", all_n, all / static_cast<double>(all_n));
  return 0;
}

int presets() {
  std::printf("%-26s %5s %10s %10s\n", "preset", "key", "pitch Hz", "LUFS mf");
  for (const tessaline::BuiltIn& b : tessaline::built_ins()) {
    tessaline::SoundArgs args;
    args.preset = b.name;
    const auto layers = tessaline::chosen(args);
    if (!layers) {
      std::fprintf(stderr, "%s: %s\n", b.name.c_str(), layers.error().c_str());
      return 1;
    }
    const auto params = tessaline::sound_params(args, *layers);
    if (!params) {
      std::fprintf(stderr, "%s: %s\n", b.name.c_str(), params.error().c_str());
      return 1;
    }
    auto engine = tessaline::sound_engine(args, *layers, *params, ws::kRate);
    if (!engine) {
      std::fprintf(stderr, "%s: %s\n", b.name.c_str(), engine.error().c_str());
      return 1;
    }
    // Five notes around the middle of the soloist's range (sections: around G4), then the middle
    // one held alone for the pitch.
    const tw::Inst& in = tw::inst(round_cast<std::size_t>(std::fmin(params->get("wind_inst"), 29.0)));
    const bool section = params->get("wind_ensemble") >= 0.5;
    const int mid = section ? 67 : (in.low + in.high) / 2;
    std::vector<midi::Event> events;
    double t = 0;
    for (int d : {-5, -3, 0, 2, 4}) {
      events.push_back({midi::NoteOn{static_cast<std::uint8_t>(mid + d), 80}, t, 0});
      events.push_back({midi::NoteOff{static_cast<std::uint8_t>(mid + d)}, t + 0.9, 0});
      t += 1.0;
    }
    events.push_back({midi::NoteOn{static_cast<std::uint8_t>(mid), 80}, t, 0});
    events.push_back({midi::NoteOff{static_cast<std::uint8_t>(mid)}, t + 1.6, 0});
    const auto out = tessaline_core::stream::render_offline_timed(**engine, events, ws::kRate, 1.5, nullptr);
    if (!out) {
      std::fprintf(stderr, "%s: %s\n", b.name.c_str(), out.error().c_str());
      return 1;
    }
    std::vector<float> l(out->left.begin(), out->left.end()), r(out->right.begin(), out->right.end());
    const double lufs = tessaline_core::loudness::integrated(l, r, ws::kRate);
    const std::vector<float> mono = mono_of(*out);
    const auto from = std::min(sat_cast<std::size_t>((t + ws::kSteadyFrom) * ws::kRate), mono.size());
    const auto to = std::clamp(sat_cast<std::size_t>((t + ws::kSteadyTo) * ws::kRate), from, mono.size());
    const auto a = ws::analyse_harmonics(std::span<const float>(mono).subspan(from, to - from), ws::kRate, ws::key_hz(mid),
                                         ws::kTopHz);
    std::printf("%-26s %5d %10.2f %10.2f\n", b.name.c_str(), mid, a.pitch_hz, lufs);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "spectra") == 0) return spectra(argv[2]);
  if (argc == 2 && std::strcmp(argv[1], "presets") == 0) return presets();
  // tools/bench runs every benchmark program with benchmark flags; the figures come from `run`.
  if (argc >= 2 && std::strncmp(argv[1], "--benchmark", 11) == 0) {
    std::printf("bench_wind_spectra: its figures are printed by bench/wind_spectra/run\n");
    return 0;
  }
  std::fprintf(stderr, "usage: bench_wind_spectra spectra MEASUREMENTS | presets\n");
  return 2;
}
