// The measurement file and the build step: rows from measured levels, the fills, the anchor.
#include "assemble.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "model.hpp"
#include "soundfont.hpp"
#include "tessaline-core/stream/winds/spectra.hpp"

namespace {

namespace ws = wind_spectra;
namespace tw = tessaline_core::stream::winds;

// Levels falling by `slope` dB a harmonic from 0, NaN from harmonic `top` on.
ws::Levels sloped(double slope, std::size_t top = 33) {
  // Harmonic h sits at index h - 1 and harmonic 1 is always 0 dB, so a slope of 0.55 puts harmonic
  // 3 at -1.1. The default top of 33 lies past the 32 harmonics of a row, which leaves none of
  // them NaN.
  ws::Levels l;
  for (std::size_t h = 1; h <= l.size(); ++h) l[h - 1] = h >= top ? std::nan("") : -slope * static_cast<double>(h - 1);
  return l;
}

// Gives one key all three layers at velocities 40, 80 and 120. A record needs at least one key
// with the full set, or the build step refuses it.
std::vector<ws::MeasuredRow> key_rows(const char* record, std::uint8_t key, double soft, double middle, double loud) {
  std::vector<ws::MeasuredRow> rows;
  const double slopes[3] = {soft, middle, loud};
  for (std::uint8_t d = 0; d < 3; ++d) rows.push_back({record, "0:1 Test", key, d, static_cast<std::uint8_t>(40 * (d + 1)), sloped(slopes[d])});
  return rows;
}

// The result points into `all`, so the vector must outlive it. A missing name throws, which fails
// the test at once.
const tw::WindSpectrum& record(const std::vector<tw::WindSpectrum>& all, std::string_view name) {
  for (const auto& s : all) {
    if (s.name == name) return s;
  }
  throw std::runtime_error("record missing");
}

TEST(MeasurementFile, RoundTripsAndNamesTheBadLine) {
  auto rows = key_rows("bagpipe", 70, 3, 2, 1);
  // With top 20, harmonics 1 to 19 have levels and index 19 is the first NaN, so this row carries
  // both kinds of field through the text and back.
  rows[0].levels = sloped(0.55, 20);
  const std::string text = ws::measurements_text("made here\nsecond line", rows);
  EXPECT_EQ(text.substr(0, 26), "# made here\n# second line\n");
  const auto back = ws::parse_measurements(text);
  ASSERT_TRUE(back.has_value()) << back.error();
  ASSERT_EQ(back->size(), 3u);
  EXPECT_EQ((*back)[0].record, "bagpipe");
  EXPECT_EQ((*back)[0].source, "0:1 Test");
  EXPECT_EQ((*back)[2].velocity, 120);
  EXPECT_DOUBLE_EQ((*back)[0].levels[2], -1.1);  // one decimal
  EXPECT_TRUE(std::isnan((*back)[0].levels[19]));
  EXPECT_DOUBLE_EQ((*back)[1].levels[31], -62.0);

  // The first data row without its newline, cut out so that each bad line below differs from a
  // valid one in a single place.
  const std::string good = text.substr(text.find("bagpipe"), text.find('\n', text.find("bagpipe")) - text.find("bagpipe"));
  struct Bad {
    std::string line, says;
  };
  // A row has 37 fields: record, source, key, layer, velocity and 32 levels. Key 700 does not fit
  // the key's eight bits, layers run from 0 to 2, and the last case puts a plus sign before the
  // final field.
  for (const Bad& b : {Bad{"x\ty", "2 fields, not 37"}, Bad{std::string(good).replace(good.find("\t70\t"), 4, "\t700\t"), "bad key '700'"},
                       Bad{std::string(good).replace(good.find("\t0\t40"), 5, "\t3\t40"), "bad layer '3'"},
                       Bad{good + "\t1", "38 fields"}, Bad{std::string(good).replace(good.rfind('\t'), 1, "\t+"), "bad level"}}) {
    const auto r = ws::parse_measurements("# c\n" + good + "\n" + b.line + "\n");
    ASSERT_FALSE(r.has_value()) << b.line;
    EXPECT_NE(r.error().find("line 3: " + b.says), std::string::npos) << r.error();
  }
}

TEST(BuildStep, MeasuredRowsFillTheirRecordAndTheRestComeFromTheModel) {
  // The bagpipe's instrument has no tone corrections: its bytes are the levels as they are.
  auto rows = key_rows("bagpipe", 70, 2.0, 1.0, 0.5);
  const auto made = ws::assemble_spectra(rows);
  ASSERT_TRUE(made.has_value()) << made.error();
  const auto all = tw::parse_spectra(made->bytes);
  ASSERT_EQ(all.size(), tw::kSpectrumCount);
  const tw::WindSpectrum& pipe = record(all, "bagpipe");
  // Only key 70 was measured, yet every key of the record must hold its rows, since the nearest
  // measured key fills the others.
  for (std::uint8_t k = pipe.low; k <= pipe.high; ++k) {
    SCOPED_TRACE(int(k));
    for (std::size_t h = 1; h <= 32; ++h) {
      // 5 dB below the reference, then the slope, in half-decibel steps; 90 dB down at most.
      EXPECT_EQ(pipe.row(k, 0)[h - 1], std::min<std::size_t>(10 + 4 * (h - 1), 180));
      // One byte step is half a decibel, so a slope of 1 dB adds 2 a harmonic: harmonic 1 is 10
      // and harmonic 32 is 72.
      EXPECT_EQ(pipe.row(k, 1)[h - 1], 10 + 2 * (h - 1));
      EXPECT_EQ(pipe.row(k, 2)[h - 1], 10 + (h - 1));
    }
  }
  EXPECT_EQ(made->recorded_layers.at("bagpipe"), (std::array<bool, 3>{true, true, true}));
  // A record without measurements is the model's, byte for byte.
  for (const char* name : {"flute", "bass_trombone"}) {
    const tw::WindSpectrum& s = record(all, name);
    const auto model = ws::model_rows(name);
    EXPECT_TRUE(std::equal(s.data.begin(), s.data.end(), model.begin(), model.end())) << name;
  }
  const std::string lines = [&] {
    std::string t;
    for (const auto& l : made->filled) t += l + "\n";
    return t;
  }();
  // The two notes are matched as one string, which also fixes their order and shows that no note
  // for the measured key 70 comes between them.
  EXPECT_NE(lines.find("bagpipe: keys 66-69 from key 70 (nearest measured)\nbagpipe: keys 71-82 from key 70"), std::string::npos) << lines;
  EXPECT_NE(lines.find("flute: keys 60-96 from the model (no recording)"), std::string::npos);
}

TEST(BuildStep, TheInstrumentsToneCorrectionsAreTakenOut) {
  // A flat measured row of the trumpet at key 60: its instrument adds 1.8 dB to harmonic 1 and a
  // 1.5 dB formant at 1350 Hz (0.8 octaves wide), so the stored row lies that much lower there.
  auto rows = key_rows("trumpet", 60, 0.0, 0.0, 0.0);
  const auto made = ws::assemble_spectra(rows);
  ASSERT_TRUE(made.has_value()) << made.error();
  const auto all = tw::parse_spectra(made->bytes);
  const tw::WindSpectrum& t = record(all, "trumpet");
  const double f0 = 440.0 * std::exp2((60 - 69) / 12.0);
  std::array<double, 32> corr{};
  for (std::size_t h = 1; h <= 32; ++h) {
    // Distance from the formant's centre in widths. Key 60 is about 261.6 Hz, so harmonic 5 at
    // 1308 Hz is almost at the centre and gets nearly the full 1.5 dB.
    const double x = std::log2(static_cast<double>(h) * f0 / 1350.0) / 0.8;
    corr[h - 1] = (h == 1 ? 1.8 : 0.0) + 1.5 * std::exp(-0.5 * x * x);
  }
  // The row was flat, so after the corrections are taken out its strongest harmonic is the one
  // corrected least. That one becomes the reference, 5 dB above which is byte 0.
  const double top = -*std::min_element(corr.begin(), corr.end());
  // For harmonic 1 this gives about 2 * (5 + 1.8) = 13.6, stored as a whole number. Rounding can
  // miss by half a step, hence the tolerance of 0.51.
  for (std::size_t h = 1; h <= 32; ++h) EXPECT_NEAR(t.row(60, 1)[h - 1], 2.0 * (5.0 + top + corr[h - 1]), 0.51) << h;
  // Three equal layers say nothing about loudness, so only the middle one counts as recorded.
  EXPECT_EQ(made->recorded_layers.at("trumpet"), (std::array<bool, 3>{false, true, false}));
}

TEST(BuildStep, TheAnchorStaysAndLayersTheRecordingDoesNotChangeTakeTheModelsDifference) {
  auto rows = key_rows("trumpet", 69, 3.0, 2.0, 1.0);
  const auto same = key_rows("bagpipe", 70, 2.0, 2.0, 2.0);
  rows.insert(rows.end(), same.begin(), same.end());
  const auto made = ws::assemble_spectra(rows);
  ASSERT_TRUE(made.has_value()) << made.error();
  const auto all = tw::parse_spectra(made->bytes);
  const tw::WindSpectrum& t = record(all, "trumpet");
  // These bytes do not follow from the rows given for key 69: a slope of 1 dB would leave harmonic
  // 32 near 70, not 164. Key 69 keeps its own values even when measured, while key 68 must not
  // share them.
  EXPECT_EQ(t.row(69, 0)[0], 24);
  EXPECT_EQ(t.row(69, 1)[2], 11);
  EXPECT_EQ(t.row(69, 2)[31], 164);
  EXPECT_NE(t.row(68, 2)[31], 164);
  const tw::WindSpectrum& pipe = record(all, "bagpipe");
  const auto model = ws::model_rows("bagpipe");
  // Model rows run by key from 66, then by layer, 32 bytes each, so key 70 starts at 384; its
  // middle layer is 32 bytes further on and its loud layer 64.
  const std::size_t at = (70 - 66) * 3 * 32;
  for (std::size_t h = 0; h < 12; ++h) {
    // The measured middle layer is the base, and the soft one is shifted from it by the model's
    // own step between the two. The bytes are subtracted as ints, so the step may be negative.
    EXPECT_EQ(pipe.row(70, 0)[h], pipe.row(70, 1)[h] + model[at + h] - model[at + 32 + h]) << h;
    EXPECT_EQ(pipe.row(70, 2)[h], pipe.row(70, 1)[h] + model[at + 64 + h] - model[at + 32 + h]) << h;
  }
  EXPECT_EQ(made->recorded_layers.at("bagpipe"), (std::array<bool, 3>{false, true, false}));
}

TEST(BuildStep, RefusesRowsItCannotPlace) {
  struct Case {
    std::vector<ws::MeasuredRow> rows;
    const char* says;
  };
  // The copied front row repeats layer 0 of key 40; dropping the last row below takes away layer
  // 2, the only key's loud layer.
  auto twice = key_rows("tuba", 40, 1, 2, 3);
  twice.push_back(twice.front());
  auto partial = key_rows("tuba", 40, 1, 2, 3);
  partial.pop_back();
  for (const Case& c : {Case{key_rows("kazoo", 60, 1, 2, 3), "'kazoo' is not a wind spectrum record"},
                        Case{key_rows("tuba", 70, 1, 2, 3), "tuba key 70 is outside the record's keys 26-65"},
                        Case{twice, "tuba key 40 layer 0 is measured twice"},
                        Case{partial, "tuba: no key has all three layers measured"}}) {
    const auto made = ws::assemble_spectra(c.rows);
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error(), c.says);
  }
}

TEST(SoundFontRoots, FilesThatAreNoSoundFontAreRefusedByName) {
  // The measurement file exists and can be read, so the refusal here must come from its content;
  // the path below fails earlier, on opening.
  const auto r = ws::sample_roots(SORVANE_SOURCE_DIR "/data/winds/measured.tsv", 0, 56);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("measured.tsv: not a SoundFont"), std::string::npos) << r.error();
  EXPECT_NE(ws::sample_roots("/nonexistent.sf2", 0, 0).error().find("cannot be read"), std::string::npos);
}

}  // namespace
