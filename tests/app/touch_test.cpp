/*
 * Pins down how a Touch bends an input velocity into an output velocity, and how its settings
 * survive as one line of text. The curve tests work outwards from curve() on 0 to 1 to velocity()
 * on whole steps; the text tests hold text() and from_text() against literal lines, then against
 * each other. The two directions differ: text() writes out-of-range fields as they stand, while
 * from_text() limits the amount and points but refuses a line whose softest or loudest lies
 * outside 1 to 127. Each test builds its own values, so their order is free.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "tessaline/touch/touch.hpp"

namespace {

using tessaline::touch::Shape;
using tessaline::touch::Touch;

// The amount falls to 0.0 here, not to Touch's own 0.5; the fields not set keep their defaults,
// softest 1 and loudest 127 among them.
Touch with(Shape shape, double amount = 0.0) {
  Touch t;
  t.shape = shape;
  t.amount = amount;
  return t;
}

TEST(TouchCurve, ShapesGiveTheirValues) {
  struct Case {
    Shape shape;
    double amount;
    double x;
    double expected;
  };
  // Amount 1 bends by a fourth power: Light gives 0.0625^(1/4) = 0.5, Heavy 0.5^4 = 0.0625.
  // Amounts 3 and -2 act as 1 and 0, and x is limited to 0 to 1 as well. A NaN x has to come out
  // as NaN.
  const Case cases[] = {
      {Shape::Linear, 0, 0.5, 0.5},     {Shape::Linear, 0, -1, 0},      {Shape::Linear, 0, 2, 1},
      {Shape::Light, 1, 0.0625, 0.5},   {Shape::Light, 0, 0.3, 0.3},    {Shape::Light, 3, 0.0625, 0.5},
      {Shape::Heavy, 1, 0.5, 0.0625},   {Shape::Heavy, -2, 0.4, 0.4},   {Shape::Fixed, 0, 0, 1},
      {Shape::Linear, 0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()},
  };
  for (const Case& c : cases) {
    const double got = with(c.shape, c.amount).curve(c.x);
    // NaN compares unequal even to itself, so EXPECT_NEAR could not pass for that row.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(got));
    } else {
      EXPECT_NEAR(got, c.expected, 1e-12) << "shape " << static_cast<int>(c.shape) << " x " << c.x;
    }
  }
}

TEST(TouchCurve, CustomRunsThroughTheDrawnPointsFromTheOrigin) {
  Touch t = with(Shape::Custom);
  // Point i stands at x = (i + 1) / 8, and the first segment starts at (0, 0). So 0.0625 is
  // halfway up to (0.125, 1), and everything after is flat.
  t.points.fill(1.0);
  EXPECT_DOUBLE_EQ(t.curve(0.0625), 0.5);
  EXPECT_DOUBLE_EQ(t.curve(0.5), 1.0);

  // The points may fall as well as rise (0.9, then 0.4); only the last one is out of range.
  t.points = {0.1, 0.2, 0.9, 0.4, 0.5, 0.6, 0.7, 1.5};
  EXPECT_DOUBLE_EQ(t.curve(0.25), 0.2);             // an interval's upper end belongs to it
  EXPECT_DOUBLE_EQ(t.curve(0.3125), 0.55);          // halfway from (0.25, 0.2) to (0.375, 0.9)
  EXPECT_DOUBLE_EQ(t.curve(1.0), 1.0);              // clamped
  const auto drawn = t.as_drawn();
  const std::array<double, 8> clamped = {0.1, 0.2, 0.9, 0.4, 0.5, 0.6, 0.7, 1.0};
  for (std::size_t i = 0; i < 8; ++i) EXPECT_DOUBLE_EQ(drawn[i], clamped[i]);
}

TEST(TouchCurve, AsDrawnOfLinearIsTheEighths) {
  const auto drawn = with(Shape::Linear).as_drawn();
  for (std::size_t i = 0; i < 8; ++i) EXPECT_DOUBLE_EQ(drawn[i], 0.125 * static_cast<double>(i + 1));
}

TEST(TouchCurve, VelocitiesStayWithinTheBounds) {
  Touch t = with(Shape::Linear);
  t.softest = 0;  // read as 1
  t.loudest = 200;  // read as 127
  // These rows fit x = (v - 1) / 126: velocity 64 gives 63 / 126 = 0.5, hence 1 + 0.5 * 126 = 64
  // here and 40 + 0.5 * 60 = 70 with the narrower bounds below.
  EXPECT_EQ(t.velocity(1), 1);
  EXPECT_EQ(t.velocity(64), 64);
  EXPECT_EQ(t.velocity(127), 127);
  EXPECT_EQ(t.velocity(255), 127);
  t.softest = 40;
  t.loudest = 100;
  EXPECT_EQ(t.velocity(1), 40);
  EXPECT_EQ(t.velocity(127), 100);
  EXPECT_EQ(t.velocity(64), 70);  // 0.5 of the way
  // Fixed is 1 at every x, so even the softest key gives the loudest bound.
  t.shape = Shape::Fixed;
  EXPECT_EQ(t.velocity(1), 100);
}

// Twelve words: shape, amount to three decimals, softest, loudest, eight points to four decimals.
// A thirteenth word, "all", appears only when all_notes is set.
constexpr const char* kDefaultText = "linear 0.500 1 127 0.1250 0.2500 0.3750 0.5000 0.6250 0.7500 0.8750 1.0000";

TEST(TouchText, TheDefaultCurveWritesItsLineAndReadsBack) {
  EXPECT_EQ(Touch{}.text(), kDefaultText);
  const auto read = Touch::from_text(kDefaultText);
  ASSERT_TRUE(read);
  // Exact equality can hold because 0.5 and the eighths lose nothing at these decimals.
  EXPECT_EQ(*read, Touch{});
}

TEST(TouchText, WritesEveryFieldRoundedToEven) {
  Touch t;
  t.shape = Shape::Heavy;
  t.amount = 0.12345;
  t.softest = 0;  // written as it is: the table alone bounds it
  t.loudest = 200;
  t.points = {1.0 / 3.0, 0.03125, 0.21875, -0.25, 2.0, 0.00005, 0.00015, 1.0};
  t.all_notes = true;
  // 0.03125 and 0.21875 are exact ties: to the even digit. 0.00005 and 0.00015 are not ties
  // (their doubles lie just above and just below).
  EXPECT_EQ(t.text(), "heavy 0.123 0 200 0.3333 0.0312 0.2188 -0.2500 2.0000 0.0001 0.0001 1.0000 all");
  t.amount = 0.0625;  // a tie at three digits
  t.all_notes = false;
  EXPECT_TRUE(t.text().starts_with("heavy 0.062 0 200 ")) << t.text();
  // An enum class has a fixed underlying type, so 9 is a legal value that matches no named shape;
  // it is written as custom.
  t.shape = static_cast<Shape>(9);
  EXPECT_TRUE(t.text().starts_with("custom ")) << t.text();
  for (const auto& [shape, word] : {std::pair{Shape::Light, "light "}, std::pair{Shape::Fixed, "fixed "},
                                    std::pair{Shape::Custom, "custom "}}) {
    t.shape = shape;
    EXPECT_TRUE(t.text().starts_with(word)) << t.text();
  }
}

TEST(TouchText, ReadsWhatTheLineHoldsAndRefusesTheRest) {
  // These are the default points, so an expected Touch below names only what differs. The leading
  // blank lets the string follow the loudest value directly.
  const std::string pts = " 0.1250 0.2500 0.3750 0.5000 0.6250 0.7500 0.8750 1.0000";
  struct Case {
    std::string text;
    std::optional<Touch> expected;  // none: no curve
  };
  // Designated initializers must follow the order in which Touch declares its fields; swapping the
  // two does not compile.
  Touch light_drawn = Touch{.amount = 0.25, .shape = Shape::Light};
  light_drawn.points = {0, 0, 0, 0, 0, 0, 0, 1};
  Touch limited = Touch{};
  limited.points[0] = 1.0;   // inf
  limited.points[1] = 0.0;   // -5
  limited.points[2] = 1.0;   // 1.7
  const Case cases[] = {
      {"linear 0.500 1 127" + pts + " all", Touch{.all_notes = true}},
      {"linear 0.500 1 127" + pts + " ALL", Touch{}},                            // "all" in lower case only
      {"LINEAR 0.500 1 127" + pts, Touch{}},                                     // the shape word in any case
      {"Heavy 0.5 1 127" + pts, Touch{.shape = Shape::Heavy}},
      {"LIGHT 0.250 1 127 0 0 0 0 0 0 0 1", light_drawn},
      {"  linear \t 0.500\n1   127" + pts + "  ", Touch{}},                      // runs of blanks
      {"\u00A0linear\u30000.500\u20281\u2003127" + pts + "\u0085", Touch{}},  // Unicode white space
      {"linear 2 1 127" + pts, Touch{.amount = 1.0}},  // amount limited
      {"linear 3 1 127" + pts, Touch{.amount = 1.0}},
      {"linear -1e-3 1 127" + pts, Touch{.amount = 0.0}},
      {"linear 0.5 +1 00127" + pts, Touch{}},                                    // "+" and leading zeros
      {"linear 0.5 40 20" + pts, Touch{.softest = 40, .loudest = 20}},  // softest above loudest
      {"linear 0.500 1 127 inf -5 1.7 0.5000 0.6250 0.7500 0.8750 1.0000", limited},
      {"linear 0.500 1 127" + pts + " all extra words", Touch{.all_notes = true}},
      {"linear 0.500 0 127" + pts, std::nullopt},                                // softest 0
      {"linear 0.500 1 128" + pts, std::nullopt},                                // loudest 128
      {"linear 0.500 1 256" + pts, std::nullopt},                                // beyond a byte
      {"linear 0.500 -1 127" + pts, std::nullopt},
      {"linear 0.500 1.0 127" + pts, std::nullopt},                              // a fraction
      {"linear 0.500 1e0 127" + pts, std::nullopt},                              // an exponent
      {"linear 0.500 + 127" + pts, std::nullopt},                                // a lone sign
      {"linear nan 1 127" + pts, std::nullopt},
      {"linear inf 1 127" + pts, std::nullopt},
      {"linear -Infinity 1 127" + pts, std::nullopt},
      {"linear 0.500 1 127 0.1250 0.2500 0.3750 0.5000 0.6250 0.7500 0.8750", std::nullopt},  // twelve words
      {"light 0.25 1 127 0.1 0.2", std::nullopt},
      {"linear 0.500 1 127 0.1250 x 0.3750 0.5000 0.6250 0.7500 0.8750 1.0000", std::nullopt},
      {"linear 0x1p-1 1 127" + pts, std::nullopt},                               // no hex
      {"curved 0.500 1 127" + pts, std::nullopt},
      {"linear\xff 0.500 1 127" + pts, std::nullopt},                            // not UTF-8: part of the word
      {"", std::nullopt},
      {" \t\u3000", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = Touch::from_text(c.text);
    // Stops on a mismatch, so testing got alone is enough before both optionals are dereferenced.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(*got, *c.expected) << c.text << " read as " << got->text();
    }
  }
}

TEST(TouchText, ANanPointPassesTheLimitsAndTheTableStaysWithinItsBounds) {
  // A NaN amount refuses the line, but a NaN point is kept. It is an end of the first two
  // segments, so it reaches velocities up to 32 (x = 31 / 126, just under 0.25); converting NaN to
  // an integer is undefined in C++, which makes the bounds worth checking for every input.
  const auto got = Touch::from_text("custom 0.5 1 127 nan 0.25 0.375 0.5 0.625 0.75 0.875 1");
  ASSERT_TRUE(got);
  EXPECT_TRUE(std::isnan(got->points[0]));
  for (int v = 1; v <= 127; ++v) {
    const int out = got->velocity(static_cast<std::uint8_t>(v));
    EXPECT_TRUE(out >= 1 && out <= 127) << v << " gives " << out;
  }
}

TEST(TouchText, AnyCurveReadsBackToItsWrittenPrecision) {
  Touch t;
  // 127 is prime, so the steps 37 and 53 carry softest and loudest through all of 1 to 127, which
  // from_text() accepts. They may cross: i = 3 gives softest 112 and loudest 33.
  for (int i = 0; i < 200; ++i) {
    t.shape = static_cast<Shape>(i % 5);
    t.amount = std::fmod(0.618034 * i, 1.0);
    t.softest = static_cast<std::uint8_t>(1 + (i * 37) % 127);
    t.loudest = static_cast<std::uint8_t>(1 + (i * 53) % 127);
    for (std::size_t k = 0; k < 8; ++k) t.points[k] = std::fmod(0.414213 * (i + 1) * (k + 1), 1.0);
    t.all_notes = i % 2 == 0;
    const auto back = Touch::from_text(t.text());
    ASSERT_TRUE(back) << t.text();
    EXPECT_EQ(back->shape, t.shape);
    // Half a unit of the last written digit, plus slack for floating-point error; the points below
    // have one digit more.
    EXPECT_NEAR(back->amount, t.amount, 0.0005 + 1e-12);
    EXPECT_EQ(back->softest, t.softest);
    EXPECT_EQ(back->loudest, t.loudest);
    for (std::size_t k = 0; k < 8; ++k) EXPECT_NEAR(back->points[k], t.points[k], 0.00005 + 1e-12);
    EXPECT_EQ(back->all_notes, t.all_notes);
    // Rounding happens once: writing the rounded values again must give the same line.
    EXPECT_EQ(back->text(), t.text());
  }
}

}  // namespace
