// The exclusive output's conversions: full scale, rounding, clamping, NaN and a deterministic
// dither.
#include "tessaline/player/sample_format.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

namespace pl = tessaline::player;
using platform::audio::Format;

// Four bytes a sample fit the widest format; narrower ones leave the rest zero. Each call has a
// fresh Dither, so results do not depend on earlier calls.
std::vector<unsigned char> converted(std::vector<float> in, Format f, float g0 = 1.0f, float g1 = 1.0f) {
  std::vector<unsigned char> out(in.size() * 4);
  pl::Dither d;
  pl::convert(in, 1, g0, g1, f, out.data(), d);
  return out;
}

// `i` counts values of T, not bytes. The copy avoids reading a byte buffer through a pointer of
// another type.
template <class T>
T at(const std::vector<unsigned char>& b, std::size_t i) {
  T v;
  std::memcpy(&v, b.data() + i * sizeof(T), sizeof(T));
  return v;
}

TEST(SampleFormat, IntegersRoundClampAndTurnNaNIntoZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> in{1.0f, -1.0f, 2.0f, nan, 0.5f};
  const auto s32 = converted(in, Format::Int32);
  // 1.0 would be 2147483648, one more than fits, so it is clamped; -1.0 fits exactly.
  EXPECT_EQ(at<std::int32_t>(s32, 0), 2147483647);
  EXPECT_EQ(at<std::int32_t>(s32, 1), -2147483647 - 1);
  EXPECT_EQ(at<std::int32_t>(s32, 2), 2147483647);
  EXPECT_EQ(at<std::int32_t>(s32, 3), 0);
  EXPECT_EQ(at<std::int32_t>(s32, 4), 1073741824);
  const auto s24 = converted(in, Format::Int24);
  // Samples are packed in three bytes, lowest first: 0x7FFFFF, then 0x800000. The NaN is the
  // fourth, at bytes 9 to 11.
  EXPECT_EQ((std::array<unsigned char, 3>{s24[0], s24[1], s24[2]}), (std::array<unsigned char, 3>{0xFF, 0xFF, 0x7F}));
  EXPECT_EQ((std::array<unsigned char, 3>{s24[3], s24[4], s24[5]}), (std::array<unsigned char, 3>{0x00, 0x00, 0x80}));
  EXPECT_EQ((std::array<unsigned char, 3>{s24[9], s24[10], s24[11]}), (std::array<unsigned char, 3>{0, 0, 0}));
  const auto f32 = converted({0.25f}, Format::Float32, 2.0f, 2.0f);
  EXPECT_EQ(at<float>(f32, 0), 0.5f);
}

TEST(SampleFormat, TheGainRampsAcrossTheBuffer) {
  const auto out = converted({1.0f, 1.0f, 1.0f, 1.0f}, Format::Float32, 0.0f, 1.0f);
  EXPECT_EQ(at<float>(out, 0), 0.0f);
  EXPECT_EQ(at<float>(out, 2), 0.5f);
  // The steps are a quarter each, and the end gain is not reached within the buffer: it is where
  // the next one starts.
  EXPECT_EQ(at<float>(out, 3), 0.75f);
}

TEST(SampleFormat, SixteenBitDitherIsTriangularAndRepeatsFromItsSeeds) {
  pl::Dither a, b;
  std::vector<float> silence(2 * 4096, 0.0f);
  std::vector<unsigned char> x(silence.size() * 2), y(silence.size() * 2);
  pl::convert(silence, 2, 1.0f, 1.0f, Format::Int16, x.data(), a);
  pl::convert(silence, 2, 1.0f, 1.0f, Format::Int16, y.data(), b);
  EXPECT_EQ(x, y);
  int nonzero = 0;
  for (std::size_t i = 0; i < silence.size(); ++i) {
    const auto v = at<std::int16_t>(x, i);
    // The dither is the difference of two draws scaled to about 0 to 1, so silence rounds to -1, 0
    // or 1.
    ASSERT_LE(std::abs(v), 1);
    nonzero += v != 0;
  }
  EXPECT_GT(nonzero, 0);
  EXPECT_LT(nonzero, static_cast<int>(silence.size()));
  // First draws from the left seed, stepped by hand.
  std::uint32_t s = 0x9E3779B9u;
  auto step = [&s] { s ^= s << 13; s ^= s >> 17; s ^= s << 5; return s; };
  // Two declarations fix the order of the draws; within one subtraction it would be unspecified,
  // and swapping them flips the sign.
  const std::uint32_t p = step(), q = step();
  pl::Dither d;
  EXPECT_EQ(d.next(0), static_cast<float>(p) * 0x1p-32f - static_cast<float>(q) * 0x1p-32f);
  const auto full = converted({1.0f, -1.0f}, Format::Int16);
  EXPECT_EQ(at<std::int16_t>(full, 0), 32767);
  // Dither could lift this sample by a step, so the exact value rests on the fixed seeds.
  EXPECT_EQ(at<std::int16_t>(full, 1), -32768);
}

}  // namespace
