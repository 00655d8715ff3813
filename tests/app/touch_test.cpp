#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tessaline/touch/touch.hpp"

namespace {

using tessaline::touch::Shape;
using tessaline::touch::Touch;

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
  const Case cases[] = {
      {Shape::Linear, 0, 0.5, 0.5},     {Shape::Linear, 0, -1, 0},      {Shape::Linear, 0, 2, 1},
      {Shape::Light, 1, 0.0625, 0.5},   {Shape::Light, 0, 0.3, 0.3},    {Shape::Light, 3, 0.0625, 0.5},
      {Shape::Heavy, 1, 0.5, 0.0625},   {Shape::Heavy, -2, 0.4, 0.4},   {Shape::Fixed, 0, 0, 1},
      {Shape::Linear, 0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()},
  };
  for (const Case& c : cases) {
    const double got = with(c.shape, c.amount).curve(c.x);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(got));
    } else {
      EXPECT_NEAR(got, c.expected, 1e-12) << "shape " << static_cast<int>(c.shape) << " x " << c.x;
    }
  }
}

TEST(TouchCurve, CustomRunsThroughTheDrawnPointsFromTheOrigin) {
  Touch t = with(Shape::Custom);
  t.points.fill(1.0);
  EXPECT_DOUBLE_EQ(t.curve(0.0625), 0.5);
  EXPECT_DOUBLE_EQ(t.curve(0.5), 1.0);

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
  EXPECT_EQ(t.velocity(1), 1);
  EXPECT_EQ(t.velocity(64), 64);
  EXPECT_EQ(t.velocity(127), 127);
  EXPECT_EQ(t.velocity(255), 127);
  t.softest = 40;
  t.loudest = 100;
  EXPECT_EQ(t.velocity(1), 40);
  EXPECT_EQ(t.velocity(127), 100);
  EXPECT_EQ(t.velocity(64), 70);  // 0.5 of the way
  t.shape = Shape::Fixed;
  EXPECT_EQ(t.velocity(1), 100);
}

}  // namespace
