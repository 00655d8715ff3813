// The built-in wind spectra: the checked-in file is what the measuring tool's build step makes
// from the checked-in measurements, the library embeds exactly that file, and the records have
// the shapes and family traits the engine relies on.
#include "tessaline-core/stream/winds/spectra.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

#include "tests/support/run_program.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tessaline_core::stream::winds;

std::vector<std::uint8_t> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path source_dir() { return fs::path(SORVANE_SOURCE_DIR); }

int run_build_step(const fs::path& measurements, const fs::path& out) {
  return sorvane_test::run_program(WIND_SPECTRA_TOOL, {"build", measurements.string(), out.string()});
}

TEST(WindSpectraFile, BuildStepReproducesCheckedInFileFromTheMeasurementsAndLibraryEmbedsIt) {
  char tmpl[] = "/tmp/wind_spectra_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path dir(tmpl);
  const fs::path out = dir / "spectra.bin";
  ASSERT_EQ(run_build_step(source_dir() / "data/winds/measured.tsv", out), 0);
  const auto made = read_file(out);
  const auto checked_in = read_file(source_dir() / "data/winds/spectra.bin");
  fs::remove_all(dir);
  ASSERT_FALSE(checked_in.empty());
  EXPECT_TRUE(made == checked_in) << "data/winds/spectra.bin is stale: rerun wind_spectra build (make data)";
  const auto embedded = builtin_spectra_bytes();
  EXPECT_TRUE(std::equal(embedded.begin(), embedded.end(), checked_in.begin(), checked_in.end()));
}

struct Range {
  std::string_view name;
  int low, high;
};
constexpr Range kRanges[] = {
    {"trumpet", 52, 87},       {"trombone", 40, 77},        {"alto_sax", 49, 81},          {"soprano_sax", 56, 88},
    {"horn", 34, 77},          {"tuba", 26, 65},            {"bass_trombone", 34, 67},     {"flute", 60, 96},
    {"alto_flute", 55, 91},    {"bass_flute", 48, 84},      {"oboe", 58, 91},              {"clarinet", 50, 91},
    {"eb_clarinet", 55, 93},   {"bass_clarinet", 34, 77},   {"bassoon", 34, 75},           {"english_horn", 52, 84},
    {"contrabassoon", 22, 53}, {"trumpet_harmon", 52, 84},  {"trumpet_straight", 52, 84},  {"accordion", 41, 93},
    {"harmonica", 55, 96},     {"bagpipe", 66, 82},         {"tenor_sax", 44, 75},         {"bari_sax", 36, 69},
    {"piccolo", 74, 108},      {"bagpipe_drone", 40, 64},
};

TEST(WindSpectraRecords, AllPresentInStoredOrderWithTheirRanges) {
  const auto all = wind_spectra();
  ASSERT_EQ(all.size(), std::size(kRanges));
  for (std::size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(kRanges[i].name);
    EXPECT_EQ(all[i].name, kRanges[i].name);
    EXPECT_EQ(kSpectrumNames[i], kRanges[i].name);
    EXPECT_EQ(all[i].low, kRanges[i].low);
    EXPECT_EQ(all[i].high, kRanges[i].high);
    EXPECT_EQ(all[i].data.size(), 3u * (all[i].high - all[i].low + 1) * 32);
    EXPECT_EQ(spectrum_number(i), &all[i]);
    EXPECT_EQ(find_spectrum(kRanges[i].name), &all[i]);
    EXPECT_TRUE(std::all_of(all[i].data.begin(), all[i].data.end(), [](std::uint8_t b) { return b <= 180; }));
  }
}

TEST(WindSpectraRecords, TrumpetAnchorRowsAtKey69) {
  constexpr std::uint8_t soft[32] = {24,  16,  14,  28,  46,  70,  89,  100, 111, 127, 133, 142, 150, 155, 162, 167,
                                     172, 175, 178, 178, 179, 180, 180, 180, 180, 180, 180, 180, 180, 180, 180, 180};
  constexpr std::uint8_t middle[32] = {30,  19,  11,  24,  33,  40,  49,  61,  70,  78,  87,  92,  99,  108, 115, 121,
                                       130, 139, 146, 155, 161, 166, 173, 175, 177, 178, 179, 179, 179, 180, 180, 180};
  constexpr std::uint8_t loud[32] = {29, 17,  11,  18,  25,  32,  39,  48,  54,  58,  63,  69,  76,  82,  87,  93,
                                     98, 107, 113, 120, 127, 131, 136, 145, 152, 157, 158, 160, 161, 162, 163, 164};
  const WindSpectrum* t = find_spectrum("trumpet");
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(std::ranges::equal(t->row(69, 0), soft));
  EXPECT_TRUE(std::ranges::equal(t->row(69, 1), middle));
  EXPECT_TRUE(std::ranges::equal(t->row(69, 2), loud));
}

TEST(WindSpectraRecords, KeysOutsideTheRangeGetTheNearestMeasuredRow) {
  const WindSpectrum* p = find_spectrum("piccolo");
  ASSERT_NE(p, nullptr);
  for (std::size_t d = 0; d < 3; ++d) {
    EXPECT_EQ(p->row(21, d).data(), p->row(74, d).data());
    EXPECT_EQ(p->row(127, d).data(), p->row(108, d).data());
    EXPECT_NE(p->row(75, d).data(), p->row(74, d).data());
  }
}

// --- Family traits, measured on the rows as linear amplitudes ---

double amp(std::uint8_t b) { return std::pow(10.0, -b / 40.0); }

// Amplitude-weighted mean harmonic number up to 16 kHz: the row's brightness.
double centroid(SpectrumRow r, int key) {
  const double f0 = 440.0 * std::exp2((key - 69) / 12.0);
  double num = 0, den = 0;
  for (std::size_t h = 1; h <= 32 && h * f0 < 16000.0; ++h) {
    const double a = amp(r[h - 1]);
    num += static_cast<double>(h) * a * a;
    den += a * a;
  }
  return num / den;
}

// The recordings have one dynamic each and the SoundFont darkens its soft notes, so a soft row
// is never brighter than the loud one: its harmonics 5..12 lie no higher on average. Where the
// layers were filled from the model (tuba, bassoon, piccolo), the brass still brightens clearly.
double upper_mean_bytes(SpectrumRow r) {
  double sum = 0;
  for (std::size_t h = 5; h <= 12; ++h) sum += r[h - 1];
  return sum / 8.0;
}

TEST(WindSpectraTraits, SoftRowsAreNeverBrighterThanLoudOnesAndTheModelledTubaBrightens) {
  const std::string_view modelled[] = {"bass_trombone", "alto_flute",    "bass_flute",       "eb_clarinet",
                                       "bass_clarinet", "contrabassoon", "trumpet_straight", "bagpipe_drone"};
  for (const WindSpectrum& s : wind_spectra()) {
    if (std::ranges::find(modelled, s.name) != std::end(modelled)) continue;
    for (int k = s.low; k <= s.high; ++k) {
      SCOPED_TRACE(std::string(s.name) + " key " + std::to_string(k));
      const auto key = static_cast<std::uint8_t>(k);
      EXPECT_GE(upper_mean_bytes(s.row(key, 0)), upper_mean_bytes(s.row(key, 2)) - 1.0);
    }
  }
  const WindSpectrum* tuba = find_spectrum("tuba");
  ASSERT_NE(tuba, nullptr);
  for (int k = tuba->low; k <= tuba->high; ++k) {
    SCOPED_TRACE("tuba key " + std::to_string(k));
    const auto key = static_cast<std::uint8_t>(k);
    EXPECT_LT(centroid(tuba->row(key, 0), k), centroid(tuba->row(key, 1), k));
    EXPECT_LT(centroid(tuba->row(key, 1), k), centroid(tuba->row(key, 2), k));
  }
}

// Mean dB by which harmonics 2, 4, 6 lie under the average of their odd neighbours.
double even_deficit_db(SpectrumRow r) {
  double sum = 0;
  for (std::size_t h : {2, 4, 6}) sum += (r[h - 1] - 0.5 * (r[h - 2] + r[h])) / 2.0;
  return sum / 3.0;
}

TEST(WindSpectraTraits, ClarinetsHaveWeakEvenHarmonicsOnlyInTheLowRegister) {
  struct Case {
    std::string_view name;
    int low_top, high_bottom;  // keys below / above the register break
  };
  // The recorded clarinet's evens come back from key 77 (F5) on; the other two are modelled.
  for (const Case c : {Case{"clarinet", 64, 77}, Case{"eb_clarinet", 69, 81}, Case{"bass_clarinet", 51, 63}}) {
    const WindSpectrum* s = find_spectrum(c.name);
    ASSERT_NE(s, nullptr);
    for (std::size_t d = 0; d < 3; ++d) {
      for (int k = s->low; k <= c.low_top; ++k) {
        SCOPED_TRACE(std::string(c.name) + " key " + std::to_string(k));
        EXPECT_GT(even_deficit_db(s->row(static_cast<std::uint8_t>(k), d)), 10.0);
      }
      for (int k = c.high_bottom; k <= s->high; ++k) {
        SCOPED_TRACE(std::string(c.name) + " key " + std::to_string(k));
        EXPECT_LT(even_deficit_db(s->row(static_cast<std::uint8_t>(k), d)), 8.0);
      }
    }
  }
  // A conical reed of the same pitch has no such gap.
  const WindSpectrum* sax = find_spectrum("alto_sax");
  ASSERT_NE(sax, nullptr);
  EXPECT_LT(even_deficit_db(sax->row(55, 1)), 3.0);
}

// Recorded flutes: the fundamental within 4 dB of the strongest harmonic from the second octave
// up (the low notes are richer), and the harmonics above the 8th far down everywhere.
TEST(WindSpectraTraits, FlutesHaveAStrongFundamentalAndWeakUpperHarmonics) {
  for (std::string_view name : {"flute", "piccolo", "alto_flute", "bass_flute"}) {
    const WindSpectrum* s = find_spectrum(name);
    ASSERT_NE(s, nullptr);
    for (int k = s->low; k <= s->high; ++k) {
      for (std::size_t d = 0; d < 3; ++d) {
        SCOPED_TRACE(std::string(name) + " key " + std::to_string(k));
        const SpectrumRow r = s->row(static_cast<std::uint8_t>(k), d);
        const std::uint8_t best = *std::min_element(r.begin(), r.end());
        if (k >= s->low + 12) {
          EXPECT_LE(r[0], best + 8);
        }
        EXPECT_GE(*std::min_element(r.begin() + 8, r.end()) - best, 2 * 15);
      }
    }
  }
}

TEST(WindSpectraTraits, DoubleReedsPeakAtTheirFormantNotTheFundamental) {
  struct Case {
    std::string_view name;
    int key;
    double lo_hz, hi_hz;  // where the strongest harmonic of the middle layer lies
  };
  for (const Case c : {Case{"oboe", 58, 800, 1600}, Case{"english_horn", 52, 650, 1300},
                       Case{"bassoon", 34, 330, 700}, Case{"contrabassoon", 22, 170, 400}}) {
    SCOPED_TRACE(c.name);
    const WindSpectrum* s = find_spectrum(c.name);
    ASSERT_NE(s, nullptr);
    const SpectrumRow r = s->row(static_cast<std::uint8_t>(c.key), 1);
    const auto h = static_cast<double>(std::min_element(r.begin(), r.end()) - r.begin() + 1);
    const double f = h * 440.0 * std::exp2((c.key - 69) / 12.0);
    EXPECT_GT(h, 1.0);
    EXPECT_GE(f, c.lo_hz);
    EXPECT_LE(f, c.hi_hz);
  }
}

TEST(WindSpectraTraits, FreeReedsAreRichAndBagpipesBarelyChangeWithLoudness) {
  for (std::string_view name : {"accordion", "harmonica"}) {
    const WindSpectrum* s = find_spectrum(name);
    ASSERT_NE(s, nullptr);
    const SpectrumRow r = s->row(60, 1);  // C4, harmonic 10 near 2.6 kHz
    const std::uint8_t best = *std::min_element(r.begin(), r.end());
    EXPECT_LE(r[9] - best, 2 * 25) << name;
  }
  for (std::string_view name : {"bagpipe", "bagpipe_drone"}) {
    const WindSpectrum* s = find_spectrum(name);
    ASSERT_NE(s, nullptr);
    for (int k = s->low; k <= s->high; ++k) {
      const auto key = static_cast<std::uint8_t>(k);
      for (std::size_t h = 0; h < 12; ++h) {
        EXPECT_LE(std::abs(s->row(key, 0)[h] - s->row(key, 2)[h]), 2 * 4) << name << " key " << k << " h " << h + 1;
      }
    }
  }
}

}  // namespace
