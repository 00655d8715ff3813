/*
 * Measures how loud the piano engine plays at each velocity and returns 128 levels in dB relative
 * to velocity 127. Three keys are rendered in parallel at nine velocities, averaged, forced to
 * rise with velocity and interpolated. levels() looks in a table in memory, then in a file, and
 * measures only when both miss; the same key text serves both stores. A mutex guards the table in
 * memory but is not held while measuring.
 */
#include "tessaline-core/stream/synth/dynamics.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "tessaline-core/loudness/measures.hpp"
#include "tessaline-core/stream/offline.hpp"
#include "tessaline-core/stream/synth/level_law_cache.hpp"
#include "tessaline-core/stream/synth/synth_engine.hpp"
#include "tessaline-core/util/kept_values.hpp"
#include "tessaline-core/util/number_text.hpp"

namespace tessaline_core::stream::dynamics {

namespace {

constexpr std::string_view kSubfolder = "piano_dynamics";
constexpr std::size_t kKept = 64;
// Must ascend from 1 to 127: spread() interpolates between neighbours, and measure() takes the
// last entry as the 0 dB reference.
constexpr std::array<double, 9> kVelocities = {1, 12, 24, 40, 56, 72, 88, 108, 127};
constexpr std::array<std::uint8_t, 3> kKeys = {36, 60, 84};

// Parameters that leave the dynamics as measured alone.
constexpr std::array<std::string_view, 20> kReset = {
    "dynamics", "reverb_amount", "reverb_decay", "reverb_size", "reverb_predelay", "reverb_character",
    "reverb_brightness", "gain", "piano_level", "style_level", "space_level", "eq_63", "eq_125",
    "eq_250", "eq_500", "eq_1k", "eq_2k", "eq_4k", "eq_8k", "presence"};

// Settings that differ only in these parameters end up with the same key text and share one
// measurement. A name missing from the catalogue aborts.
params::Params reset(const params::Params& p) {
  params::Params out = p;
  for (std::string_view name : kReset) {
    const auto index = params::Params::index(name);
    if (!index || !out.set(name, params::catalogue()[*index].default_value)) std::abort();
  }
  return out;
}

// Shared pointers let the table be emptied while callers still hold levels from it.
struct Kept {
  std::mutex lock;
  std::map<std::string, std::shared_ptr<const Levels>> table;
};
Kept& kept() {
  static Kept k;
  return k;
}

// Accepts only finite levels that never fall as velocity rises and are exactly 0 at 127. Both
// reading and writing a file pass through this test.
bool valid(const Levels& l) {
  for (std::size_t i = 0; i < l.size(); ++i) {
    if (!std::isfinite(l[i]) || (i > 0 && l[i] < l[i - 1])) return false;
  }
  return l[127] == 0.0;
}

// The test performance of one key: nine strikes 0.8 s apart, each held 0.45 s.
std::vector<midi::Event> performance(std::uint8_t key) {
  std::vector<midi::Event> events;
  for (std::size_t i = 0; i < kVelocities.size(); ++i) {
    const double t = 0.8 * static_cast<double>(i);
    events.push_back({midi::NoteOn{key, static_cast<std::uint8_t>(kVelocities[i])}, t, 0});
    events.push_back({midi::NoteOff{key}, t + 0.45, 0});
  }
  return events;
}

// The loudest 0.4 s window within 0.6 s of each strike, dB.
std::array<double, 9> note_levels(std::span<const double> power, double sr) {
  // At 48000 samples a second the window is 19200 samples, moved by 480 within 28800, which gives
  // 21 positions per strike. The 0.6 s search ends before the next strike at 0.8 s.
  const auto w = static_cast<std::size_t>(0.4 * sr), h = static_cast<std::size_t>(0.01 * sr),
             s = static_cast<std::size_t>(0.6 * sr);
  std::array<double, 9> out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto t = static_cast<std::size_t>(0.8 * static_cast<double>(i) * sr);
    const std::size_t end = std::min(t + s, power.size());
    // A render too short for a full window gives the same -300 dB as the 1e-30 floor below.
    if (t + w > end || w == 0) {
      out[i] = -300.0;
      continue;
    }
    double best = 0.0;
    bool first = true;
    // The step is at least one sample, else a rate below 100 would loop for ever.
    for (std::size_t at = t; at + w <= end; at += std::max<std::size_t>(h, 1)) {
      double sum = 0.0;
      for (std::size_t k = at; k < at + w; ++k) sum += power[k];
      const double mean = sum / static_cast<double>(w);
      // fmax returns the other operand when one is NaN, so a NaN mean does not become the best.
      best = first ? std::fmax(mean, 0.0) : std::fmax(best, mean);
      first = false;
    }
    out[i] = 10.0 * std::log10(std::fmax(best, 1e-30));
  }
  return out;
}

std::expected<std::array<double, 9>, std::string> measure_key(const params::Params& p, double sr,
                                                             render::QualityLevel q, std::uint64_t seed,
                                                             std::uint8_t key) {
  // Each key has an engine of its own, which lets measure() run the keys on separate threads.
  synth::SynthEngine engine(p, sr, q, seed);
  engine.set_raw_out(true);
  (void)engine.take_room();  // dry
  const auto events = performance(key);
  auto r = render_offline_watched(engine, events, sr, 0.6, nullptr, [](double) { return true; });
  if (!r) return std::unexpected("the dynamics measurement could not render: " + r.error());
  const std::vector<double> power = loudness::k_weighted_power(r->left, r->right, sr);
  return note_levels(power, sr);
}

Levels spread(std::array<double, 9> r) {
  // Works down from the loudest strike and caps each level at the one above: -20 followed by -22
  // becomes -22 and -22.
  for (std::size_t i = 8; i-- > 0;) r[i] = std::fmin(r[i], r[i + 1]);
  Levels out{};
  // Velocity 0 has no strike of its own and takes the level of velocity 1.
  out[0] = r[0];
  for (std::size_t v = 1; v < 128; ++v) {
    std::size_t s = 0;
    while (s < 7 && static_cast<double>(v) > kVelocities[s + 1]) ++s;
    // Linear in dB between the two measured velocities around v. Velocity 18 lies between 12 and
    // 24 and gets the midpoint of their levels.
    out[v] = r[s] + (r[s + 1] - r[s]) * (static_cast<double>(v) - kVelocities[s]) /
                        (kVelocities[s + 1] - kVelocities[s]);
  }
  return out;
}

}  // namespace

std::string key_text(const params::Params& params, double sample_rate, render::QualityLevel quality,
                     std::uint64_t seed) {
  // Names all four inputs of the measurement; leaving one out would let different settings share
  // levels.
  return reset(params).debug() + "|" + util::num_text(sample_rate) + "|" + std::string(render::name(quality)) + "|" +
         std::to_string(seed);
}

namespace {
// The key text is the file's first line; what else the measurement reads picks the file.
std::optional<util::KeptFile> file_of(const std::string& key) {
  return util::kept_file(kSubfolder, key, ".levels", synth::measurement_context(synth::apart_factor()));
}
}  // namespace

std::optional<std::pair<std::filesystem::path, std::string>> kept_file(const std::string& key) {
  auto file = file_of(key);
  if (!file) return std::nullopt;
  return std::pair{std::move(file->folder), std::move(file->name)};
}

// No file, unreadable values and an invalid table all give nullopt, which levels() answers by
// measuring again.
std::optional<Levels> read_kept(const std::string& key) {
  const auto file = file_of(key);
  const auto values = file ? util::read_kept_values(*file, key, 128) : std::nullopt;
  if (!values) return std::nullopt;
  Levels l{};
  std::copy(values->begin(), values->end(), l.begin());
  if (!valid(l)) return std::nullopt;
  return l;
}

bool write_kept(const std::string& key, const Levels& levels) {
  const auto file = file_of(key);
  return file && valid(levels) && util::write_kept_values(*file, key, levels);
}

// Empties only the table in memory; files stay, so the next levels() call may still find its
// values there.
void forget_kept() {
  std::lock_guard g(kept().lock);
  kept().table.clear();
}

std::expected<Levels, std::string> measure(const params::Params& params, double sample_rate,
                                           render::QualityLevel quality, std::uint64_t seed) {
  // Each thread writes only its own row, so no lock is needed. The inner block ends by joining the
  // threads, and the rows must not be read before that.
  std::array<std::expected<std::array<double, 9>, std::string>, kKeys.size()> rows;
  {
    std::vector<std::jthread> threads;
    for (std::size_t k = 0; k < kKeys.size(); ++k) {
      threads.emplace_back([&, k] {
        // An exception leaving a thread's function would end the program anyway; catching it here
        // prints the reason first.
        try {
          rows[k] = measure_key(params, sample_rate, quality, seed, kKeys[k]);
        } catch (const std::exception& e) {
          std::fprintf(stderr, "dynamics: a key's measurement: %s\n", e.what());
          std::abort();
        } catch (...) {
          std::fputs("dynamics: a key's measurement\n", stderr);
          std::abort();
        }
      });
    }
  }
  std::array<double, 9> r{};
  for (const auto& row : rows) {
    if (!row) return std::unexpected(row.error());
    // Each key is taken relative to its own strike at 127 before averaging, so a key that is
    // louder overall does not weigh more. Levels of -18, -21 and -24 dB average to -21.
    for (std::size_t i = 0; i < r.size(); ++i) r[i] += ((*row)[i] - (*row)[8]) / static_cast<double>(rows.size());
  }
  return spread(r);
}

std::expected<std::shared_ptr<const Levels>, std::string> levels(const params::Params& params, double sample_rate,
                                                                 render::QualityLevel quality, std::uint64_t seed) {
  const params::Params p = reset(params);
  const std::string key = key_text(p, sample_rate, quality, seed);
  {
    // The lock is dropped before the slow work, so two threads asking for the same new key may
    // both measure; the later result replaces the earlier.
    std::lock_guard g(kept().lock);
    if (auto it = kept().table.find(key); it != kept().table.end()) return it->second;
  }
  std::optional<Levels> l = read_kept(key);
  if (!l) {
    auto measured = measure(p, sample_rate, quality, seed);
    // Failures are not stored, so the next call tries again.
    if (!measured) return std::unexpected(measured.error());
    l = *measured;
    write_kept(key, *l);  // a failure only costs the next run a measurement
  }
  auto shared = std::make_shared<const Levels>(*l);
  std::lock_guard g(kept().lock);
  // At 64 entries the whole table is dropped rather than one entry; the files can refill it.
  if (kept().table.size() >= kKept) kept().table.clear();
  kept().table[key] = shared;
  return shared;
}

}  // namespace tessaline_core::stream::dynamics
