/*
 * Bends key velocities through a touch curve and keeps the setting as one line of text. velocity
 * scales 1 to 127 down to 0 to 1, sends that through curve and stretches the result between the
 * softest and loudest bounds. curve chooses by shape between a straight line, a power, a constant
 * and the drawn points. text and from_text share one order of words (shape, amount, two bounds,
 * the points, an optional "all"), so a change to one needs the same change in the other.
 */
#include "tessaline/touch/touch.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "tessaline-core/util/ascii.hpp"
#include "tessaline-core/util/number_text.hpp"
#include "tessaline-core/util/numeric.hpp"

namespace tessaline::touch {
namespace {

double unit(double x) { return tessaline_core::util::clamp(x, 0.0, 1.0); }

// Indexed by Shape's numeric value, in shape_of as in text, so the order must stay that of the
// enumerators.
constexpr std::array<std::string_view, 5> kWords{"linear", "light", "heavy", "fixed", "custom"};

// The words of a text between runs of Unicode white space. A byte that starts no UTF-8 sequence
// belongs to a word (which then reads as nothing).
class Words {
 public:
  explicit Words(std::string_view text) : text_(text) {}
  std::optional<std::string_view> next() {
    while (at_ < text_.size() && white_at(at_) > 0) at_ += white_at(at_);
    if (at_ == text_.size()) return std::nullopt;
    const std::size_t start = at_;
    while (at_ < text_.size() && white_at(at_) == 0) ++at_;
    return text_.substr(start, at_ - start);
  }

 private:
  // The length of the white-space code point at byte `i`, or 0.
  std::size_t white_at(std::size_t i) const {
    // At most one code point's bytes, so that the index fits ICU's whatever the text's length.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text_.data() + i);
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text_.size() - i, U8_MAX_LENGTH));
    std::int32_t n = 0;
    UChar32 c = 0;
    U8_NEXT(bytes, n, length, c);
    // next walks a word byte by byte, so it also asks about bytes inside a character. U8_NEXT
    // makes c negative there, and they stay part of the word.
    return c >= 0 && u_isUWhiteSpace(c) ? static_cast<std::size_t>(n) : 0;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

std::optional<Shape> shape_of(std::string_view word) {
  for (std::size_t i = 0; i < kWords.size(); ++i) {
    if (tessaline_core::util::ascii_iequals(word, kWords[i])) return static_cast<Shape>(i);
  }
  return std::nullopt;
}

std::optional<double> number_of(std::string_view word) {
  const auto v = tessaline_core::util::parse_number(word);
  return v ? std::optional<double>(*v) : std::nullopt;
}

std::optional<std::uint8_t> bound_of(std::string_view word) {
  const auto v = tessaline_core::util::parse_unsigned<std::uint8_t>(word);
  return v && *v >= 1 && *v <= 127 ? v : std::nullopt;
}

}  // namespace

double Touch::curve(double x) const {
  x = unit(x);
  const double a = unit(amount);
  switch (shape) {
    case Shape::Linear: return x;
    // The exponent falls from 1 at amount 0 (a straight line) to 1/4 at amount 1, which lifts soft
    // playing: 0.0625 becomes 0.5.
    case Shape::Light: return unit(std::pow(x, std::exp2(-2.0 * a)));
    // Here the exponent rises from 1 to 4: at full amount 0.5 becomes 0.0625.
    case Shape::Heavy: return unit(std::pow(x, std::exp2(2.0 * a)));
    // In velocity this comes out as the loudest bound, however the key was struck.
    case Shape::Fixed: return 1.0;
    case Shape::Custom: break;
  }
  // First interval whose upper end is at least x; linear between its ends, from (0, 0).
  std::size_t i = 0;
  while (i < 7 && x > 0.125 * static_cast<double>(i + 1)) ++i;
  // For x = 0.3 the loop stops at i = 2, the interval from 0.25 to 0.375, and the result lies 0.4
  // of the way from points[1] to points[2].
  const double x0 = 0.125 * static_cast<double>(i);
  const double y0 = i == 0 ? 0.0 : points[i - 1];
  const double y1 = points[i];
  return unit(y0 + (y1 - y0) * (x - x0) / 0.125);
}

std::array<double, 8> Touch::as_drawn() const {
  std::array<double, 8> out{};
  // The samples fall on the interval ends where a Custom curve has its points, so these values
  // used as Custom points give the same curve at those eight places.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = curve(0.125 * static_cast<double>(i + 1));
  return out;
}

std::uint8_t Touch::velocity(std::uint8_t v) const {
  const auto bound = [](std::uint8_t b) { return static_cast<double>(std::clamp<int>(b, 1, 127)); };
  const double lo = bound(softest);
  const double hi = bound(loudest);
  // With Linear and bounds 20 and 100, velocity 64 gives x = 0.5 and comes out as 60. Velocity 0
  // gives a slightly negative x, which curve raises to 0, so it is treated like 1.
  const double x = (static_cast<double>(std::min<int>(v, 127)) - 1.0) / 126.0;
  const double c = curve(x) * (hi - lo) + lo;
  return std::clamp(tessaline_core::util::round_cast<std::uint8_t>(c), std::uint8_t{1}, std::uint8_t{127});
}

std::string Touch::text() const {
  const auto word = kWords[std::min<std::size_t>(static_cast<std::size_t>(shape), kWords.size() - 1)];
  // Rounding to three decimals here and four for the points means that a setting read back can
  // differ slightly from the one written.
  std::string out = fmt::format("{} {:.3f} {} {}", word, amount, unsigned{softest}, unsigned{loudest});
  for (const double p : points) fmt::format_to(std::back_inserter(out), " {:.4f}", p);
  if (all_notes) out += " all";
  return out;
}

std::optional<Touch> Touch::from_text(std::string_view text) {
  Words words(text);
  Touch t;
  const auto shape = words.next().and_then(shape_of);
  const auto amount = words.next().and_then(number_of);
  if (!shape || !amount || !std::isfinite(*amount)) return std::nullopt;
  t.shape = *shape;
  t.amount = unit(*amount);
  // A bound outside 1 to 127 refuses the whole text, whereas the amount and the points are pulled
  // into 0 to 1.
  for (std::uint8_t* bound : {&t.softest, &t.loudest}) {
    const auto v = words.next().and_then(bound_of);
    if (!v) return std::nullopt;
    *bound = *v;
  }
  for (double& p : t.points) {
    const auto v = words.next().and_then(number_of);
    if (!v) return std::nullopt;
    p = unit(*v);
  }
  // A missing word or a different one reads as false. The match is exact, unlike the shape's,
  // which ignores case, and words after this one are not looked at.
  t.all_notes = words.next() == "all";
  return t;
}

const char* label(Shape shape) {
  switch (shape) {
    case Shape::Linear: return "Linear";
    case Shape::Light: return "Light";
    case Shape::Heavy: return "Heavy";
    case Shape::Fixed: return "Fixed";
    case Shape::Custom: return "Custom";
  }
  return "Linear";
}

}  // namespace tessaline::touch
