#include "tessaline-core/model/residual.hpp"

#include <fftw3.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <mutex>
#include <new>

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

// The process's inverse real FFT plan of 512 points, made under the process-wide planner lock
// on first use and destroyed with the module. Not one per thread: a thread-local with a
// destructor, made on a host's thread, would keep a plug-in's module loaded after the host
// closed it. Executing one plan on other arrays from several threads at once is safe.
class InversePlan {
 public:
  InversePlan() {
    double* in = fftw_alloc_real(2 * kBins);
    double* out = fftw_alloc_real(kSize);
    {
      std::lock_guard lock(util::fft_planner_lock());
      if (in && out)
        plan_ = fftw_plan_dft_c2r_1d(static_cast<int>(kSize), reinterpret_cast<fftw_complex*>(in), out,
                                     FFTW_ESTIMATE);
    }
    fftw_free(in);
    fftw_free(out);
    if (!plan_) throw std::bad_alloc();
  }
  ~InversePlan() {
    std::lock_guard lock(util::fft_planner_lock());
    fftw_destroy_plan(plan_);
  }
  InversePlan(const InversePlan&) = delete;
  InversePlan& operator=(const InversePlan&) = delete;
  fftw_plan get() const noexcept { return plan_; }

 private:
  fftw_plan plan_ = nullptr;
};

const InversePlan& inverse_plan() {
  static const InversePlan plan;
  return plan;
}

// Two pairs of arrays from fftw_malloc (the alignment the plan was made for), so that the main
// and second spectra of a frame are written in place and transformed without copies.
class InverseFft {
 public:
  InverseFft() : plan_(inverse_plan().get()) {
    for (std::size_t s = 0; s < 2; ++s) {
      in_[s] = fftw_alloc_complex(kBins);
      out_[s] = fftw_alloc_real(kSize);
      if (!in_[s] || !out_[s]) {
        release();
        throw std::bad_alloc();
      }
    }
  }
  ~InverseFft() { release(); }
  InverseFft(const InverseFft&) = delete;
  InverseFft& operator=(const InverseFft&) = delete;

  // The 257 bins of spectrum s (0 main, 1 second); fftw_complex has std::complex's layout.
  std::complex<double>* bins(std::size_t s) noexcept { return reinterpret_cast<std::complex<double>*>(in_[s]); }
  // 512 samples of spectrum s, not normalised; its bins are overwritten.
  const double* run(std::size_t s) noexcept {
    fftw_execute_dft_c2r(plan_, in_[s], out_[s]);
    return out_[s];
  }

 private:
  void release() noexcept {
    for (std::size_t s = 0; s < 2; ++s) {
      fftw_free(in_[s]);
      fftw_free(out_[s]);
      in_[s] = nullptr;
      out_[s] = nullptr;
    }
  }
  fftw_plan plan_;
  std::array<fftw_complex*, 2> in_{};
  std::array<double*, 2> out_{};
};

// The Hann window of a frame.
const std::array<double, kSize>& hann() {
  static const auto w = [] {
    std::array<double, kSize> out{};
    for (std::size_t n = 0; n < kSize; ++n)
      out[n] = 0.5 - 0.5 * std::cos(kTwoPi * static_cast<double>(n) / static_cast<double>(kSize));
    return out;
  }();
  return w;
}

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

// The band envelopes of MIDI note k at velocity x, between the measured keys around it.
std::array<Envelope, kBands> envelopes_of(const Residual& table, std::uint8_t k, double x) {
  std::array<Envelope, kBands> env{};
  if (table.notes.empty()) return env;
  const model::Bracket kb = model::key_bracket(std::span(table.notes), static_cast<double>(k));
  for (std::size_t b = 0; b < kBands; ++b) {
    const auto lo = entry_envelope(table.notes[kb.lo].second, table.velocities, x, b);
    if (kb.alone()) {
      env[b] = lo;
      continue;
    }
    env[b] = mix_envelopes(lo, entry_envelope(table.notes[kb.hi].second, table.velocities, x, b), kb.t);
  }
  return env;
}

// Each bin's band (-1 for none) and decorrelation, and each band's bin count and gain.
struct Layout {
  std::array<int, kBins> band_of{};
  std::array<double, kBins> spread{};
  std::array<std::size_t, kBands> bins_in{};
  std::array<double, kBands> gain{};
};

Layout layout_of(std::span<const double> edges, double rate, double width, double gain_low, double gain_high) {
  Layout l;
  for (std::size_t i = 0; i < kBins; ++i) {
    const double f = static_cast<double>(i) * rate / static_cast<double>(kSize);
    l.band_of[i] = -1;
    for (std::size_t b = 0; i > 0 && b < kBands && b + 1 < edges.size(); ++b) {
      if (edges[b] <= f && f < edges[b + 1]) {
        l.band_of[i] = static_cast<int>(b);
        ++l.bins_in[b];
        break;
      }
    }
    const double m = util::clamp((f - 110.0) / 180.0, 0.0, 1.0);
    l.spread[i] = (0.35 + 0.65 * m * m * (3.0 - 2.0 * m)) * width;
  }
  for (std::size_t b = 0; b < kBands && b + 1 < edges.size(); ++b)
    l.gain[b] = std::sqrt(edges[b] * edges[b + 1]) < 500.0 ? gain_low : gain_high;
  return l;
}

// The band amplitudes of the frame centred at tau; false when every band is silent.
bool frame_amps(const std::array<Envelope, kBands>& env, const Layout& l, double amplitude, double tau,
                std::array<double, kBands>& amp) {
  bool any = false;
  for (std::size_t b = 0; b < kBands; ++b) {
    amp[b] = 0.0;
    if (!env[b]) continue;
    const double level = band_level(*env[b], tau);
    const double g = l.gain[b];
    if (level > -100.0 && g > 0.0 && l.bins_in[b] > 0) {
      amp[b] = std::sqrt(std::pow(10.0, level / 10.0) / 3.0 * amplitude * amplitude * g * g /
                         (static_cast<double>(l.bins_in[b]) * 2.0 * 1.5));
    }
    any = any || amp[b] > 0.0;
  }
  return any;
}

// One frame's random-phase spectra, main and (when given) second, drawn bin by bin in order;
// the second generator never feeds the main spectrum.
void frame_spectra(const Layout& l, const std::array<double, kBands>& amp, util::SplitMix64& main_gen,
                   util::SplitMix64& second_gen, std::complex<double>* main, std::complex<double>* second) {
  const PhaseTables& pt = phase_tables();
  for (std::size_t i = 0; i < kBins; ++i) {
    main[i] = 0.0;
    if (second) second[i] = 0.0;
    if (l.band_of[i] < 0) continue;
    const double a = amp[static_cast<std::size_t>(l.band_of[i])];
    if (!(a > 0.0)) continue;
    const std::size_t q = draw(main_gen);
    main[i] = a * pt.phasors[q];
    if (!second) continue;
    const std::size_t q2 = draw(second_gen);
    const double sigma = l.spread[i];
    if (sigma == 1.0) {
      second[i] = a * pt.phasors[q2] / std::max(pt.norms[q2], 1e-9);
    } else {
      const std::complex<double> m = sigma * pt.phasors[q2] + (1.0 - sigma) * pt.phasors[q];
      second[i] = a * m / std::max(std::abs(m), 1e-9);
    }
  }
  for (auto* bins : {main, second}) {
    if (!bins) continue;
    bins[0].imag(0.0);
    bins[kBins - 1].imag(0.0);
  }
}

// The overlap-add of one signal in a ring of one frame's length: a hop's samples are whole once
// the frame starting there is added, and leave as floats, the 50 ms fade-out at the cut applied
// on the way. Each sample sums its frames in frame order from 0, as a buffer of the whole signal
// would, so the samples are the same.
class OverlapAdd {
 public:
  OverlapAdd(std::size_t length, double rate)
      : out_(length), fade_(util::sat_cast<std::size_t>(std::floor(0.05 * rate))) {}

  // Adds the windowed frame y starting at sample `start` (a multiple of the hop).
  void add(std::size_t start, const double* __restrict y) {
    const double* __restrict w = hann().data();
    const std::size_t at = start % kSize, first = kSize - at;
    double* __restrict tail = ring_.data() + at;
    for (std::size_t n = 0; n < first; ++n) tail[n] += y[n] * w[n];
    double* __restrict head = ring_.data();
    for (std::size_t n = first; n < kSize; ++n) head[n - first] += y[n] * w[n];
  }

  // Sends out the hop starting at `start` (after every frame starting there or before is added)
  // and clears its place for the frame one frame length later.
  void emit(std::size_t start) {
    double* hop = ring_.data() + start % kSize;
    const std::size_t length = out_.size(), end = std::min(start + kHop, length);
    // Samples from here on lie within the fade.
    const std::size_t faded = std::clamp(length - std::min(length, fade_), start, end);
    float* __restrict out = out_.data();
    for (std::size_t s = start; s < faded; ++s) out[s] = static_cast<float>(hop[s - start]);
    for (std::size_t s = faded; s < end; ++s)
      out[s] = static_cast<float>(hop[s - start] * (static_cast<double>(length - 1 - s) / static_cast<double>(fade_)));
    std::fill(hop, hop + kHop, 0.0);
  }

  std::vector<float> take() { return std::move(out_); }

 private:
  std::array<double, kSize> ring_{};
  std::vector<float> out_;
  std::size_t fade_;
};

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
  // Band envelopes between the measured keys around k.
  const std::array<Envelope, kBands> env = envelopes_of(table, k, x);
  // Bins to bands, and the width of each bin.
  const Layout layout = layout_of(table.band_edges_hz, rate, width, gain_low, gain_high);

  // Frames of 512 samples every 128. A frame starting at or past the cut adds nothing that is
  // kept (and draws only for later frames), so the frames stop there.
  const std::size_t length = util::sat_cast<std::size_t>(std::floor(0.4 * rate));
  const bool wide = width > 0.0;
  OverlapAdd main(length, rate), second(wide ? length : 0, rate);
  InverseFft ifft;
  util::SplitMix64 main_gen(seed ^ 0x9e3779b931177604ULL), second_gen(seed ^ 0x9e3779b92e947c16ULL);
  std::array<double, kBands> amp{};
  for (std::size_t start = 0; start < length; start += kHop) {
    // Band levels of this frame.
    const double tau = static_cast<double>(start + kSize / 2) / rate;
    if (frame_amps(env, layout, amplitude, tau, amp)) {
      // Random-phase spectra.
      frame_spectra(layout, amp, main_gen, second_gen, ifft.bins(0), wide ? ifft.bins(1) : nullptr);
      // Windowed overlap-add.
      if (wide) second.add(start, ifft.run(1));
      main.add(start, ifft.run(0));
    }
    // Cut to 0.4 s with a 50 ms fade-out.
    main.emit(start);
    if (wide) second.emit(start);
  }
  return {main.take(), second.take()};
}

}  // namespace tessaline_core::residual
