/*
 * Fixes the exact text in which numbers and strings are shown and the texts accepted as numbers.
 * num_text writes a plain form without exponent, debug_num a form that marks whole numbers, and
 * parse_number reads both back to the same value. Tables hold the expected strings, and cases that
 * == cannot judge, such as NaN and the sign of zero, are checked apart.
 */
#include "tessaline-core/util/number_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace tu = tessaline_core::util;

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

TEST(NumberText, PlainFormUsesShortestDigitsWithoutExponent) {
  struct Case { double v; const char* text; };
  const Case cases[] = {
      {13, "13"}, {0.06, "0.06"}, {1e12, "1000000000000"}, {1e-7, "0.0000001"},
      {kNaN, "NaN"}, {kInf, "inf"}, {-kInf, "-inf"}, {-0.0, "-0"}, {0.0, "0"},
      {-21.99, "-21.99"}, {0.1 + 0.2, "0.30000000000000004"}, {1e21, "1000000000000000000000"},
      {123.456, "123.456"}, {-40, "-40"}, {0.7000000000000001, "0.7000000000000001"},
  };
  for (const auto& c : cases) EXPECT_EQ(tu::num_text(c.v), c.text) << c.text;
  // The smallest double needs 323 zeros after the point before its single digit, and the plain
  // form writes them all out.
  EXPECT_EQ(tu::num_text(5e-324), "0." + std::string(323, '0') + "5");
}

TEST(NumberText, SinglePrecisionUsesItsOwnShortestDigits) {
  // The float must not be widened first: 0.1f as a double would print as 0.10000000149011612.
  EXPECT_EQ(tu::num_text(0.1f), "0.1");
  EXPECT_EQ(tu::num_text(29.970027923583984f), "29.970028");
  EXPECT_EQ(tu::debug_num(-6.0f), "-6.0");
}

TEST(NumberText, DebugFormMarksWholeNumbersAndUsesExponentAtTheExtremes) {
  struct Case { double v; const char* text; };
  // The largest double below 1e16 is still written out in full, while 1e16 itself takes the
  // exponent.
  const Case cases[] = {
      {2.0, "2.0"}, {0.022, "0.022"}, {0.3, "0.3"}, {-0.0, "-0.0"}, {0.0, "0.0"}, {15, "15.0"},
      {1e-7, "1e-7"}, {1.5e16, "1.5e16"}, {1e16, "1e16"}, {9999999999999998.0, "9999999999999998.0"},
      {0.0001, "0.0001"}, {kNaN, "NaN"}, {-kInf, "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(tu::debug_num(c.v), c.text) << c.text;
}

TEST(NumberText, ReadingAcceptsWhatUsersTypeAndRefusesTheRest) {
  struct Case { const char* text; double v; };
  // Values out of range are not errors: 1e400 reads as infinity and 1e-400 as zero.
  const Case good[] = {
      {"13", 13}, {"+2.5", 2.5}, {"-0.25", -0.25}, {".5", 0.5}, {"1.", 1}, {"1e3", 1000},
      {"1E-2", 0.01}, {"inf", kInf}, {"-Infinity", -kInf}, {"+INF", kInf}, {"1e400", kInf},
      {"-1e400", -kInf}, {"1e-400", 0}, {"0.000e999", 0},
  };
  for (const auto& c : good) {
    auto r = tu::parse_number(c.text);
    ASSERT_TRUE(r.has_value()) << c.text;
    EXPECT_EQ(*r, c.v) << c.text;
  }
  // NaN is not equal to itself, so it cannot go in the table above.
  EXPECT_TRUE(std::isnan(*tu::parse_number("nan")));
  EXPECT_TRUE(std::isnan(*tu::parse_number("NaN")));
  // -0.0 == 0.0 holds, so only the sign bit shows that the sign survives underflow.
  EXPECT_TRUE(std::signbit(*tu::parse_number("-1e-400")));

  const char* bad[] = {" 1", "1 ", "++1", "+-1", "-", "+", ".", "e5", "1e", "1e+", "0x10", "nan(1)",
                       "1,5", "loud", "infinit", "1.2.3"};
  for (const char* b : bad) {
    auto r = tu::parse_number(b);
    ASSERT_FALSE(r.has_value()) << b;
    EXPECT_EQ(r.error(), "invalid float literal") << b;
  }
  EXPECT_EQ(tu::parse_number("").error(), "cannot parse float from empty string");
}

TEST(NumberText, EveryPrintedNumberReadsBackToItself) {
  // Includes the largest double, the smallest normal one and the smallest denormal. Equality is
  // exact, because shortest digits must still identify the value.
  const double values[] = {0.1, 1.0 / 3, 6.02214076e23, 1.7976931348623157e308, 2.2250738585072014e-308,
                           -123456.789e-30, 4.9406564584124654e-324};
  for (double v : values) {
    EXPECT_EQ(*tu::parse_number(tu::num_text(v)), v);
    EXPECT_EQ(*tu::parse_number(tu::debug_num(v)), v);
  }
}

TEST(NumberText, DebugTextQuotesAndEscapes) {
  EXPECT_EQ(tu::debug_text("Big Band"), "\"Big Band\"");
  EXPECT_EQ(tu::debug_text("a\"b\\c\n"), "\"a\\\"b\\\\c\\n\"");
  EXPECT_EQ(tu::debug_text(std::string_view("\x01", 1)), "\"\\u{1}\"");
}
