// The song video's frames: golden frames of both shapes and the three schemes at the start, the
// middle and the end card, and the painter's rules that a glance at a frame would miss.
// SORVANE_REGENERATE_GOLDEN=1 rewrites the golden frames (then look at them).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "tessaline/video/draw.hpp"
#include "tessaline/video/picture_file.hpp"
#include "tests/support/temp_home.hpp"
#include "tests/video/pictures.hpp"

namespace {

using namespace tessaline::video;
using draw::Look;
using draw::Painter;
using draw::Picture;
using tessaline::video_ask::Note;
using tessaline::video_ask::Song;

// Builds small songs and looks in memory, turns them into a painter with Painter::make, and checks
// the pixels it paints. The golden test shrinks whole frames to a quarter and compares them with
// the PNG files in golden_dir, or rewrites those files. The other tests read single pixels through
// at() and compare them with the scheme's colours, taking positions from the painter's own layout
// and keys. A frame must have the layout's size before scene() paints into it, and one frame is
// reused for several times or painters.
Song test_song() {
  Song s;
  s.duration = 6.0;
  s.hands = true;
  // Fields are start, end, key, channel and velocity. Keys 21 and 108 are the two ends of the
  // keyboard, and velocities run from 1 to 127. At 3.0 s, the middle frame, keys 21, 67 and 70 are
  // sounding and key 48 starts on that very instant.
  s.notes = {
      {0.0, 1.0, 60, 0, 100},  {0.5, 1.5, 64, 10, 127}, {1.0, 4.0, 21, 11, 40},  {2.0, 2.5, 108, 0, 1},
      {2.2, 3.4, 67, 12, 90},  {2.9, 3.1, 70, 10, 64},  {3.0, 5.5, 48, 11, 110}, {4.5, 6.0, 72, 0, 80},
  };
  return s;
}

Look look_of(draw::ThemeName theme, bool landscape) {
  Look l;
  l.title = "Golden Frames";
  l.second = "A second line";
  l.tag_line = "Made with Brindlewick + Sorvane";
  l.theme = theme;
  l.landscape = landscape;
  return l;
}

Picture frame_for(const Painter& p) {
  return Picture::make(p.layout().width, p.layout().height, {0, 0, 0});
}

// A quarter of each side, each pixel the mean of its 4 x 4 block.
Picture quarter(const Picture& p) {
  Picture q = Picture::make(p.width / 4, p.height / 4, {0, 0, 0});
  for (unsigned y = 0; y < q.height; ++y)
    for (unsigned x = 0; x < q.width; ++x)
      for (unsigned c = 0; c < 3; ++c) {
        unsigned sum = 0;
        for (unsigned dy = 0; dy < 4; ++dy)
          for (unsigned dx = 0; dx < 4; ++dx) sum += p.pixels[((y * 4 + dy) * p.width + x * 4 + dx) * 3 + c];
        // Adding 8 before the division rounds to nearest: a sum of 24 (mean 1.5) gives 32 / 16 =
        // 2. The largest sum, 16 * 255 = 4080, gives 255, so the result fits a byte.
        q.pixels[(y * q.width + x) * 3 + c] = static_cast<std::uint8_t>((sum + 8) / 16);
      }
  return q;
}

std::filesystem::path golden_dir() { return std::filesystem::path(SORVANE_SOURCE_DIR) / "tests/video/golden"; }

// Small differences of glyph rasterising between FreeType versions are allowed; a moved note,
// key, band or colour is not.
void compare_golden(const Picture& frame, const std::string& name) {
  const Picture q = quarter(frame);
  const auto path = golden_dir() / (name + ".png");
  // The variable only has to be set. The frame is then written and the function returns, so a
  // regenerating run compares nothing.
  if (std::getenv("SORVANE_REGENERATE_GOLDEN")) {
    video_test::write_png(path, q.width, q.height, [&](unsigned x, unsigned y) {
      const std::uint8_t* p = q.pixels.data() + (y * q.width + x) * 3;
      return Rgb{p[0], p[1], p[2]};
    });
    return;
  }
  std::ifstream f(path, std::ios::binary);
  // A failed ASSERT leaves only this helper; the calling test goes on to its next frame.
  ASSERT_TRUE(f) << "no golden frame " << path << " (SORVANE_REGENERATE_GOLDEN=1 makes it)";
  const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(f), {});
  auto g = picture_file::decode(bytes, true, 0, 0);
  ASSERT_TRUE(g) << g.error();
  ASSERT_EQ(g->width, q.width);
  ASSERT_EQ(g->height, q.height);
  double total = 0.0;
  int worst = 0;
  std::size_t off = 0;
  for (std::size_t i = 0; i < std::size_t{q.width} * q.height; ++i)
    for (std::size_t c = 0; c < 3; ++c) {
      // The decoded file has four bytes a pixel and the frame three, hence the two strides.
      // Widening to int first keeps the sign of the difference.
      const int d = std::abs(int{q.pixels[i * 3 + c]} - int{g->rgba[i * 4 + c]});
      total += d;
      worst = std::max(worst, d);
      // Counts channel values, not pixels: one pixel wrong in all three channels adds 3.
      off += d > 24 ? 1 : 0;
    }
  const double mean = total / (q.pixels.size());
  // Both limits are needed. On a vertical frame of 270 x 480 x 3 = 388800 values, 200 values wrong
  // by 255 raise the mean by only 0.13, so a small misplaced item would pass this line and is
  // caught by the next.
  EXPECT_LT(mean, 0.5) << name;
  EXPECT_LT(off, 200u) << name << ": worst " << worst;
}

TEST(PainterGolden, BothShapesThreeSchemesStartMiddleAndEndCard) {
  // schemes[t] must name the theme whose enum value is t, since the loop casts t to ThemeName and
  // uses the name for the golden file.
  const char* schemes[] = {"ondra", "warm", "light"};
  for (bool landscape : {false, true}) {
    for (int t = 0; t < 3; ++t) {
      auto p = Painter::make(test_song(), look_of(static_cast<draw::ThemeName>(t), landscape));
      ASSERT_TRUE(p) << p.error();
      Picture frame = frame_for(*p);
      const std::string base = std::string(landscape ? "landscape_" : "vertical_") + schemes[t];
      p->scene(0.0, frame);
      compare_golden(frame, base + "_start");
      // Paints over the frame of 0.0 s, so anything the painter fails to repaint would show up
      // here.
      p->scene(3.0, frame);
      compare_golden(frame, base + "_middle");
      compare_golden(p->card(), base + "_card");
    }
  }
}

// The frame's pixel at (x, y).
Rgb at(const Picture& p, double x, double y) {
  // Coordinates are cut to whole pixels and not checked, so callers must stay inside the picture.
  const std::size_t i = (static_cast<std::size_t>(y) * p.width + static_cast<std::size_t>(x)) * 3;
  return {p.pixels[i], p.pixels[i + 1], p.pixels[i + 2]};
}

TEST(Painter, KeysSpanTheWidthWithBlackKeysOnTheBoundaries) {
  auto p = Painter::make(test_song(), look_of(draw::ThemeName::Ondra, false));
  ASSERT_TRUE(p);
  // Keys 21 to 108 hold 52 white keys, each about 20.77 pixels wide here. keys() is indexed by
  // MIDI key number.
  const double w = 1080.0 / 52;
  EXPECT_DOUBLE_EQ(p->keys()[21].x, 0.0);
  EXPECT_DOUBLE_EQ(p->keys()[108].x + p->keys()[108].width, 1080.0);
  EXPECT_DOUBLE_EQ(p->keys()[22].x + p->keys()[22].width / 2, w);  // centred between A0 and B0
  EXPECT_DOUBLE_EQ(p->keys()[22].width, 0.64 * w);
}

TEST(Painter, NoteColoursShadingAndLitKeys) {
  const auto& C = draw::scheme(draw::ThemeName::Ondra);
  Song s;
  s.duration = 4;
  // Key 15 lies below the keyboard's lowest key, 21; no pixel is checked for it, but the painter
  // has to get through such a note.
  s.notes = {{1.0, 3.0, 60, 0, 127}, {1.0, 3.0, 62, 0, 1}, {0.0, 3.0, 64, 0, 100}, {1.0, 3.0, 15, 0, 100}};
  auto p = Painter::make(s, look_of(draw::ThemeName::Ondra, false));
  ASSERT_TRUE(p);
  Picture f = frame_for(*p);
  p->scene(0.5, f);
  const auto& L = p->layout();
  const auto mid_x = [&](int k) { return p->keys()[static_cast<std::size_t>(k)].x + p->keys()[static_cast<std::size_t>(k)].width / 2; };
  // At 0.5 s the notes that start at 1.0 s are half a second above the keyboard. Their lower edge
  // is that share of the lane's height up, and 30 pixels more lands inside them.
  const double y = L.keyboard_top - 0.5 * (L.keyboard_top - L.lane_top) / L.look_ahead - 30;  // on the falling notes
  EXPECT_EQ(at(f, mid_x(60), y), C.note);  // velocity 127: the colour itself
  // The shade is 0.55 + 0.45 * velocity / 127: 1 for velocity 127, about 0.5535 for velocity 1.
  // The tolerance covers rounding to a whole byte.
  const Rgb soft = at(f, mid_x(62), y);
  for (std::size_t c = 0; c < 3; ++c)  // velocity 1: near 55 % of the way from the background
    EXPECT_NEAR(soft[c], C.background[c] + (C.note[c] - C.background[c]) * (0.55 + 0.45 / 127), 0.51);
  EXPECT_EQ(at(f, mid_x(64), L.keyboard_top + 100), C.note);  // sounding: its key is lit
  EXPECT_EQ(at(f, mid_x(65), L.keyboard_top + 100), C.white_key);

  Look coloured = look_of(draw::ThemeName::Ondra, false);
  coloured.note_colour = Rgb{1, 2, 3};
  auto q = Painter::make(s, coloured);
  ASSERT_TRUE(q);
  q->scene(0.5, f);
  EXPECT_EQ(at(f, mid_x(62), y), (Rgb{1, 2, 3}));  // no shading with a note colour
  EXPECT_EQ(at(f, mid_x(64), L.keyboard_top + 100), (Rgb{1, 2, 3}));
}

TEST(Painter, ProgressBarFromTrackToFull) {
  auto p = Painter::make(test_song(), look_of(draw::ThemeName::Light, true));
  ASSERT_TRUE(p);
  const auto& C = draw::scheme(draw::ThemeName::Light);
  const auto& L = p->layout();
  Picture f = frame_for(*p);
  const double y = (L.bar_top + L.bar_bottom) / 2;
  p->scene(0.0, f);
  EXPECT_EQ(at(f, L.width / 2, y), C.bar_track);
  // 6.0 s is the song's whole duration, so the fill must reach the right end of the bar, which
  // stops at the margin.
  p->scene(6.0, f);
  EXPECT_EQ(at(f, L.width - L.margin - 10, y), C.bar_fill);
  EXPECT_EQ(at(f, L.margin / 2, y), C.background);
}

class PainterPicture : public sorvane_test::TempHome {};

TEST_F(PainterPicture, APortraitPictureInALandscapeVideoIsCroppedAlongItsHeight) {
  const auto path = root() / "tall.png";
  // The upper half is red and the lower half blue, so the colour in the middle tells which end of
  // the height was kept: position 0 keeps the top, 1 the bottom.
  video_test::write_png(path, 200, 400, [](unsigned, unsigned y) { return y < 200 ? Rgb{250, 0, 0} : Rgb{0, 0, 250}; });
  Look l = look_of(draw::ThemeName::Ondra, true);
  for (const auto& [position, colour] : {std::pair{0.0, Rgb{250, 0, 0}}, std::pair{1.0, Rgb{0, 0, 250}}}) {
    l.picture = draw::Backdrop{path, position, draw::PictureLook::AsIs};
    auto p = Painter::make(test_song(), l);
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(at(p->background(), 960, 190 + 280), colour) << position;
  }
  l.picture = draw::Backdrop{path, 0.0, draw::PictureLook::Dimmed};
  auto dim = Painter::make(test_song(), l);
  ASSERT_TRUE(dim);
  // Each channel is the mean with the background, halves rounded up: (250 + 15) / 2 = 132.5 gives
  // 133, 17 / 2 gives 9 and 21 / 2 gives 11.
  EXPECT_EQ(at(dim->background(), 960, 190 + 280), (Rgb{133, 9, 11}));  // half-way to (15, 17, 21)
  l.picture = draw::Backdrop{root() / "gone.png", 0.0, draw::PictureLook::AsIs};
  EXPECT_EQ(Painter::make(test_song(), l).error(), "The background picture gone.png isn't there any more.");
  // The file starts like a PNG, so it is the decoding that has to fail. The temporary stream
  // closes at the end of the statement, before the painter reads the file.
  std::ofstream(root() / "bad.png") << "\x89PNG not really";
  l.picture = draw::Backdrop{root() / "bad.png", 0.0, draw::PictureLook::AsIs};
  EXPECT_EQ(Painter::make(test_song(), l).error(),
            "The background picture bad.png couldn't be read. Choose a JPEG or PNG photo.");
}

}  // namespace
