#include "tessaline-core/model/residual.hpp"

#include <fftw3.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <mutex>

#include "tessaline-core/model/bracket.hpp"
#include "tessaline-core/model/table_io.hpp"
#include "tessaline-core/util/fft_planner.hpp"
#include "tessaline-core/util/json_error.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline-core/util/pi.hpp"
#include "tessaline-core/util/random.hpp"

namespace tessaline_core::residual {
namespace {

using namespace model::table_io;

constexpr std::size_t kBands = 24;
constexpr std::size_t kSize = 512;
constexpr std::size_t kBins = kSize / 2 + 1;
constexpr std::size_t kHop = 128;
constexpr std::size_t kPhases = 4096;
using util::kTwoPi;

Read<Residual> residual_of(std::string_view text) {
  auto json = util::parse_json(text);
  if (!json) return std::unexpected(std::move(json.error()));
  static constexpr Field fields[] = {{"band_edges_hz"}, {"velocities"}, {"notes"}};
  auto m = record(*json, "Residual", fields);
  if (!m) return std::unexpected(std::move(m.error()));
  Residual t;
  auto edges = f64_seq(*(*m)[0]);
  if (!edges) return std::unexpected(std::move(edges.error()));
  auto v = f64_seq(*(*m)[1]);
  if (!v) return std::unexpected(std::move(v.error()));
  auto notes = members(*(*m)[2]);
  if (!notes) return std::unexpected(std::move(notes.error()));
  t.band_edges_hz = std::move(*edges);
  t.velocities = std::move(*v);
  for (const auto& [name, value] : *notes) {
    auto layers = seq<std::vector<Envelope>>(*value, [](const Json& layer) {
      return seq<Envelope>(layer, [](const Json& e) -> Read<Envelope> {
        auto a = optional_f64_array(e, 4);
        if (!a) return std::unexpected(std::move(a.error()));
        if (!*a) return Envelope();
        return Envelope(std::array<double, 4>{(**a)[0], (**a)[1], (**a)[2], (**a)[3]});
      });
    });
    if (!layers) return std::unexpected(std::move(layers.error()));
    if (auto key = note_key(name)) t.notes.emplace_back(*key, std::move(*layers));
  }
  std::stable_sort(t.notes.begin(), t.notes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return t;
}

struct PhaseTables {
  std::vector<std::complex<double>> phasors;
  std::vector<double> norms;
  PhaseTables() : phasors(kPhases), norms(kPhases) {
    for (std::size_t q = 0; q < kPhases; ++q) {
      const double a = kTwoPi * static_cast<double>(q) / static_cast<double>(kPhases);
      phasors[q] = {std::cos(a), std::sin(a)};
      norms[q] = std::hypot(phasors[q].real(), phasors[q].imag());
    }
  }
};

const PhaseTables& phase_tables() {
  static const PhaseTables t;
  return t;
}

// One inverse real FFT of 512 points per thread, planned under the process-wide planner lock.
class InverseFft {
 public:
  InverseFft() {
    in_ = fftw_alloc_complex(kBins);
    out_ = fftw_alloc_real(kSize);
    std::lock_guard lock(util::fft_planner_lock());
    plan_ = fftw_plan_dft_c2r_1d(static_cast<int>(kSize), in_, out_, FFTW_ESTIMATE);
  }
  ~InverseFft() {
    std::lock_guard lock(util::fft_planner_lock());
    fftw_destroy_plan(plan_);
    fftw_free(in_);
    fftw_free(out_);
  }
  InverseFft(const InverseFft&) = delete;
  InverseFft& operator=(const InverseFft&) = delete;

  // 257 bins in, 512 samples out, not normalised. The input is overwritten.
  const double* run(const std::vector<std::complex<double>>& bins) {
    for (std::size_t i = 0; i < kBins; ++i) {
      in_[i][0] = bins[i].real();
      in_[i][1] = bins[i].imag();
    }
    fftw_execute(plan_);
    return out_;
  }

 private:
  fftw_complex* in_ = nullptr;
  double* out_ = nullptr;
  fftw_plan plan_ = nullptr;
};

// The residual's draws: the top 12 bits of a SplitMix64 output index the phase table.
std::size_t draw(util::SplitMix64& g) { return static_cast<std::size_t>(g.next() >> 52); }

Envelope mix_envelopes(const Envelope& lo, const Envelope& hi, double t) {
  if (lo && hi) {
    std::array<double, 4> out{};
    for (std::size_t i = 0; i < 4; ++i) out[i] = (*lo)[i] + t * ((*hi)[i] - (*lo)[i]);
    return out;
  }
  return lo ? lo : hi;
}

// One entry's envelope of band b at velocity x: layers mixed element by element.
Envelope entry_envelope(const std::vector<std::vector<Envelope>>& layers, std::span<const double> v, double x,
                        std::size_t b) {
  const auto at = [&](std::size_t layer) -> Envelope {
    if (layer >= layers.size() || b >= layers[layer].size()) return std::nullopt;
    return layers[layer][b];
  };
  const model::Bracket vb = model::bracket(v, x);
  if (vb.alone()) return at(vb.lo);
  return mix_envelopes(at(vb.lo), at(vb.hi), vb.t);
}

// The band's level in dB at time tau: a 30 dB rise to the peak, then the early and late slopes.
double band_level(const std::array<double, 4>& e, double tau) {
  const auto [peak, when, early, late] = e;
  if (tau < when) return peak - 30.0 * (1.0 - tau / std::max(when, 0.0001));
  if (tau < when + 0.1) return peak + early * (tau - when);
  return peak + 0.1 * early + late * (tau - when - 0.1);
}

std::vector<float> finish(std::vector<double>& buffer, std::size_t length, double rate) {
  buffer.resize(length);
  const std::size_t fade = util::sat_cast<std::size_t>(std::floor(0.05 * rate));
  for (std::size_t k = 0; k < std::min(length, fade); ++k)
    buffer[length - 1 - k] *= static_cast<double>(k) / static_cast<double>(fade);
  return std::vector<float>(buffer.begin(), buffer.end());
}

}  // namespace

std::optional<Residual> Residual::read(std::string_view text) {
  auto t = residual_of(text);
  if (!t || t->band_edges_hz.size() != kBands + 1 || t->notes.empty()) return std::nullopt;
  return std::move(*t);
}

const Residual* Residual::c5() {
  // The residual has no override: it always uses the built-in text.
  static const auto t = read(builtin_text("residual_c5.json"));
  return present(t);
}

Residual::Signals Residual::render(const Residual& table, std::uint8_t k, double x, double amplitude,
                                   double gain_low, double gain_high, double rate, std::uint64_t seed,
                                   double width) {
  // A rate that is no rate gives no samples (and never a length from a non-finite number).
  if (!(rate > 0.0) || !std::isfinite(rate)) return {};
  // 1. Band envelopes between the measured keys around k.
  std::array<Envelope, kBands> env{};
  if (!table.notes.empty()) {
    const model::Bracket kb = model::key_bracket(std::span(table.notes), static_cast<double>(k));
    for (std::size_t b = 0; b < kBands; ++b) {
      const auto lo = entry_envelope(table.notes[kb.lo].second, table.velocities, x, b);
      if (kb.alone()) {
        env[b] = lo;
        continue;
      }
      env[b] = mix_envelopes(lo, entry_envelope(table.notes[kb.hi].second, table.velocities, x, b), kb.t);
    }
  }

  // 2, 3. Bins to bands, and the width of each bin.
  const auto& edges = table.band_edges_hz;
  std::array<int, kBins> band_of{};
  std::array<std::size_t, kBands> bins_in{};
  std::array<double, kBins> spread{};
  for (std::size_t i = 0; i < kBins; ++i) {
    const double f = static_cast<double>(i) * rate / static_cast<double>(kSize);
    band_of[i] = -1;
    for (std::size_t b = 0; i > 0 && b < kBands && b + 1 < edges.size(); ++b) {
      if (edges[b] <= f && f < edges[b + 1]) {
        band_of[i] = static_cast<int>(b);
        ++bins_in[b];
        break;
      }
    }
    const double m = util::clamp((f - 110.0) / 180.0, 0.0, 1.0);
    spread[i] = (0.35 + 0.65 * m * m * (3.0 - 2.0 * m)) * width;
  }
  std::array<double, kBands> gain{};
  for (std::size_t b = 0; b < kBands && b + 1 < edges.size(); ++b)
    gain[b] = std::sqrt(edges[b] * edges[b + 1]) < 500.0 ? gain_low : gain_high;

  // 4. Frames of 512 samples every 128.
  const std::size_t length = util::sat_cast<std::size_t>(std::floor(0.4 * rate));
  const std::size_t frames = length / kHop + 4;
  const bool wide = width > 0.0;
  std::vector<double> main(length + kSize, 0.0), second(wide ? length + kSize : 0, 0.0);
  std::vector<std::complex<double>> main_bins(kBins), second_bins(kBins);
  std::array<double, kSize> window{};
  for (std::size_t n = 0; n < kSize; ++n)
    window[n] = 0.5 - 0.5 * std::cos(kTwoPi * static_cast<double>(n) / static_cast<double>(kSize));
  const PhaseTables& pt = phase_tables();
  thread_local InverseFft ifft;
  util::SplitMix64 main_gen(seed ^ 0x9e3779b931177604ULL), second_gen(seed ^ 0x9e3779b92e947c16ULL);

  const auto add = [&](std::vector<double>& buffer, std::size_t start, const double* y) {
    for (std::size_t n = 0; n < kSize && start + n < buffer.size(); ++n) buffer[start + n] += y[n] * window[n];
  };

  std::array<double, kBands> amp{};
  for (std::size_t j = 0; j < frames; ++j) {
    const double tau = static_cast<double>(j * kHop + kSize / 2) / rate;
    // 5. Band levels of this frame.
    bool any = false;
    for (std::size_t b = 0; b < kBands; ++b) {
      amp[b] = 0.0;
      if (!env[b]) continue;
      const double level = band_level(*env[b], tau);
      const double g = gain[b];
      if (level > -100.0 && g > 0.0 && bins_in[b] > 0) {
        amp[b] = std::sqrt(std::pow(10.0, level / 10.0) / 3.0 * amplitude * amplitude * g * g /
                           (static_cast<double>(bins_in[b]) * 2.0 * 1.5));
      }
      any = any || amp[b] > 0.0;
    }
    if (!any) continue;
    // 6, 7. Random-phase spectra; the second generator never feeds the main spectrum.
    for (std::size_t i = 0; i < kBins; ++i) {
      main_bins[i] = second_bins[i] = 0.0;
      if (band_of[i] < 0) continue;
      const double a = amp[static_cast<std::size_t>(band_of[i])];
      if (!(a > 0.0)) continue;
      const std::size_t q = draw(main_gen);
      main_bins[i] = a * pt.phasors[q];
      if (!wide) continue;
      const std::size_t q2 = draw(second_gen);
      const double sigma = spread[i];
      if (sigma == 1.0) {
        second_bins[i] = a * pt.phasors[q2] / std::max(pt.norms[q2], 1e-9);
      } else {
        const std::complex<double> m = sigma * pt.phasors[q2] + (1.0 - sigma) * pt.phasors[q];
        second_bins[i] = a * m / std::max(std::abs(m), 1e-9);
      }
    }
    for (auto* bins : {&main_bins, &second_bins}) {
      (*bins)[0].imag(0.0);
      (*bins)[kBins - 1].imag(0.0);
    }
    // 8. Windowed overlap-add.
    if (wide) add(second, j * kHop, ifft.run(second_bins));
    add(main, j * kHop, ifft.run(main_bins));
  }

  // 9. Cut to 0.4 s with a 50 ms fade-out.
  Signals out;
  out.main = finish(main, length, rate);
  if (wide) out.second = finish(second, length, rate);
  return out;
}

}  // namespace tessaline_core::residual
