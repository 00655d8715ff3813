/*
 * Paints the frames of a falling-note video into packed RGB pictures. Painter::make does the
 * costly work once: key positions, backdrop, title band, footer and card. After that, scene builds
 * the picture for one moment by copying the backdrop, drawing notes and keyboard over it, and
 * laying the stored title and footer on top. Since scene is const and keeps nothing between calls,
 * moments can be asked for in any order. Later layers hide the overshoot of earlier ones, so the
 * drawing order matters.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "tessaline-core/util/numeric.hpp"
#include "tessaline/video/backdrop.hpp"
#include "tessaline/video/draw.hpp"
#include "tessaline/video/picture_fit.hpp"

namespace tessaline::video::draw {
namespace {

using tessaline_core::util::round_cast;
using tessaline_core::util::sat_cast;

// Halves to even, as the frame's pixel places are rounded.
long even(double v) { return sat_cast<long>(std::nearbyint(v)); }

std::uint8_t byte_even(double v) { return sat_cast<std::uint8_t>(std::clamp(std::nearbyint(v), 0.0, 255.0)); }

bool black(unsigned k) {
  const unsigned m = k % 12;
  return m == 1 || m == 3 || m == 6 || m == 8 || m == 10;
}

// Mixes `c` over the pixel with weight `a` out of 255, rounding to nearest. 0 leaves the pixel as
// it was and 255 replaces it exactly.
void blend(std::uint8_t* p, Rgb c, unsigned a) {
  for (std::size_t i = 0; i < 3; ++i) p[i] = static_cast<std::uint8_t>((a * c[i] + p[i] * (255 - a) + 127) / 255);
}

}  // namespace

Picture Picture::make(unsigned width, unsigned height, Rgb colour) {
  Picture p{std::vector<std::uint8_t>(std::size_t{width} * height * 3), width, height};
  for (std::size_t i = 0; i < p.pixels.size(); i += 3) std::memcpy(p.pixels.data() + i, colour.data(), 3);
  return p;
}

// Both ends are inclusive, and the rectangle is cut to the picture, so callers may pass places
// outside it. A reversed range draws nothing.
void Picture::fill(long x0, long x1, long y0, long y1, Rgb colour) {
  if (width == 0 || height == 0) return;
  x0 = std::max(x0, 0L);
  x1 = std::min(x1, static_cast<long>(width) - 1);
  y0 = std::max(y0, 0L);
  y1 = std::min(y1, static_cast<long>(height) - 1);
  if (x1 < x0) return;
  for (long y = y0; y <= y1; ++y) {
    std::uint8_t* row = pixels.data() + static_cast<std::size_t>(y) * width * 3;
    for (long x = x0; x <= x1; ++x) std::memcpy(row + static_cast<std::size_t>(x) * 3, colour.data(), 3);
  }
}

void Picture::rounded(double fx0, double fy0, double fx1, double fy1, double radius, Rgb colour) {
  const long x0 = even(fx0), y0 = even(fy0), x1 = even(fx1), y1 = even(fy1);
  if (y1 < y0 || x1 < x0) return;
  const long rows = y1 - y0 + 1;
  // The radius is held to half the shorter side, so that opposite corners cannot overlap in a
  // short note or a barely started progress bar.
  const double u = std::min({radius, (x1 - x0 + 1) * 0.5, rows * 0.5});
  for (long y = y0; y <= y1; ++y) {
    if (y < 0 || y >= static_cast<long>(height)) continue;
    // `d` is the distance from the row's centre to the nearer end, and the circle equation turns
    // it into an inset. For a radius of 6 the rows from the edge inwards are inset by 4, 2, 1, 1
    // and then 0.
    const double d = static_cast<double>(std::min(y - y0, y1 - y)) + 0.5;
    const long inset = u > d ? even(u - std::sqrt(std::max(0.0, u * u - (u - d) * (u - d)))) : 0;
    fill(x0 + inset, x1 - inset, y, y, colour);
  }
}

// Members are initialised in declaration order, and the layout and colours read look_ because the
// parameter has been moved from; look_ must therefore be declared before them.
Painter::Painter(video_ask::Song song, Look look)
    : notes_(std::move(song.notes)),
      duration_(song.duration),
      hands_(song.hands),
      lowest_(song.lowest),
      highest_(song.highest),
      look_(std::move(look)),
      layout_(look_.landscape ? kLandscape : kVertical),
      colours_(scheme(look_.theme)) {
  static constexpr double kGlow[3] = {0.16, 0.14, 0.10};
  static constexpr double kFloor[3] = {0.55, 0.55, 0.75};
  // The same limit as in scheme(), so that the strengths and the colours belong to the same theme.
  const auto theme = std::min<std::size_t>(static_cast<std::size_t>(look_.theme), 2);
  glow_strength_ = kGlow[theme];
  velocity_floor_ = kFloor[theme];

  unsigned whites = 0;
  for (unsigned k = lowest_; k <= highest_; ++k) whites += black(k) ? 0 : 1;
  // White keys share the frame's width evenly; the lower bound of 1 avoids dividing by zero when
  // the range holds none.
  const double w = static_cast<double>(layout_.width) / std::max(whites, 1u);
  unsigned i = 0;
  for (unsigned k = lowest_; k <= highest_; ++k)
    if (!black(k)) keys_[k] = {i++ * w, w};
  // White keys must be placed first, because a black key takes its place from the white one just
  // below it. Its middle falls on the border of two whites: with w = 20 it starts 13.6 after the
  // white key's left edge and is 12.8 wide, so its centre is at 20.
  for (unsigned k = lowest_; k <= highest_; ++k)
    if (black(k) && k > 0) keys_[k] = {keys_[k - 1].x + w - 0.32 * w, 0.64 * w};
  // The distance a note falls per unit of time, chosen so that one starting look_ahead from now
  // has its lower end at lane_top.
  speed_ = (layout_.keyboard_top - layout_.lane_top) / layout_.look_ahead;
}

// The background must exist before paint_backdrop draws into it. Only the backdrop can fail here,
// and its text is passed on.
std::expected<Painter, std::string> Painter::make(video_ask::Song song, Look look) {
  Painter p(std::move(song), std::move(look));
  p.background_ = Picture::make(p.layout_.width, p.layout_.height, p.colours_.background);
  if (auto failed = p.paint_backdrop()) return std::unexpected(*failed);
  p.paint_title_band();
  p.paint_footer();
  p.paint_card();
  return p;
}

// Returns the error text, or nothing on success.
std::optional<std::string> Painter::paint_backdrop() {
  const FrameLayout& L = layout_;
  if (!look_.picture) {
    // Starting one above the lowest key leaves out a line at the frame's left edge.
    for (unsigned k = lowest_ + 1u; k <= highest_; ++k) {
      if (k % 12 != 0) continue;
      const long c = even(keys_[k].x);
      background_.fill(c - 1, c, even(L.lane_top), even(L.keyboard_top), colours_.octave_line);
    }
    return std::nullopt;
  }
  const Backdrop& b = *look_.picture;
  auto source = backdrop::open(b.path);
  if (!source) return source.error();
  // The picture fills only the space between the title band and the keyboard.
  const unsigned W = L.width, H = static_cast<unsigned>(even(L.keyboard_top)) - L.title_band;
  const picture_fit::Cover cover =
      picture_fit::cover_fit(W, H, picture_fit::upright_width(*source), picture_fit::upright_height(*source));
  const unsigned sw = cover.width, sh = cover.height;  // the frame is cut from the whole cover, never reduced
  const double p = std::clamp(b.position, 0.0, 1.0);  // a NaN position reads as the edge
  // The position shares out what the cover has beyond the window: with 200 spare columns, 0.5 cuts
  // from column 100. The subtractions are unsigned, so the cover must be no smaller than the
  // window.
  const unsigned x0 = round_cast<unsigned>((sw - W) * (std::isnan(p) ? 0.0 : p));
  const unsigned y0 = round_cast<unsigned>((sh - H) * (std::isnan(p) ? 0.0 : p));
  auto rgba = picture_fit::window(*source, sw, sh, x0, y0, W, H);
  if (!rgba) return video_ask::unreadable(b.path);
  std::vector<std::uint8_t> rgb = picture_fit::flatten(*rgba, colours_.background);
  if (b.look == PictureLook::Blurred) {
    // The blur grows with the window, one 64th of its longer side but at least 2; a side of 1920
    // gives 30. The second call swaps sizes and strides to work across the direction of the first.
    const std::size_t r = std::max<std::size_t>(2, std::max(W, H) / 64);
    for (int round = 0; round < 3; ++round) {
      backdrop::blur(rgb, W, H, std::size_t{3} * W, 3, r);
      backdrop::blur(rgb, H, W, 3, std::size_t{3} * W, r);
    }
  }
  // Both the blurred and the dimmed look go halfway to the background, which keeps notes readable:
  // 200 over 15 becomes 108.
  if (b.look != PictureLook::AsIs) {
    for (std::size_t i = 0; i < rgb.size(); ++i) {
      const double c = rgb[i], bg = colours_.background[i % 3];
      rgb[i] = round_cast<std::uint8_t>(std::clamp(std::round(c + (bg - c) * 0.5), 0.0, 255.0));
    }
  }
  std::memcpy(background_.pixels.data() + std::size_t{L.title_band} * W * 3, rgb.data(), rgb.size());
  return std::nullopt;
}

void Painter::paint_title_band() {
  const FrameLayout& L = layout_;
  Picture band = Picture::make(L.width, L.title_band, colours_.background);
  const float room = static_cast<float>(L.width - 2 * L.margin);
  const auto [title, size] = fonts_.fit(look_.title, 1, L.title_max, L.title_min, room);
  fonts_.draw(band.pixels, L.width, title, 1, size, static_cast<float>(L.margin), L.title_y, false,
              colours_.title_text);
  if (!look_.second.empty()) {
    const auto [second, ssize] = fonts_.fit(look_.second, 0, L.second_size, L.second_size, room);
    fonts_.draw(band.pixels, L.width, second, 0, ssize, static_cast<float>(L.margin), L.second_y, false,
                colours_.second_text);
  }
  // Kept as bare rows, which scene copies over the top of every frame.
  top_ = std::move(band.pixels);
}

void Painter::paint_footer() {
  const FrameLayout& L = layout_;
  // Drawn on a full-size picture so that the layout's frame coordinates apply directly; only the
  // rows from footer_top down are kept.
  Picture f = Picture::make(L.width, L.height, colours_.background);
  if (look_.tag) {
    if (L.credit_side_by_side) {
      const std::string a_text = look_.tag_line + "  \u00B7  ";
      const float a = fonts_.width(a_text, 0, L.credit_size), b = fonts_.width(kMakerAddress, 1, L.address_size);
      // The two texts are centred as one. In a width of 1920, texts of 300 and 200 start at 710
      // and 1010.
      const float x = (static_cast<float>(L.width) - (a + b)) * 0.5f;
      fonts_.draw(f.pixels, L.width, a_text, 0, L.credit_size, x, L.credit_y, false, colours_.second_text);
      fonts_.draw(f.pixels, L.width, kMakerAddress, 1, L.address_size, x + a, L.address_y, false,
                  colours_.address_text);
    } else {
      const float mid = static_cast<float>(L.width) * 0.5f;
      fonts_.draw(f.pixels, L.width, look_.tag_line, 0, L.credit_size, mid, L.credit_y, true, colours_.second_text);
      fonts_.draw(f.pixels, L.width, kMakerAddress, 1, L.address_size, mid, L.address_y, true,
                  colours_.address_text);
    }
  }
  bottom_.assign(f.pixels.begin() + static_cast<std::ptrdiff_t>(std::size_t{L.footer_top} * L.width * 3),
                 f.pixels.end());
}

void Painter::paint_card() {
  const FrameLayout& L = layout_;
  card_ = Picture::make(L.width, L.height, colours_.background);
  for (unsigned y = 0; y < L.height; ++y) {
    for (unsigned x = 0; x < L.width; ++x) {
      const double dx = (x - L.glow_x) / L.glow_rx, dy = (y - L.glow_y) / L.glow_ry;
      // The distance is measured in units of the ellipse's radii and rounded up to one of 60
      // rings, the centre counting as ring 1. At a strength of 0.16, ring 30 gets a weight of 14
      // out of 255.
      const double d = std::max(1.0, std::ceil(60.0 * std::sqrt(dx * dx + dy * dy)));
      if (d > 60.0) continue;
      const unsigned a = byte_even(std::pow(1.0 - d / 60.0, 1.5) * glow_strength_ * 255.0);
      if (a > 0) blend(card_.pixels.data() + (std::size_t{y} * L.width + x) * 3, colours_.glow, a);
    }
  }
  std::string name = look_.tag_line;
  // The card shows "Made with" on a line of its own, so those ten characters are cut from the
  // name.
  if (name.size() > 9 && name.starts_with("Made with ")) name = name.substr(10);
  const std::string main = name.find("Tessaline") != std::string::npos ? "tessaline" : "sorvane";
  std::vector<std::string> icons;
  if (name.find("Brindlewick") != std::string::npos) icons.push_back("brindlewick");
  icons.push_back(main);
  const unsigned n = static_cast<unsigned>(icons.size()), side = L.icon_size;
  // Centres the row of icons with gaps of 36. Two icons of 100 in a width of 1080 take 236 and
  // start at 422 and 558.
  long left = round_cast<long>((static_cast<double>(L.width) - (n * side + (n - 1) * 36.0)) * 0.5);
  for (const std::string& which : icons) {
    const std::vector<std::uint8_t> px = icon(which, side);
    for (unsigned y = 0; y < side; ++y) {
      for (unsigned x = 0; x < side; ++x) {
        const long cx = left + x, cy = static_cast<long>(L.icon_y + y);
        if (cx < 0 || cx >= static_cast<long>(L.width) || cy >= static_cast<long>(L.height)) continue;
        const std::uint8_t* s = px.data() + (std::size_t{y} * side + x) * 4;
        blend(card_.pixels.data() + (static_cast<std::size_t>(cy) * L.width + static_cast<std::size_t>(cx)) * 3,
              Rgb{s[0], s[1], s[2]}, s[3]);
      }
    }
    left += side + 36;
  }
  const float mid = static_cast<float>(L.width) * 0.5f;
  fonts_.draw(card_.pixels, L.width, "Made with", 0, L.made_size, mid, L.made_y, true, colours_.second_text);
  const auto [line, size] =
      fonts_.fit(name, 1, L.name_max, L.name_min, static_cast<float>(L.width - 2 * L.margin));
  fonts_.draw(card_.pixels, L.width, line, 1, size, mid, L.name_y, true, colours_.title_text);
  fonts_.draw(card_.pixels, L.width, kMakerAddress, 1, L.card_address_size, mid, L.card_address_y, true,
              colours_.address_text);
}

// `frame` must have the layout's size: the fade below writes by the layout's width without a
// check. lit has 128 places, so the key range must end at 127 or lower.
void Painter::scene(double t, Picture& frame) const {
  const FrameLayout& L = layout_;
  std::memcpy(frame.pixels.data(), background_.pixels.data(), std::min(frame.pixels.size(), background_.pixels.size()));
  const double top = L.keyboard_top, kh = L.keyboard_height;
  const SchemeColours& C = colours_;

  const auto base_of = [&](const video_ask::Note& n) {
    if (!hands_) return C.note;
    return n.channel == 10 ? C.channel_10_note : n.channel == 11 ? C.channel_11_note : C.note;
  };
  std::array<std::optional<Rgb>, 128> lit{};
  for (const video_ask::Note& n : notes_) {
    if (n.key < lowest_ || n.key > highest_) continue;
    // The end is exclusive, and where sounding notes share a key the last in the list decides its
    // colour. This comes before the test for visible notes and does not depend on it.
    if (n.start <= t && t < n.end) lit[n.key] = look_.note_colour ? *look_.note_colour : base_of(n);
    if (n.end < t - 0.05 || n.start > t + L.look_ahead) continue;
    // Later times lie higher up. With the keyboard at 900 and a speed of 200, a note from t + 1 to
    // t + 2 covers 500 to 700. The lower end stops at the keyboard, while the upper may pass
    // lane_top by at most 40.
    const double y0 = std::max(L.lane_top - 40.0, top - (n.end - t) * speed_);
    const double y1 = std::min(top, top - (n.start - t) * speed_);
    if (!(y0 < y1)) continue;
    Rgb colour;
    if (look_.note_colour) {
      colour = *look_.note_colour;
    } else {
      const Rgb base = base_of(n);
      // Soft notes sink towards the background but never below the floor. With a floor of 0.55,
      // velocity 64 gives about 0.78 and 127 gives the full colour. A chosen note colour skips
      // this.
      const double l = velocity_floor_ + n.velocity * (1.0 - velocity_floor_) / 127.0;
      for (std::size_t c = 0; c < 3; ++c) colour[c] = byte_even(C.background[c] + (base[c] - C.background[c]) * l);
    }
    const KeySpan& k = keys_[n.key];
    frame.rounded(k.x + 2.0, y0, k.x + k.width - 2.0, y1, 6.0, colour);
  }

  const long kt = even(top), kb = even(top + kh);
  frame.fill(0, L.width - 1, kt, kb, C.keyboard_gap);
  frame.fill(0, L.width - 1, kt - 4, kt - 1, C.edge_strip);
  frame.fill(0, L.width - 1, kb + 1, kb + 3, C.edge_strip);
  for (unsigned k = lowest_; k <= highest_; ++k) {
    if (black(k)) continue;
    // Leaves two columns of the gap colour between white keys: keys 20 wide at 100 and 120 fill
    // 101 to 118 and 121 to 138.
    frame.fill(even(keys_[k].x) + 1, even(keys_[k].x + keys_[k].width) - 2, kt, kb, lit[k] ? *lit[k] : C.white_key);
  }
  const long black_bottom = kt + even(kh * 0.62);
  // A second pass, because black keys overlap the white ones on both sides.
  for (unsigned k = lowest_; k <= highest_; ++k) {
    if (!black(k)) continue;
    frame.fill(even(keys_[k].x), even(keys_[k].x + keys_[k].width), kt, black_bottom, lit[k] ? *lit[k] : C.black_key);
  }

  std::memcpy(frame.pixels.data(), top_.data(), std::min(top_.size(), frame.pixels.size()));
  for (unsigned y = L.title_band; y < L.fade_end; ++y) {
    // The first row is wholly background and so joins the title band without a seam; further down
    // the notes show through more and more.
    const unsigned a = byte_even((L.fade_end - y) * 255.0 / (L.fade_end - L.title_band));
    std::uint8_t* row = frame.pixels.data() + std::size_t{y} * L.width * 3;
    for (unsigned x = 0; x < L.width; ++x) blend(row + std::size_t{x} * 3, C.background, a);
  }
  if (look_.bar) {
    frame.rounded(L.margin, L.bar_top, L.width - L.margin, L.bar_bottom, 3.0, C.bar_track);
    // The lower bound keeps a song of zero length from dividing by zero: the bar is empty at 0 and
    // full right after.
    const double f = std::clamp(t / std::max(duration_, 1e-9), 0.0, 1.0);
    if (f > 0.0)
      frame.rounded(L.margin, L.bar_top, (L.width - 2.0 * L.margin) * f + L.margin, L.bar_bottom, 3.0, C.bar_fill);
  }
  const std::size_t foot = std::size_t{L.footer_top} * L.width * 3;
  if (foot + bottom_.size() <= frame.pixels.size())
    std::memcpy(frame.pixels.data() + foot, bottom_.data(), bottom_.size());
}

}  // namespace tessaline::video::draw
