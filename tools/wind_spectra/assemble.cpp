/*
 * Turns measured harmonic levels into the encoded spectrum bytes. assemble_spectra checks the
 * rows, stopping at the first bad one, and groups them by record, key and layer. It then walks
 * tw::kSpectrumNames: a record without measurements takes model_rows, while the others get their
 * rows through row_bytes from the nearest completely measured key. A soft or loud layer that
 * layer_recorded finds no different from the middle one is built from the middle row plus the
 * model's difference. Substitutions are noted in filled, and the collected rows go to
 * tw::encode_spectra at the end.
 */
#include "assemble.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>

#include "model.hpp"
#include "tessaline-core/stream/winds/fast_table.hpp"
#include "tessaline-core/stream/winds/instrument_table.hpp"
#include "tessaline-core/stream/winds/spectra.hpp"
#include "tessaline-core/util/numeric.hpp"

namespace wind_spectra {

namespace {

namespace tw = tessaline_core::stream::winds;
using tw::kHarmonics;
using tw::kLayers;

// Trumpet, key 69: fixed anchor rows of our data set, harmonics 1 to 32, soft / middle / loud.
constexpr std::array<std::array<std::uint8_t, kHarmonics>, kLayers> kTrumpetAnchor = {{
    {24, 16, 14, 28, 46, 70, 89, 100, 111, 127, 133, 142, 150, 155, 162, 167,
     172, 175, 178, 178, 179, 180, 180, 180, 180, 180, 180, 180, 180, 180, 180, 180},
    {30, 19, 11, 24, 33, 40, 49, 61, 70, 78, 87, 92, 99, 108, 115, 121,
     130, 139, 146, 155, 161, 166, 173, 175, 177, 178, 179, 179, 179, 180, 180, 180},
    {29, 17, 11, 18, 25, 32, 39, 48, 54, 58, 63, 69, 76, 82, 87, 93,
     98, 107, 113, 120, 127, 131, 136, 145, 152, 157, 158, 160, 161, 162, 163, 164},
}};

constexpr double kMarginDb = 5.0;               // the strongest harmonic's place below the reference
constexpr double kLog2ToDb = 6.020599913279624;  // 20 log10(2)

using KeyLayers = std::array<std::optional<Levels>, kLayers>;

// The bytes of one row: the levels less the instrument's corrections at this key's pitch.
std::array<std::uint8_t, kHarmonics> row_bytes(const Levels& measured, const tw::Inst& in, int key) {
  // The corrections are log2 amplitudes, so a value of 1.0 takes 6.02 dB off the level. They are
  // worked out at the pitch of the key being written, not of the key that was measured, so a
  // borrowed row still fits its new place; key 81 gives 880 Hz.
  std::array<float, kHarmonics> corr{};
  tw::add_tone_corrections(in, 440.0f * std::exp2(static_cast<float>(key - 69) / 12.0f), corr);
  Levels l;
  double top = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t h = 0; h < kHarmonics; ++h) {
    l[h] = measured[h] - static_cast<double>(corr[h]) * kLog2ToDb;
    top = tessaline_core::util::nan_max(top, l[h]);
  }
  std::array<std::uint8_t, kHarmonics> out{};
  // A byte is attenuation in half decibels: the strongest harmonic lands on 2 * 5 = 10, one 20 dB
  // weaker on 50. The strongest is taken after the corrections, so it can be another harmonic than
  // in the recording.
  for (std::size_t h = 0; h < kHarmonics; ++h) {
    // Above the recording's band: as far down as the format reaches.
    const int b = std::isnan(l[h]) ? tw::kMaxAttenuation : tessaline_core::util::round_cast<int>(2.0 * (kMarginDb + top - l[h]));
    out[h] = static_cast<std::uint8_t>(std::clamp(b, 0, static_cast<int>(tw::kMaxAttenuation)));
  }
  return out;
}

// Whether the recordings change a layer at all: the mean difference of its first 12 harmonics
// from the middle layer's, over the measured keys. A SoundFont without velocity layers whose
// preset also leaves its filter alone plays the same recording at every velocity.
constexpr double kSameLayerDb = 0.25;
// Each key in `whole` must have all its layers set, since the optionals are dereferenced
// unchecked. Levels are compared as given, so a plain offset of 0.25 dB or more also counts as a
// change. With two keys, 24 pairs must differ by 6 dB in total. No comparable pair at all means
// not recorded.
bool layer_recorded(const std::map<int, KeyLayers>& keys, const std::vector<int>& whole, std::size_t d) {
  if (d == 1) return true;
  double sum = 0;
  std::size_t n = 0;
  for (int k : whole) {
    const Levels& a = *keys.at(k)[d];
    const Levels& m = *keys.at(k)[1];
    for (std::size_t h = 0; h < 12; ++h) {
      if (std::isnan(a[h]) || std::isnan(m[h])) continue;
      sum += std::abs(a[h] - m[h]);
      ++n;
    }
  }
  return n > 0 && sum / static_cast<double>(n) >= kSameLayerDb;
}

std::string key_span(int from, int to) { return from == to ? fmt::format("key {}", from) : fmt::format("keys {}-{}", from, to); }

}  // namespace

// A name that no instrument carries also gives 0, so the result only means something for a known
// record.
std::size_t instrument_of(std::string_view record) {
  for (std::size_t i = 0; i < tw::kInstCount; ++i) {
    if (tw::inst(i).spectrum == record) return i;
  }
  return 0;
}

std::expected<Assembled, std::string> assemble_spectra(const std::vector<MeasuredRow>& rows) {
  // The transparent comparator lets the string_view names below be looked up directly. The inner
  // map keeps keys ascending, which the tie rule for the nearest key depends on.
  std::map<std::string, std::map<int, KeyLayers>, std::less<>> measured;
  for (const MeasuredRow& r : rows) {
    const auto range = model_range(r.record);
    if (!range) return std::unexpected(fmt::format("'{}' is not a wind spectrum record", r.record));
    if (r.key < range->low || r.key > range->high)
      return std::unexpected(fmt::format("{} key {} is outside the record's keys {}-{}", r.record, r.key, range->low, range->high));
    // Indexing creates an empty slot on first use, so a filled one here means the same record, key
    // and layer came before.
    auto& slot = measured[r.record][r.key][r.layer];
    if (slot) return std::unexpected(fmt::format("{} key {} layer {} is measured twice", r.record, r.key, r.layer));
    slot = r.levels;
  }
  Assembled out;
  std::vector<std::vector<std::uint8_t>> data;
  std::vector<tw::SpectrumSource> sources;
  data.reserve(tw::kSpectrumCount);
  for (std::string_view name : tw::kSpectrumNames) {
    const SpectrumRange range = *model_range(name);
    const auto it = measured.find(name);
    if (it == measured.end()) {
      data.push_back(model_rows(name));
      out.filled.push_back(fmt::format("{}: {} from the model (no recording)", name, key_span(range.low, range.high)));
    } else {
      std::vector<int> whole;  // keys with all three layers measured
      for (const auto& [k, layers] : it->second) {
        // A key with only one or two layers is passed over, and its rows come from the nearest
        // complete key like those of an unmeasured one.
        if (layers[0] && layers[1] && layers[2]) whole.push_back(k);
      }
      if (whole.empty()) return std::unexpected(fmt::format("{}: no key has all three layers measured", name));
      const tw::Inst& in = tw::inst(instrument_of(name));
      const std::array<bool, kLayers> recorded = {layer_recorded(it->second, whole, 0), true,
                                                  layer_recorded(it->second, whole, 2)};
      out.recorded_layers[std::string(name)] = recorded;
      const std::vector<std::uint8_t> model = model_rows(name);
      for (std::size_t d : {0u, 2u}) {
        if (!recorded[d])
          out.filled.push_back(fmt::format("{}: the {} layer from the middle one with the model's difference (the "
                                           "recording does not change with velocity)",
                                           name, d == 0 ? "soft" : "loud"));
      }
      std::vector<std::uint8_t> bytes;
      int run_from = -1, run_src = -1;
      auto close_run = [&](int last) {
        if (run_from >= 0)
          out.filled.push_back(fmt::format("{}: {} from key {} (nearest measured)", name, key_span(run_from, last), run_src));
        run_from = -1;
      };
      for (int k = range.low; k <= range.high; ++k) {
        int src = whole.front();
        // The strict comparison lets the lower key win a tie: with 60 and 64 measured, key 62
        // takes 60.
        for (int w : whole) {
          if (std::abs(w - k) < std::abs(src - k)) src = w;
        }
        // Neighbouring keys that borrow from the same source share one line in filled. With 60 and
        // 64 measured in a range of 58 to 66, the runs are 58-59 and 61-62 from 60, then 63 and
        // 65-66 from 64. A measured key ends the run before it, and close_run does nothing when no
        // run is open.
        if (src != k && (run_from < 0 || src != run_src)) {
          close_run(k - 1);
          run_from = k;
          run_src = src;
        } else if (src == k) {
          close_run(k - 1);
        }
        const auto middle = row_bytes(*it->second.at(src)[1], in, k);
        for (std::size_t d = 0; d < kLayers; ++d) {
          std::array<std::uint8_t, kHarmonics> b{};
          if (name == "trumpet" && k == kAnchorKey) {
            b = kTrumpetAnchor[d];
          } else if (recorded[d]) {
            b = d == 1 ? middle : row_bytes(*it->second.at(src)[d], in, k);
          } else {
            // Model rows are ordered by key, then layer, then harmonic. Both rows are bytes of
            // attenuation, so their difference adds straight onto the middle row: middle 40 with
            // model soft 70 and model middle 50 gives 60. The sum is an int and may leave the byte
            // range, hence the clamp.
            const std::size_t at = (static_cast<std::size_t>(k - range.low) * kLayers) * kHarmonics;
            for (std::size_t h = 0; h < kHarmonics; ++h) {
              const int v = middle[h] + model[at + d * kHarmonics + h] - model[at + kHarmonics + h];
              b[h] = static_cast<std::uint8_t>(std::clamp(v, 0, static_cast<int>(tw::kMaxAttenuation)));
            }
          }
          bytes.insert(bytes.end(), b.begin(), b.end());
        }
      }
      // A run that reaches the top of the range has no measured key after it to end it.
      close_run(range.high);
      if (name == "trumpet") out.filled.push_back("trumpet: key 69 the fixed anchor rows");
      data.push_back(std::move(bytes));
    }
    sources.push_back({name, range.low, range.high, data.back()});
  }
  out.bytes = tw::encode_spectra(sources);
  return out;
}

}  // namespace wind_spectra
