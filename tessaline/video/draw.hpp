#pragma once
// The song video's frames: falling notes over a keyboard whose keys light while they sound, a
// title band, a progress bar, a "Made with" footer and an end card. Painter::make paints all that
// stays the same once; Painter::scene then paints one frame cheaply. The video's thread only.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tessaline/video/palette.hpp"
#include "tessaline/video/text.hpp"
#include "tessaline/video_ask/look.hpp"
#include "tessaline/video_ask/song.hpp"

namespace tessaline::video::draw {

// RGB, 3 bytes a pixel, rows from the top.
struct Picture {
  std::vector<std::uint8_t> pixels;
  unsigned width = 0, height = 0;

  static Picture make(unsigned width, unsigned height, Rgb colour);
  // Fills (x0, y0) to (x1, y1), both edges included, with corners of `radius`; clipped.
  void rounded(double x0, double y0, double x1, double y1, double radius, Rgb colour);
  // Fills columns x0..x1 of rows y0..y1, all included, clipped to the picture.
  void fill(long x0, long x1, long y0, long y1, Rgb colour);
};

struct FrameLayout {
  unsigned width, height;
  double margin;
  unsigned title_band, fade_end;
  float second_size, second_y;
  double bar_top, bar_bottom, lane_top, keyboard_top, keyboard_height, look_ahead;
  unsigned footer_top;
  float credit_size, credit_y, address_size, address_y;
  unsigned icon_size, icon_y;
  float made_size, made_y, card_address_size, card_address_y;
  double glow_x, glow_y, glow_rx, glow_ry;
  float title_max, title_min, title_y, name_max, name_min, name_y;
  bool credit_side_by_side;
};

inline constexpr FrameLayout kVertical{1080, 1920, 72, 312, 400, 34, 290, 330, 336, 300, 1500, 115, 2.6, 1670,
                                       32, 1742, 32, 1790, 150, 560, 40, 830, 54, 1040, 540, 806, 700, 600,
                                       84, 56, 236, 64, 44, 910, false};
inline constexpr FrameLayout kLandscape{1920, 1080, 96, 190, 240, 30, 158, 186, 192, 200, 750, 180, 2.0, 980,
                                        28, 1034, 28, 1034, 130, 250, 36, 480, 48, 670, 960, 480, 900, 520,
                                        64, 44, 112, 60, 44, 556, true};

// The look is the asker's record.
using video_ask::Backdrop;
using video_ask::Look;
using video_ask::PictureLook;

// The maker's web address on the footer and the end card.
inline constexpr std::string_view kMakerAddress = "sorvane.example";

struct KeySpan {
  double x = 0.0, width = 0.0;
};

class Painter {
 public:
  // Fails only on the backdrop picture, with the message that names it.
  static std::expected<Painter, std::string> make(video_ask::Song song, Look look);

  // Frame at `t` seconds into `frame`, which must be layout-sized (as background()).
  void scene(double t, Picture& frame) const;

  const FrameLayout& layout() const { return layout_; }
  double duration() const { return duration_; }
  const Look& look() const { return look_; }
  const Picture& card() const { return card_; }
  const Picture& background() const { return background_; }
  const std::array<KeySpan, 128>& keys() const { return keys_; }

 private:
  Painter(video_ask::Song song, Look look);
  std::optional<std::string> paint_backdrop();
  void paint_title_band();
  void paint_footer();
  void paint_card();

  std::vector<video_ask::Note> notes_;
  double duration_ = 0.0;
  bool hands_ = false;
  std::uint8_t lowest_ = 21, highest_ = 108;
  Look look_;
  Picture background_;
  std::vector<std::uint8_t> top_;
  std::vector<std::uint8_t> bottom_;
  Picture card_;
  FrameLayout layout_;
  text::Fonts fonts_;
  double glow_strength_ = 0.0, velocity_floor_ = 0.0;
  SchemeColours colours_;
  std::array<KeySpan, 128> keys_{};
  double speed_ = 0.0;
};

// An end-card icon by product name ("brindlewick", "tessaline", "sorvane") and side: RGBA with
// straight alpha, side x side pixels. Drawn from shapes, not stored.
std::vector<std::uint8_t> icon(std::string_view name, unsigned side);

}  // namespace tessaline::video::draw
