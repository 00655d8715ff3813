/*
 * Reads a reverb's settings from the parameters, makes the generic single-channel response for
 * them and lists the selectable types. from_params yields a spec only when there is reverb to
 * hear. ir then draws early reflections and a filtered noise tail from one random stream,
 * reflections first, and scales the sum to unit energy, so a change to the reflection draws also
 * changes the tail. reverb_types stands apart from both: a list built and sorted once, then
 * shared.
 */
#include "tessaline-core/dsp/reverb_spec.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>

#include "tessaline-core/params/params.hpp"
#include "tessaline-core/util/number_text.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline-core/util/pi.hpp"
#include "tessaline-core/util/random.hpp"

namespace tessaline_core::dsp {

namespace {

constexpr std::uint64_t kIrSeedMix = 0x9e3779b97f4a7c15ULL;
constexpr double kMaxSeconds = 6.0;

// Shortest decay the envelope is computed with: below it the response would be a click.
constexpr double kMinDecay = 0.05;

// Names must be spelled as in kReverbTypeRows, since display_rank matches on the text.
constexpr std::array<std::string_view, kReverbTypeCount> kDisplayOrder{
    "Ambience",     "Practice Room", "Small Room",   "Living Room", "Wood Room",     "Studio",       "Live Room",
    "Salon",        "Jazz Club",     "Banquet Hall", "Chamber",     "Scoring Stage", "Chamber Hall", "Opera House",
    "Shoebox Hall", "Concert Hall",  "Modern Hall",  "Bright Hall", "Dark Hall",     "Large Hall",   "School Gym",
    "Chapel",       "Church",        "Cathedral",    "Cavern",      "Stadium",       "Plate",        "Dark Plate",
};

std::size_t display_rank(std::string_view name) {
  auto it = std::find(kDisplayOrder.begin(), kDisplayOrder.end(), name);
  return static_cast<std::size_t>(it - kDisplayOrder.begin());  // a missing name sorts last
}

std::vector<ReverbType> build_reverb_types() {
  std::vector<ReverbType> types;
  types.reserve(kReverbTypeCount + 1);
  types.push_back({"Off", "no reverb", {0.0, 1.6, 0.5, 12.0, 0.5, 15.0}});
  for (const ReverbTypeRow& r : kReverbTypeRows) {
    types.push_back({r.name,
                     r.description,
                     {r.amount, r.decay, r.size, r.predelay_ms, r.brightness, static_cast<double>(r.number)}});
  }
  // Sorting starts after the first entry, so Off stays at index 0. Names missing from
  // kDisplayOrder share the last rank and, the sort being stable, keep their table order.
  std::stable_sort(types.begin() + 1, types.end(), [](const ReverbType& a, const ReverbType& b) {
    return display_rank(a.name) < display_rank(b.name);
  });
  return types;
}

}  // namespace

std::optional<ReverbSpec> ReverbSpec::from_params(const params::Params& p) {
  const double amount = p.get("reverb_amount");
  // Negated so that a NaN amount also counts as no reverb.
  if (!(amount > 0)) return std::nullopt;
  return ReverbSpec{
      .amount = amount,
      .decay = p.get("reverb_decay"),
      .size = p.get("reverb_size"),
      .predelay = p.get("reverb_predelay") / 1000.0,
      .brightness = p.get("reverb_brightness"),
      .character = util::round_cast<std::uint64_t>(p.get("reverb_character")),
  };
}

std::vector<double> ReverbSpec::ir(double fs, std::uint64_t seed) const {
  // The early span in seconds: 14 ms at size 0, 90 ms at size 1.
  const double early = 0.076 * size + 0.014;
  const double seconds = util::nan_min(1.1 * decay + predelay + early, kMaxSeconds);
  const std::size_t len = util::sat_cast<std::size_t>(std::floor(seconds * fs)) + 1;
  std::vector<double> out(len, 0.0);

  util::SplitMix64 rng(seed ^ kIrSeedMix);

  // Early reflections, crowding together towards the end of the early span.
  const std::size_t count = util::sat_cast<std::size_t>(std::floor(16.0 * size)) + 8;
  const double t0 = 0.002 + predelay;
  const double r = 0.25 * early + t0;
  for (std::size_t i = 0; i < count; ++i) {
    // Reflection i gets a random place inside its own slot of the count, so the times do not run
    // backwards.
    const double u = rng.uniform();
    const double a = std::pow((u + static_cast<double>(i)) / static_cast<double>(count), 1.2);
    const double t = t0 + a * early;
    const double at = std::floor(t * fs);
    if (!(at >= 0.0 && at < static_cast<double>(len))) continue;  // no sign draw for it
    const double sign = rng.uniform() < 0.5 ? -1.0 : 1.0;
    // Level 0.7 for the first quarter of the early span, then falling with the square root of
    // time: size 0.5 and a 12 ms pre-delay end near 0.45.
    out[util::sat_cast<std::size_t>(at)] += sign * (util::nan_min(std::sqrt(r / t), 1.0) * 0.7);
  }

  // Diffuse tail: decaying noise through a one-pole low-pass whose cut-off glides down.
  const double s0 = std::floor((predelay + 0.35 * early) * fs);
  // The tail sets in 35% of the way through the early span, so it overlaps the reflections, and it
  // fades in over 10 to 30 ms as size goes from 0 to 1.
  const std::size_t start = util::sat_cast<std::size_t>(s0);
  const double decay_floor = util::nan_max(decay, kMinDecay);
  const double env_rate = -6.9078 / (decay_floor * fs);
  const double hi = 12000.0 * brightness + 4000.0;
  const double lo = 4000.0 * brightness + 1200.0;
  // At brightness 0.5 the cut-off starts at 10 kHz and after 0.4 of the decay time has come down
  // to about 5.7 kHz, on its way to 3.2 kHz.
  const double glide = fs * 0.4 * decay;
  const double fade = (0.02 * size + 0.01) * fs;
  double k = 0.0;
  for (std::size_t i = start; i < len; ++i) {
    const double n = static_cast<double>(i - start);
    const double env = std::exp(n * env_rate);
    // exp(-0 / glide) is 1 for every decay but 0, where -0/0 would poison the whole tail.
    const double f = lo + (hi - lo) * (i == start ? 1.0 : std::exp(-n / glide));
    const double c = std::exp(-2.0 * util::kPi * f / fs);
    const double w = 2.0 * rng.uniform() - 1.0;
    k = k * c + (1.0 - c) * (env * w);
    out[i] += util::nan_min(n / fade, 1.0) * k * 0.3;
  }

  double energy = 0.0;
  for (double v : out) energy += v * v;
  // Silence is left as it is; dividing by its zero norm would turn the response into NaN.
  if (energy > 0.0) {
    const double norm = std::sqrt(energy);
    for (double& v : out) v /= norm;
  }
  return out;
}

std::string ReverbSpec::debug() const {
  return fmt::format("ReverbSpec {{ amount: {}, decay: {}, size: {}, predelay: {}, brightness: {}, character: {} }}",
                     util::debug_num(amount), util::debug_num(decay), util::debug_num(size), util::debug_num(predelay),
                     util::debug_num(brightness), character);
}

std::span<const ReverbType> reverb_types() {
  // Built on the first call, which the language makes thread-safe, and kept until the program
  // exits, so the span stays valid until then.
  static const std::vector<ReverbType> types = build_reverb_types();
  return types;
}

}  // namespace tessaline_core::dsp
