/*
 * Holds the fixed theme colours and picks an accent colour out of a picture. For the accent,
 * pixels are sampled into coarse buckets, the buckets are clustered in CIE Lab, and the clusters
 * are scored by lightness, by the share of similar hues and by chroma. The winner is then
 * strengthened and brought back into what sRGB can show. Pictures with no usable colour end in one
 * fixed bluish fallback.
 */
#include "tessaline/video/palette.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "tessaline-core/util/numeric.hpp"
#include "tessaline-core/util/pi.hpp"

namespace tessaline::video {
namespace draw {

// The table is static, so the reference stays valid for the whole run. A theme beyond the last one
// gets the last.
const SchemeColours& scheme(ThemeName theme) {
  static const std::array<SchemeColours, 3> schemes{{
      {{15, 17, 21}, {30, 34, 42}, {42, 47, 58}, {15, 17, 21}, {232, 234, 238}, {24, 26, 32}, {255, 150, 20},
       {60, 210, 90}, {70, 150, 255}, {233, 235, 240}, {164, 171, 184}, {42, 47, 58}, {70, 150, 255},
       {70, 150, 255}, {70, 150, 255}},
      {{21, 17, 15}, {38, 31, 27}, {58, 47, 40}, {21, 17, 15}, {185, 171, 153}, {28, 22, 19}, {255, 122, 89},
       {255, 194, 75}, {244, 241, 234}, {244, 241, 234}, {185, 171, 156}, {58, 47, 40}, {255, 194, 75},
       {255, 194, 75}, {255, 122, 89}},
      {{233, 236, 240}, {211, 216, 223}, {58, 63, 74}, {95, 102, 114}, {255, 255, 255}, {31, 34, 40}, {194, 90, 0},
       {19, 138, 58}, {31, 90, 214}, {17, 20, 24}, {75, 82, 96}, {207, 212, 220}, {31, 90, 214}, {31, 90, 214},
       {31, 90, 214}},
  }};
  return schemes[std::min<std::size_t>(static_cast<std::size_t>(theme), 2)];
}

}  // namespace draw

namespace palette {
namespace {

// The CIE Lab constants: at kEpsilon the cube-root curve and the straight line meet. Both
// directions must use the same values and white point, or colours would not survive the round
// trip.
constexpr double kEpsilon = 216.0 / 24389.0;
constexpr double kKappa = 24389.0 / 27.0;
constexpr double kWhiteX = 0.95047, kWhiteZ = 1.08883;

struct Lab {
  double l = 0.0, a = 0.0, b = 0.0;
};

// Squared, which is enough for comparing and saves the root.
double distance2(const Lab& p, const Lab& q) {
  const double dl = p.l - q.l, da = p.a - q.a, db = p.b - q.b;
  return dl * dl + da * da + db * db;
}

struct Entry {
  Lab lab;
  double count = 0.0;
};

// One entry per 15-bit bucket: mean colour and count, largest first, then darkest first.
std::vector<Entry> bucket_entries(std::span<const std::uint8_t> bytes, std::size_t& sampled) {
  std::array<double, 256> linear{};
  for (int c = 0; c < 256; ++c) {
    const double v = c / 255.0;
    // Undoes the sRGB curve once per byte value, so the pixel loop needs only a lookup.
    linear[static_cast<std::size_t>(c)] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  }
  const auto f = [](double t) { return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0; };
  struct Sum {
    double l = 0.0, a = 0.0, b = 0.0;
    std::size_t n = 0;
  };
  std::unordered_map<std::uint32_t, Sum> buckets;
  const std::size_t n = bytes.size();
  // Bytes divided by 360000 gives a step in pixels, so large pictures yield at least 120000
  // samples. A 1920 x 1080 picture has 6220800 bytes, a step of 17 and 121977 samples.
  const std::size_t step = std::max<std::size_t>(1, n / 360000);
  sampled = 0;
  for (std::size_t px = 0; (px + 1) * 3 <= n; px += step) {
    const std::uint8_t r8 = bytes[px * 3], g8 = bytes[px * 3 + 1], b8 = bytes[px * 3 + 2];
    const double r = linear[r8], g = linear[g8], b = linear[b8];
    const double x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
    const double fx = f(x / kWhiteX), fy = f(y), fz = f(z / kWhiteZ);
    // The top five bits of each channel form the key: (200, 100, 50) gives 25, 12 and 6, hence
    // 25990.
    Sum& s = buckets[(static_cast<std::uint32_t>(r8 >> 3) << 10) | (static_cast<std::uint32_t>(g8 >> 3) << 5) |
                     static_cast<std::uint32_t>(b8 >> 3)];
    s.l += 116.0 * fy - 16.0;
    s.a += 500.0 * (fx - fy);
    s.b += 200.0 * (fy - fz);
    ++s.n;
    ++sampled;
  }
  std::vector<Entry> entries;
  entries.reserve(buckets.size());
  for (const auto& [key, s] : buckets) {
    const double c = static_cast<double>(s.n);
    entries.push_back({{s.l / c, s.a / c, s.b / c}, c});
  }
  std::ranges::stable_sort(entries, [](const Entry& p, const Entry& q) {
    if (p.count != q.count) return p.count > q.count;
    return p.lab.l < q.lab.l;
  });
  return entries;
}

// Hue 250 degrees at lightness 60, with the strongest of five faint chromas that sRGB can show.
Rgb fallback() {
  const double h = 250.0 * tessaline_core::util::kPi / 180.0;
  for (double c : {5.0, 4.0, 3.0, 2.0, 1.0})
    if (auto v = rgb(60.0, c * std::cos(h), c * std::sin(h))) return *v;
  if (auto v = rgb(60.0, 0.0, 0.0)) return *v;
  return {128, 128, 128};
}

}  // namespace

// Gives nothing when the colour lies outside sRGB, which callers use to search for the strongest
// chroma that fits.
std::optional<Rgb> rgb(double l, double a, double b) {
  const double fy = (l + 16.0) / 116.0, fx = fy + a / 500.0, fz = fy - b / 200.0;
  const auto inv = [](double t) {
    const double t3 = t * t * t;
    return t3 > kEpsilon ? t3 : (116.0 * t - 16.0) / kKappa;
  };
  const double x = inv(fx) * kWhiteX, y = inv(fy), z = inv(fz) * kWhiteZ;
  const std::array<double, 3> lin = {
      3.2404542 * x - 1.5371385 * y - 0.4985314 * z,
      -0.9692660 * x + 1.8760108 * y + 0.0415560 * z,
      0.0556434 * x - 0.2040259 * y + 1.0572252 * z,
  };
  Rgb out{};
  for (std::size_t i = 0; i < 3; ++i) {
    // The small tolerance accepts rounding error at the edge of the range, and the negated form
    // refuses NaN too.
    if (!(lin[i] >= -0.001 && lin[i] <= 1.001)) return std::nullopt;
    const double v = std::clamp(lin[i], 0.0, 1.0);
    const double s = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    out[i] = tessaline_core::util::round_cast<std::uint8_t>(s * 255.0);
  }
  return out;
}

// Weighted k-means with at most 16 clusters. The result is in seed order, not sorted by share, and
// the shares add up to 1 apart from rounding.
std::vector<Group> groups(std::span<const std::uint8_t> rgb_bytes) {
  std::size_t sampled = 0;
  const std::vector<Entry> entries = bucket_entries(rgb_bytes, sampled);
  if (entries.empty()) return {};
  const std::size_t k = std::min<std::size_t>(entries.size(), 16);
  std::vector<Lab> seeds = {entries.front().lab};
  std::vector<double> d(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) d[i] = distance2(entries[i].lab, seeds[0]);
  while (seeds.size() < k) {
    std::size_t best = 0;
    double best_score = -1.0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // The next seed should be far from those chosen but not a stray speck: a squared distance of
      // 50 with 100 pixels scores 500 and beats 100 with 4 pixels, which scores 200.
      const double score = d[i] * std::sqrt(entries[i].count);
      if (score >= best_score) {
        best_score = score;
        best = i;
      }
    }
    seeds.push_back(entries[best].lab);
    for (std::size_t i = 0; i < entries.size(); ++i) d[i] = std::min(d[i], distance2(entries[i].lab, seeds.back()));
  }
  std::vector<double> totals(k, 0.0);
  for (int round = 0; round < 10; ++round) {
    std::vector<Lab> sums(k);
    std::fill(totals.begin(), totals.end(), 0.0);
    for (const Entry& e : entries) {
      std::size_t near = 0;
      double nd = distance2(e.lab, seeds[0]);
      for (std::size_t s = 1; s < k; ++s) {
        const double ds = distance2(e.lab, seeds[s]);
        if (ds < nd) {
          nd = ds;
          near = s;
        }
      }
      sums[near].l += e.lab.l * e.count;
      sums[near].a += e.lab.a * e.count;
      sums[near].b += e.lab.b * e.count;
      totals[near] += e.count;
    }
    // A cluster that won nothing keeps its place, which avoids dividing by zero; if still empty
    // after the last round it is dropped below.
    for (std::size_t s = 0; s < k; ++s)
      if (totals[s] > 0.0) seeds[s] = {sums[s].l / totals[s], sums[s].a / totals[s], sums[s].b / totals[s]};
  }
  std::vector<Group> out;
  for (std::size_t s = 0; s < k; ++s) {
    const double share = totals[s] / static_cast<double>(sampled);
    if (share > 0.0) out.push_back({seeds[s].l, seeds[s].a, seeds[s].b, share});
  }
  return out;
}

// Returns a colour for any input, even an empty one.
Rgb vivid(std::span<const std::uint8_t> rgb_bytes) {
  if (rgb_bytes.size() < 3) return fallback();
  struct Candidate {
    Group g;
    double chroma = 0.0, hue = 0.0, near = 0.0;
  };
  std::vector<Candidate> candidates;
  for (const Group& g : groups(rgb_bytes)) {
    const double chroma = std::sqrt(g.a * g.a + g.b * g.b);
    // Near-greys have no dependable hue, so they do not compete.
    if (chroma < 10.0) continue;
    double h = std::atan2(g.b, g.a) * 180.0 / tessaline_core::util::kPi;
    if (h < 0.0) h += 360.0;
    candidates.push_back({g, chroma, h, 0.0});
  }
  if (candidates.empty()) return fallback();
  double most = 0.0;
  for (Candidate& c : candidates) {
    for (const Candidate& o : candidates) {
      const double d = std::fmod(std::fabs(c.hue - o.hue), 360.0);
      // Hues lie on a circle: 355 and 5 differ by 350, which counts as 10. Each candidate also
      // counts its own share.
      if (std::min(d, 360.0 - d) <= 15.0) c.near += o.g.share;
    }
    most = std::max(most, c.near);
  }
  const Candidate* best = nullptr;
  double best_score = 0.0;
  for (const Candidate& c : candidates) {
    // A hue family covering less than 2 percent of the samples is ignored, however strong.
    if (c.near < 0.02) continue;
    // The weights add up to 1. Lightness 55, the most common hue and a chroma of 40 score 0.25 +
    // 0.3 + 0.225 = 0.775. Chroma beyond 80 earns nothing more.
    const double score = 0.25 * (1.0 - std::fabs(c.g.l - 55.0) / 55.0) + 0.3 * c.near / std::max(most, 1e-9) +
                         0.45 * std::min(c.chroma / 80.0, 1.0);
    if (!best || score >= best_score) {
      best = &c;
      best_score = score;
    }
  }
  if (!best) return fallback();
  const double l = std::clamp(best->g.l, 45.0, 65.0);
  const double h = best->hue * tessaline_core::util::kPi / 180.0;
  // Starts at a chroma of at least 60 and steps down until sRGB can show it, so hue and lightness
  // are kept while strength gives way.
  for (double c = std::max(best->chroma, 60.0); c > 0.0; c -= 1.0)
    if (auto v = rgb(l, c * std::cos(h), c * std::sin(h))) return *v;
  if (auto v = rgb(l, 0.0, 0.0)) return *v;
  return {128, 128, 128};
}

}  // namespace palette
}  // namespace tessaline::video
