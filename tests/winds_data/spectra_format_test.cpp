// Reading the stored form: damaged records drop out one by one, the rest stay usable.
#include "tessaline-core/stream/winds/spectra.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace tessaline_core::stream::winds;

// Three rows of 32 bytes for each key from low to high, both ends included: 60 to 61 gives 3 * 2 *
// 32 = 192 bytes.
std::vector<std::uint8_t> rows(std::uint8_t low, std::uint8_t high, std::uint8_t fill) {
  return std::vector<std::uint8_t>(3u * (high - low + 1) * 32, fill);
}

class StoredForm : public ::testing::Test {
 protected:
  // The fill differs per record and the low keys are not in rising order, so rows taken from the
  // wrong record or a sorted result would show.
  std::vector<std::uint8_t> a = rows(60, 61, 10), b = rows(40, 40, 20), c = rows(70, 72, 30);
  std::vector<std::uint8_t> encode() {
    const SpectrumSource src[] = {{"first", 60, 61, a}, {"second", 40, 40, b}, {"third", 70, 72, c}};
    return encode_spectra(src);
  }
  static std::vector<std::string_view> names(const std::vector<WindSpectrum>& v) {
    std::vector<std::string_view> out;
    for (const auto& s : v) out.push_back(s.name);
    return out;
  }
  // Offset of record i's first row byte.
  std::size_t rows_at(std::size_t i) {
    // Six header bytes, then per record one byte, the name, six more bytes and the rows. Record
    // 0's rows start at 6 + 1 + 5 + 6 = 18, record 1's at 18 + 192 + 13 = 223, record 2's at 223 +
    // 96 + 12 = 331. The name lengths below must match the names in encode().
    std::size_t at = 6;
    const std::size_t lens[] = {a.size(), b.size(), c.size()};
    const std::size_t name_lens[] = {5, 6, 5};
    for (std::size_t r = 0;; ++r) {
      at += 1 + name_lens[r] + 6;
      if (r == i) return at;
      at += lens[r];
    }
  }
};

TEST_F(StoredForm, RoundTrips) {
  const auto bytes = encode();
  const auto got = parse_spectra(bytes);
  ASSERT_EQ(names(got), (std::vector<std::string_view>{"first", "second", "third"}));
  EXPECT_EQ(got[0].low, 60);
  EXPECT_EQ(got[0].high, 61);
  EXPECT_EQ(got[2].row(71, 2)[31], 30);
  EXPECT_EQ(got[1].data.size(), b.size());
}

TEST_F(StoredForm, ADamagedRecordIsAbsentAndTheOthersStay) {
  struct Case {
    const char* what;
    std::size_t record;
    int offset;  // from the record's first row byte
    std::uint8_t value;
  };
  // The middle record is the one spoiled, so the reader has to get past it to reach the third.
  for (const Case k : {Case{"row byte changed", 1, 5, 21}, Case{"byte above 180", 1, 0, 181},
                       Case{"checksum changed", 1, -1, 0xff}, Case{"name changed", 1, -7, 'x'},
                       Case{"name not lower case", 1, -12, 'S'}}) {
    SCOPED_TRACE(k.what);
    auto bytes = encode();
    // The sum is signed because offsets may step back from the rows: -12 gives 223 - 12 = 211, the
    // first letter of "second", and -7 its last.
    bytes[static_cast<std::size_t>(static_cast<long>(rows_at(k.record)) + k.offset)] = k.value;
    EXPECT_EQ(names(parse_spectra(bytes)), (std::vector<std::string_view>{"first", "third"}));
  }
}

TEST_F(StoredForm, TruncationKeepsTheWholeRecordsBeforeIt) {
  auto bytes = encode();
  // Leaves the third record 10 of its 288 row bytes.
  bytes.resize(rows_at(2) + 10);
  EXPECT_EQ(names(parse_spectra(bytes)), (std::vector<std::string_view>{"first", "second"}));
  // Shorter than the six header bytes.
  bytes.resize(3);
  EXPECT_TRUE(parse_spectra(bytes).empty());
}

TEST_F(StoredForm, WrongHeaderOrRepeatedNameIsRejected) {
  auto bytes = encode();
  bytes[0] = 'X';
  EXPECT_TRUE(parse_spectra(bytes).empty());
  bytes = encode();
  bytes[4] = 2;  // a version we do not know
  EXPECT_TRUE(parse_spectra(bytes).empty());
  // The encoder gets both; the first must win, told apart by its low key, 60 against 40.
  const SpectrumSource twice[] = {{"same", 60, 61, a}, {"same", 40, 40, b}};
  const auto bytes2 = encode_spectra(twice);
  const auto got = parse_spectra(bytes2);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].low, 60);
}

TEST(BuiltinSpectra, InstrumentsWithoutTheirOwnRecordTakeTheFallbackOrTheFirst) {
  EXPECT_EQ(spectrum_for("flugelhorn", "trumpet"), find_spectrum("trumpet"));
  EXPECT_EQ(spectrum_for("euphonium", "trombone"), find_spectrum("trombone"));
  EXPECT_EQ(spectrum_for("clarinet", "alto_sax"), find_spectrum("clarinet"));
  // With both names unknown the result is the first entry, not null as from find_spectrum.
  EXPECT_EQ(spectrum_for("nothing", "neither"), &wind_spectra().front());
  EXPECT_EQ(find_spectrum("nothing"), nullptr);
  EXPECT_EQ(spectrum_number(kSpectrumCount), nullptr);
}

}  // namespace
