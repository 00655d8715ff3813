/*
 * Turns an opened backdrop picture into the pixels that are shown. window() decodes the file,
 * turns it upright and resamples it in two passes, across into a float buffer and then down, with
 * weights that taps() works out once for each output column and row. Pixels stay premultiplied
 * throughout, and flatten() then lays such pixels over a solid colour and drops the alpha.
 * cover_fit() only works out sizes and touches no pixels.
 */
#include "tessaline/video/picture_fit.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "tessaline-core/util/numeric.hpp"
#include "tessaline/video/picture_file.hpp"

namespace tessaline::video::picture_fit {
namespace {

using picture_file::Pixels;

// The decoded picture turned upright by the flip-rotate options.
Pixels upright(Pixels in, backdrop::Orientation o) {
  if (o == 0) return in;
  const unsigned w = in.width, h = in.height;
  Pixels out;
  const bool turn = backdrop::quarter_turn(o);
  out.width = turn ? h : w;
  out.height = turn ? w : h;
  out.rgba.resize(in.rgba.size());
  // The low two bits count clockwise quarter turns; 8 mirrors the stored picture in x and 16 in y.
  // quarter_turn() has to agree with turns 1 and 3, since the output's sides are swapped on its
  // word.
  const unsigned rot = o & 3u;
  const bool flip_x = (o & 8u) != 0, flip_y = (o & 16u) != 0;
  for (unsigned y = 0; y < out.height; ++y) {
    for (unsigned x = 0; x < out.width; ++x) {
      // The source is flipped first and then turned clockwise; walk back from the upright pixel.
      unsigned fx = x, fy = y;
      // For a 4 x 3 source and one turn the output is 3 x 4, and its pixel (0, 0) comes from fx =
      // 0, fy = 3 - 1 - 0 = 2, the source's bottom left corner.
      switch (rot) {
        case 1: fx = y; fy = h - 1 - x; break;
        case 2: fx = w - 1 - x; fy = h - 1 - y; break;
        case 3: fx = w - 1 - y; fy = x; break;
        default: break;
      }
      const unsigned sx = flip_x ? w - 1 - fx : fx, sy = flip_y ? h - 1 - fy : fy;
      std::copy_n(in.rgba.data() + (std::size_t{sy} * w + sx) * 4, 4,
                  out.rgba.data() + (std::size_t{y} * out.width + x) * 4);
    }
  }
  return out;
}

// Catmull-Rom, widened by the reduction when scaling down so that every source pixel counts.
double cubic(double x) {
  // The curve is 1 at 0 and 0 at 1 and 2, and dips below zero between 1 and 2: at 1.5 it is
  // -0.0625. Those negative weights keep edges sharp but can push a sum outside 0 to 255, so
  // window() clamps.
  x = std::fabs(x);
  if (x < 1.0) return 1.5 * x * x * x - 2.5 * x * x + 1.0;
  if (x < 2.0) return -0.5 * x * x * x + 2.5 * x * x - 4.0 * x + 2.0;
  return 0.0;
}

// The source pixels that make one output pixel: a run starting at `first`, with weights that add
// up to 1.
struct Taps {
  std::size_t first = 0;
  std::vector<float> weights;
};

// Weights for outputs `start` to `start + count - 1` of a line of in_n pixels scaled to out_n.
// Both lengths must be above zero.
std::vector<Taps> taps(unsigned in_n, unsigned out_n, unsigned start, unsigned count) {
  const double ratio = static_cast<double>(in_n) / out_n;
  const double widen = std::max(1.0, ratio);
  const double reach = 2.0 * widen;
  std::vector<Taps> out(count);
  for (unsigned k = 0; k < count; ++k) {
    // Pixel centres are lined up, not left edges. From 100 pixels to 50 the ratio is 2, so output
    // 0 has its centre at 0.5, between source 0 and 1, and with a reach of 4 it takes positions -3
    // to 4; -3 to -1 are added to pixel 0.
    const double centre = (start + k + 0.5) * ratio - 0.5;
    const auto lo = static_cast<long>(std::ceil(centre - reach)), hi = static_cast<long>(std::floor(centre + reach));
    const long last = static_cast<long>(in_n) - 1;
    const long first = std::clamp(lo, 0L, last);
    std::vector<double> w(static_cast<std::size_t>(std::clamp(hi, 0L, last) - first + 1), 0.0);
    double total = 0.0;
    for (long i = lo; i <= hi; ++i) {
      const double v = cubic((static_cast<double>(i) - centre) / widen);
      w[static_cast<std::size_t>(std::clamp(i, 0L, last) - first)] += v;  // edges repeat
      total += v;
    }
    out[k].first = static_cast<std::size_t>(first);
    // Dividing by the total keeps an even area at its own value, whatever the widening or the
    // position between pixels.
    for (double v : w) out[k].weights.push_back(static_cast<float>(v / total));
  }
  return out;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> window(const backdrop::Source& source, unsigned scaled_width,
                                                             unsigned scaled_height, unsigned x0, unsigned y0,
                                                             unsigned width, unsigned height) {
  const bool turn = backdrop::quarter_turn(source.orientation);
  // The decoder's minimum is for the picture as stored, before turning, so a quarter turn swaps
  // the sides: a target of 1080 x 1920 asks for at least 1920 x 1080.
  auto decoded = picture_file::decode(source.file, source.png, turn ? scaled_height : scaled_width,
                                      turn ? scaled_width : scaled_height);
  if (!decoded) return std::unexpected(decoded.error());
  const Pixels in = upright(std::move(*decoded), source.orientation);
  // taps() clamps positions to the last source pixel, so there must be at least one on each side.
  if (in.width == 0 || in.height == 0) return std::unexpected(std::string("an empty picture"));

  const std::vector<Taps> across = taps(in.width, scaled_width, x0, width);
  const std::vector<Taps> down = taps(in.height, scaled_height, y0, height);
  // Starts as an empty range and grows to take in each source row that some output row draws on.
  std::size_t row_lo = in.height, row_hi = 0;
  for (const Taps& t : down) {
    row_lo = std::min(row_lo, t.first);
    row_hi = std::max(row_hi, t.first + t.weights.size());
  }
  // Across first, only for the source rows the window needs.
  std::vector<float> mid((row_hi - row_lo) * width * 4, 0.0f);
  // Row 0 of `mid` is source row `row_lo`. The sums stay as unrounded, unclamped floats, so
  // rounding happens only once, after the second pass.
  for (std::size_t y = row_lo; y < row_hi; ++y) {
    const std::uint8_t* src = in.rgba.data() + y * in.width * 4;
    float* dst = mid.data() + (y - row_lo) * width * 4;
    for (unsigned x = 0; x < width; ++x) {
      const Taps& t = across[x];
      float acc[4] = {0, 0, 0, 0};
      for (std::size_t i = 0; i < t.weights.size(); ++i)
        for (std::size_t c = 0; c < 4; ++c) acc[c] += t.weights[i] * src[(t.first + i) * 4 + c];
      std::copy_n(acc, 4, dst + std::size_t{x} * 4);
    }
  }
  std::vector<std::uint8_t> out(std::size_t{width} * height * 4);
  for (unsigned y = 0; y < height; ++y) {
    const Taps& t = down[y];
    for (unsigned x = 0; x < width; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (std::size_t i = 0; i < t.weights.size(); ++i) {
        const float* m = mid.data() + ((t.first + i - row_lo) * width + x) * 4;
        for (std::size_t c = 0; c < 4; ++c) acc[c] += t.weights[i] * m[c];
      }
      std::uint8_t* o = out.data() + (std::size_t{y} * width + x) * 4;
      // Alpha is settled first because the colours below are capped by its rounded value.
      o[3] = tessaline_core::util::round_cast<std::uint8_t>(std::clamp(acc[3], 0.0f, 255.0f));
      // Premultiplied: no colour channel may pass the alpha.
      for (std::size_t c = 0; c < 3; ++c)
        o[c] = std::min(o[3], tessaline_core::util::round_cast<std::uint8_t>(std::clamp(acc[c], 0.0f, 255.0f)));
    }
  }
  return out;
}

Cover cover_fit(unsigned area_width, unsigned area_height, double upright_width, double upright_height) {
  using tessaline_core::util::round_cast;
  // The larger of the two ratios covers the area: 4000 x 3000 over 1080 x 1920 scales by 0.64 to
  // 2560 x 1920. The max keeps rounding from leaving a side short.
  const auto fit = [&](double w, double h) {
    const double s = std::max(area_width / w, area_height / h);
    return std::pair{std::max(round_cast<unsigned>(w * s), area_width), std::max(round_cast<unsigned>(h * s), area_height)};
  };
  Cover c;
  std::tie(c.width, c.height) = fit(upright_width, upright_height);
  c.full_width = c.stored_width = c.width;
  c.full_height = c.stored_height = c.height;
  const double pixels = static_cast<double>(c.width) * c.height;
  if (pixels > 12'000'000.0) {
    // The pixel count goes with the square of the scale, hence the root: 4000 x 4000 is reduced by
    // 0.866 to 3464 x 3464. Rounding can shift the proportions a little, so the stored size is
    // fitted again from the reduced copy.
    c.reduction = std::sqrt(12'000'000.0 / pixels);
    c.full_width = std::max(1u, round_cast<unsigned>(c.width * c.reduction));
    c.full_height = std::max(1u, round_cast<unsigned>(c.height * c.reduction));
    std::tie(c.stored_width, c.stored_height) = fit(c.full_width, c.full_height);
  }
  return c;
}

// The colour already carries its alpha, so only `under` is weighted: 100 at alpha 128 over 200
// gives 100 + (127 * 200 + 127) / 255 = 200. The cap matters only for a colour greater than its
// alpha.
std::vector<std::uint8_t> flatten(std::span<const std::uint8_t> rgba, Rgb under) {
  std::vector<std::uint8_t> out(rgba.size() / 4 * 3);
  for (std::size_t p = 0; p < rgba.size() / 4; ++p) {
    const unsigned a = rgba[p * 4 + 3];
    for (std::size_t c = 0; c < 3; ++c)
      out[p * 3 + c] = static_cast<std::uint8_t>(std::min(255u, rgba[p * 4 + c] + ((255 - a) * under[c] + 127) / 255));
  }
  return out;
}

}  // namespace tessaline::video::picture_fit
